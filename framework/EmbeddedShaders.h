// The embedded GLSL files now live with the other GL building blocks; this header stays so that
// code written against the old path keeps building.
#pragma once

#include "gl/EmbeddedShaders.h"

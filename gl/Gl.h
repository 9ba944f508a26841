// The one place that pulls in the GL declarations for the plugin (GLEW-loaded entry points); the
// platform layer chooses the header.
#pragma once

#include "platform/platform_gl.h"

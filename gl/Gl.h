// The one place that pulls in the GL declarations for the plugin (GLEW-loaded entry points).
#pragma once

#include <GL/glew.h>

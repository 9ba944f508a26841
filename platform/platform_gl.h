// The GL declarations the plugin is written against, chosen per platform. Every platform uses
// GLEW's header, whose entry points are loaded at run time from the current context: on Windows
// opengl32 exports only GL 1.1, on Linux the context may be EGL or GLX, and on macOS the OpenGL
// framework's own gl3.h must not be seen beside it (both declare the same names). The framework
// marks OpenGL deprecated; the notes are silenced, since the plugin's 4.1 core is what macOS has.
#pragma once

#if defined(__APPLE__) && !defined(GL_SILENCE_DEPRECATION)
#define GL_SILENCE_DEPRECATION
#endif

#include <GL/glew.h>

// One-time GLEW initialisation.
#include "host/GlewLoader.h"

#include "gl/Gl.h"

namespace fx {

bool ensureGlewInitialised() {
    static const bool ok = [] {
        glewExperimental = GL_TRUE; // core profiles need it for the entry points to load
        const GLenum result = glewInit();
        bool loaded = result == GLEW_OK;
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
        // On an EGL context GLEW answers "no GLX display" although it has loaded every entry
        // point; judge by the entry points instead.
        if (result == GLEW_ERROR_NO_GLX_DISPLAY)
            loaded = glCreateProgram != nullptr && glBindFramebuffer != nullptr &&
                     glGenVertexArrays != nullptr;
#endif
        // glewInit may leave GL_INVALID_ENUM from its extension probing on core profiles.
        while (loaded && glGetError() != GL_NO_ERROR) {
        }
        return loaded;
    }();
    return ok;
}

} // namespace fx

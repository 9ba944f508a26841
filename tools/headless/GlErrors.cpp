// GL error flags by name.
#include "tools/headless/GlErrors.h"

#include <GL/glew.h>

namespace fx::headless {

// Names GL error codes and empties the pending error flags into one comma-separated string, with
// drainGlErrors passing each code to glErrorName.
const char* glErrorName(unsigned code) {
    switch (code) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    default: return "unknown GL error";
    }
}

std::string drainGlErrors() {
    constexpr int kMostErrors = 64;
    std::string errors;
    // Each glGetError call returns and clears one flag, so several can be waiting; an error that
    // keeps coming back stops at 64 names.
    for (int i = 0; i < kMostErrors; ++i) {
        const GLenum code = glGetError();
        if (code == GL_NO_ERROR) break;
        if (!errors.empty()) errors += ", ";
        errors += glErrorName(code);
    }
    return errors;
}

} // namespace fx::headless

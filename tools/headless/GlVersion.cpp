// The GL version check shared by the EGL and WGL contexts.
#include "tools/headless/GlVersion.h"

#include <GL/glew.h>

namespace fx::headless {

bool checkGlVersion(std::string* reason) {
    // glewInit may probe with queries a core context rejects; start callers with a clean slate.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < kGlMajor || (major == kGlMajor && minor < kGlMinor)) {
        *reason = "the context reports GL " + std::to_string(major) + "." + std::to_string(minor) +
                  ", below 4.1";
        return false;
    }
    return true;
}

} // namespace fx::headless

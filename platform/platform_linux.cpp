// Linux: EGL or GLX current context, XDG documents folder, no debugger channel.
#include "platform/platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <cstdlib>

namespace fx::platform {

const void* currentGlContext() {
    // A host may run on either window-system binding; EGL first, as headless hosts use it.
    if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
    return glXGetCurrentContext();
}

std::string documentsFolder() {
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && *xdg != '\0')
        return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home) + "/Documents";
    return {};
}

void debuggerOutput(const std::string&) {}

} // namespace fx::platform

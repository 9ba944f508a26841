// Linux: EGL or GLX current context, no debugger channel.
#include "platform/platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>

namespace fx::platform {

const void* currentGlContext() {
    // A host may run on either window-system binding; EGL first, as headless hosts use it.
    if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
    return glXGetCurrentContext();
}

void debuggerOutput(const std::string&) {}

} // namespace fx::platform

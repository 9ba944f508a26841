// Linux: EGL or GLX current context, XDG documents folder, no debugger channel, POSIX clocks.
#include "platform/platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <chrono>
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

std::int64_t systemClockNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string environmentVariable(const char* name, bool* found) {
    const char* v = std::getenv(name);
    if (found != nullptr) *found = v != nullptr;
    return v != nullptr ? std::string(v) : std::string();
}

} // namespace fx::platform

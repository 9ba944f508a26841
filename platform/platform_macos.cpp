// macOS: CGL current context, ~/Documents, no debugger channel, POSIX clocks.
#include "platform/platform.h"

#include <OpenGL/OpenGL.h>

#include <chrono>
#include <cstdlib>

namespace fx::platform {

const void* currentGlContext() { return CGLGetCurrentContext(); }

std::string documentsFolder() {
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

// Linux and macOS: the clocks and the environment, shared by both POSIX systems.
#include "platform/platform.h"

#include <chrono>
#include <cstdlib>

namespace fx::platform {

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

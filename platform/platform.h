// The few operating-system services the plugin needs, behind one interface.
// One platform_<os>.cpp per build implements it (with platform_posix.cpp on Linux and macOS);
// no OS header leaks through it.
#pragma once

#include <cstdint>
#include <string>

namespace fx::platform {

/// Opaque key of the GL context current on the calling thread; null when none is current.
const void* currentGlContext();

/// The user's documents folder as a UTF-8 path without a trailing separator; empty if unknown.
std::string documentsFolder();

/// Writes a line to the debugger output (no-op where the OS has none).
void debuggerOutput(const std::string& text);

/// Wall-clock time in nanoseconds (may jump when the system clock is set).
std::int64_t systemClockNanoseconds();

/// Monotonic time in seconds with nanosecond resolution.
double monotonicSeconds();

/// Value of an environment variable; `found` tells whether it exists (an empty value counts).
std::string environmentVariable(const char* name, bool* found);

} // namespace fx::platform

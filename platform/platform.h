// The few operating-system services the plugin needs, behind one interface.
// One platform_<os>.cpp per build implements it (with platform_posix.cpp on Linux and macOS);
// no OS header leaks through it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fx::platform {

/// Opaque key of the GL context current on the calling thread; null when none is current.
const void* currentGlContext();

/// Writes a line to the debugger output (no-op where the OS has none).
void debuggerOutput(const std::string& text);

/// Wall-clock time in nanoseconds (may jump when the system clock is set).
std::int64_t systemClockNanoseconds();

/// Monotonic time in seconds with nanosecond resolution.
double monotonicSeconds();

/// Value of an environment variable; `found` tells whether it exists (an empty value counts).
std::string environmentVariable(const char* name, bool* found);

/// The folders that may hold the diagnostics' "perf_on" marker and "perf.log", best first, each
/// ending in the path separator; never created here. Built on first use, and again on a later
/// use only while it is still empty. Windows: the documents folder, then %OneDrive%, %USERPROFILE%
/// and %PUBLIC% + \Documents, each + \QuarnFX\. Linux and macOS: the documents folder
/// ($XDG_DOCUMENTS_DIR, else $HOME/Documents) + /QuarnFX/. Render thread only.
const std::vector<std::string>& diagnosticsFolders();

/// Whether a file or a folder exists at `path` (an 8-bit path as the folders above).
bool pathExists(const std::string& path);

/// Opens `path` for appending in binary mode; null when it cannot be opened.
std::FILE* openForAppend(const std::string& path);

} // namespace fx::platform

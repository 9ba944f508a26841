// Running one program as a child process with a time limit, so that a crash or a hang of what it
// runs costs only that run. One implementation file per system (ChildProcessPosix.cpp,
// ChildProcessWin32.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fx::hostcheck {

struct ChildOutcome {
    enum class Kind {
        Exited,    ///< ended by itself; `exitCode` holds its status
        Crashed,   ///< ended by a signal or an exception; `description` names it
        TimedOut,  ///< silent for longer than the limit in force, and killed
        NotStarted ///< could not be started; `description` says why
    };
    Kind kind = Kind::NotStarted;
    int exitCode = 0;
    std::string description;   ///< "signal 11 (Segmentation fault)", "exception 0xC0000005", ...
    double limitSeconds = 0.0; ///< TimedOut: the silence it was killed after
};

/// What tells a slow child from a hung one: both are polled while the child runs.
struct ChildWatch {
    /// A token of the child's progress (the size of the file it writes its steps to): a new
    /// value restarts the clock.
    std::function<std::uintmax_t()> progress;
    /// The longest silence allowed now; it may grow once the child's pace is known.
    std::function<double()> limitSeconds;
};

/// Runs `program` with `arguments` (not including the program itself), its standard output and
/// standard error appended to the file `logPath`, and waits for it as long as it shows progress;
/// a child silent for longer than the limit in force is killed.
ChildOutcome runChild(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& logPath, const ChildWatch& watch);

/// The path of the running executable, to start it again as a child.
std::string currentExecutable(const char* argv0);

/// A new, empty temporary folder for the children's files; empty on failure.
std::string makeTemporaryFolder();

/// Removes a folder made by makeTemporaryFolder and the files in it.
void removeTemporaryFolder(const std::string& folder);

} // namespace fx::hostcheck

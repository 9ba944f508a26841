// The host-behaviour battery: each check in a child process of this same program, with a time
// limit, so that a crash or a hang of the plugin costs one check; one line per check and a
// summary, and a Markdown report on request.
#pragma once

#include <string>
#include <vector>

namespace fx::hostcheck {

struct BatteryOptions {
    std::string self; ///< this program, started again for each check
    std::string pluginPath;
    std::string reportPath; ///< empty: no report
    std::string context;    ///< "egl" or "wgl", for the report
    /// The longest a check may stay silent (no step begun) before it counts as no answer;
    /// scaled up to the plugin's pace once its frames are timed.
    double timeLimitSeconds = 60.0;
    std::vector<std::string> only; ///< empty: every check; else these (and "library")
};

/// Runs every check and prints its line; 0 when none failed, 1 otherwise.
int runBattery(const BatteryOptions& options);

/// The child's side: runs the check `name` on the plugin and writes its result file. Its exit
/// status is 0 once the verdict is written.
int runCheckChild(const std::string& name, const std::string& pluginPath,
                  const std::string& resultPath);

/// The option that starts a child; not shown in the help.
constexpr const char* kRunCheckOption = "--run-check";

} // namespace fx::hostcheck

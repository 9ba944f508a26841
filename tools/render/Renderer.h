// One run of the renderer: from parsed options to written files or the parameter list.
#pragma once

#include "tools/render/Options.h"

#include <string>

namespace fx::render {

enum ExitStatus : int {
    kExitDone = 0,
    kExitFailed = 1,
    kExitBadCommandLine = 2,
};

/// Carries out `options`; `defaultPlugin` is loaded when no --plugin is given. Prints the
/// summary (unless quiet) to standard output and a single error line to standard error.
int runRenderer(const RenderOptions& options, const std::string& defaultPlugin);

/// Makes the next frame boundary stop the run, which then exits with 128 + `signal` as shells
/// report a program ended by it (130 for Ctrl-C); safe to call from a signal handler.
void requestStop(int signal);

} // namespace fx::render

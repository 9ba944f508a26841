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

/// Makes the next frame boundary stop the run as failed; safe to call from a signal handler.
void requestStop();

} // namespace fx::render

// Where a tool finds the files built beside it, such as the plugin it loads by default.
#pragma once

#include <string>

namespace fx::support {

/// The path of `name` in the folder of the executable run as `argv0`: "./name" when `argv0`
/// names no folder. On Windows a backslash separates folders too.
std::string besideExecutable(const char* argv0, const char* name);

} // namespace fx::support

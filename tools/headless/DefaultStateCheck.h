// The GL state an FFGL host promises each plugin call: the context's default state for
// everything that decides what a draw writes. A plugin's passes overwrite their targets and rely
// on it; a host that leaves blending or culling on gets a corrupted picture, so the headless
// host checks it before every call that draws.
#pragma once

#include <string>

namespace fx::headless {

/// What the current context's state differs in from the default a plugin relies on, as one
/// line ("blending is on (source GL_ONE, destination GL_ONE); face culling is on"); empty when
/// it is the default. Reads state only. Needs a current context.
std::string describeNonDefaultDrawState();

} // namespace fx::headless

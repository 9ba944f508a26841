// GLEW is initialised once per process, at the first GL instantiation; its first outcome is
// remembered, so a failed first attempt makes every later instantiation fail too.
#pragma once

namespace fx {

/// Needs a current GL context on the first call.
bool ensureGlewInitialised();

} // namespace fx

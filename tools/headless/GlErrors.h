// GL error flags by name, for the host's reports and the tests' failures.
#pragma once

#include <string>

namespace fx::headless {

/// "GL_INVALID_ENUM" and the like for a glGetError code.
const char* glErrorName(unsigned code);

/// Reads glGetError until it is clean; "" when nothing was pending, otherwise the errors by name
/// ("GL_INVALID_ENUM, GL_INVALID_OPERATION"). Bounded: a lost context may answer an error for
/// ever.
std::string drainGlErrors();

} // namespace fx::headless

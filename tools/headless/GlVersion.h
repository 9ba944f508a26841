// The GL version the headless host asks of a new context, and the check that it got it.
#pragma once

#include <string>

namespace fx::headless {

inline constexpr int kGlMajor = 4;
inline constexpr int kGlMinor = 1;

/// Run once GL is loaded on a new current context: clears the error flags the loader's probing
/// may have raised and checks that the context reports GL 4.1 or later. False with the reason
/// otherwise.
bool checkGlVersion(std::string* reason);

} // namespace fx::headless

// The built-in animated scene, shown when no input is given: a textured backdrop and a subject
// that travels, stops, turns and bobs, with a soft alpha edge, so that the mask, the motion
// reveal, the inertia ride and the debris have something to act on.
#pragma once

#include <cstdint>
#include <vector>

namespace fx::support {

/// Seconds after which the scene repeats.
constexpr double kSceneLoopSeconds = 4.0;

/// The scene at `seconds` as RGBA8 pixels, rows top-down, premultiplied: a pure function of its
/// arguments. The subject is opaque inside its soft edge; the backdrop has the opacity
/// `backdrop` (0 … 1).
std::vector<std::uint8_t> renderScene(std::uint32_t width, std::uint32_t height, double seconds,
                                      double backdrop);

} // namespace fx::support

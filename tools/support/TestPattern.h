// The picture the bench and the soak run feed a plugin: textured everywhere, so every pass has
// work of its usual kind, and moving from frame to frame.
#pragma once

#include <cstdint>
#include <vector>

namespace fx::support {

/// RGBA8, 4 bytes a pixel, no padding: a hashed texture in red and green that moves 3 pixels to
/// the right each frame over a ramp in blue along the rows. Opaque; with `translucent` one pixel
/// in four has alpha 128 and its colour premultiplied by it.
std::vector<std::uint8_t> testPattern(unsigned width, unsigned height, unsigned frame,
                                      bool translucent);

} // namespace fx::support

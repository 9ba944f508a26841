// The test pattern, computed with integers so it is the same on every machine.
#include "tools/support/TestPattern.h"

#include <algorithm>
#include <cstddef>

namespace fx::support {

// Fills RGBA8 rows with an integer pattern whose red, green and alpha slide three pixels left per
// frame, while blue ramps down the height.
std::vector<std::uint8_t> testPattern(unsigned width, unsigned height, unsigned frame,
                                      bool translucent) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned u = x + 3 * frame;
            const unsigned a = translucent && (u * 5 + y * 3) % 4 == 0 ? 128 : 255;
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
            // The remainder by a + 1 keeps each colour at or below alpha, as premultiplied pixels
            // need: 255 under alpha 128 becomes 126.
            p[0] = static_cast<std::uint8_t>(((u * 7) ^ (y * 3)) % (a + 1));
            p[1] = static_cast<std::uint8_t>(((u ^ y) * 5) % (a + 1));
            // A height of 1 would otherwise divide by zero.
            p[2] = static_cast<std::uint8_t>((y * 255 / std::max(height - 1, 1u)) % (a + 1));
            p[3] = static_cast<std::uint8_t>(a);
        }
    return px;
}

} // namespace fx::support

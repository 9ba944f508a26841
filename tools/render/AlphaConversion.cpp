// Per-pixel alpha conversions with integer rounding, so they are exact and repeatable.
#include "tools/render/AlphaConversion.h"

#include <algorithm>
#include <cstring>

namespace fx::render {

namespace {

// Both conversions for every alpha and colour, worked out once: a look-up per channel is several
// times faster than the arithmetic at video sizes, with the very same results.
struct Tables {
    std::uint8_t premultiply[256][256]; ///< [alpha][straight colour]
    std::uint8_t straighten[256][256];  ///< [alpha][premultiplied colour]
    Tables() {
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c) {
                premultiply[a][c] = static_cast<std::uint8_t>((c * a + 127) / 255);
                straighten[a][c] =
                    a == 0 ? 0 : static_cast<std::uint8_t>(std::min((c * 255u + a / 2) / a, 255u));
            }
    }
};

const Tables& tables() {
    static const Tables built;
    return built;
}

} // namespace

Image premultiplied(const Image& image) {
    if (image.alpha == AlphaMode::Premultiplied) return image;
    Image result = image;
    result.alpha = AlphaMode::Premultiplied;
    std::uint8_t* p = result.pixels.data();
    const Tables& t = tables();
    for (std::size_t i = 0; i + 3 < result.pixels.size(); i += 4) {
        const std::uint8_t* row = t.premultiply[p[i + 3]];
        p[i] = row[p[i]];
        p[i + 1] = row[p[i + 1]];
        p[i + 2] = row[p[i + 2]];
    }
    return result;
}

Image straightened(const Image& image) {
    if (image.alpha == AlphaMode::Straight) return image;
    Image result = image;
    result.alpha = AlphaMode::Straight;
    std::uint8_t* p = result.pixels.data();
    const Tables& t = tables();
    for (std::size_t i = 0; i + 3 < result.pixels.size(); i += 4) {
        const std::uint8_t* row = t.straighten[p[i + 3]];
        p[i] = row[p[i]];
        p[i + 1] = row[p[i + 1]];
        p[i + 2] = row[p[i + 2]];
    }
    return result;
}

std::vector<std::uint8_t> flippedRows(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                      std::uint32_t height) {
    std::vector<std::uint8_t> flipped(pixels.size());
    const std::size_t row = std::size_t(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(flipped.data() + std::size_t(height - 1 - y) * row,
                    pixels.data() + std::size_t(y) * row, row);
    return flipped;
}

} // namespace fx::render

// Per-pixel alpha conversions with integer rounding, so they are exact and repeatable.
#include "tools/render/AlphaConversion.h"

#include <algorithm>
#include <cstring>

namespace fx::render {

Image premultiplied(const Image& image) {
    if (image.alpha == AlphaMode::Premultiplied) return image;
    Image result = image;
    result.alpha = AlphaMode::Premultiplied;
    std::uint8_t* p = result.pixels.data();
    for (std::size_t i = 0; i + 3 < result.pixels.size(); i += 4) {
        const unsigned a = p[i + 3];
        for (int c = 0; c < 3; ++c)
            p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 127) / 255);
    }
    return result;
}

Image straightened(const Image& image) {
    if (image.alpha == AlphaMode::Straight) return image;
    Image result = image;
    result.alpha = AlphaMode::Straight;
    std::uint8_t* p = result.pixels.data();
    for (std::size_t i = 0; i + 3 < result.pixels.size(); i += 4) {
        const unsigned a = p[i + 3];
        if (a == 0) {
            p[i] = p[i + 1] = p[i + 2] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const unsigned straight = (p[i + c] * 255u + a / 2) / a;
            p[i + c] = static_cast<std::uint8_t>(std::min(straight, 255u));
        }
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

// An RGBA8 picture in memory as the renderer passes it between files, pipes and the GL host.
#pragma once

#include <cstdint>
#include <vector>

namespace fx::render {

enum class AlphaMode {
    Straight,      ///< colour independent of alpha, as PNG and most image files store it
    Premultiplied, ///< colour already multiplied by alpha, as FFGL hosts composite it
};

/// Rows top-down, 4 bytes a pixel, no padding.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    AlphaMode alpha = AlphaMode::Straight;
    std::vector<std::uint8_t> pixels;
};

} // namespace fx::render

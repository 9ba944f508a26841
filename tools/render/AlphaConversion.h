// Conversions between straight and premultiplied 8-bit alpha, and between top-down image rows
// and the bottom-up rows of GL.
#pragma once

#include "tools/render/Image.h"

#include <cstdint>
#include <vector>

namespace fx::render {

/// Colour times alpha, rounded to the nearest step. Already premultiplied images come back as they
/// are.
Image premultiplied(const Image& image);

/// Colour divided by alpha, rounded and held at 255; a fully transparent pixel becomes 0,0,0,0.
/// Already straight images come back as they are. Round trips lose at most one step where
/// alpha is 128 or more: below that, premultiplied 8-bit colour keeps only alpha + 1 levels.
Image straightened(const Image& image);

/// The same rows in the opposite order.
std::vector<std::uint8_t> flippedRows(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                      std::uint32_t height);

} // namespace fx::render

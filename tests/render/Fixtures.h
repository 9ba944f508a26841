// Small input files the renderer's tests make for themselves: PNGs of other depths and gamma,
// JPEGs with an EXIF orientation, and pictures with known colours.
#pragma once

#include "tools/render/Image.h"

#include <cstdint>
#include <string>

namespace fx::test {

/// Opaque: red rises left to right, green top to bottom, blue in 4-pixel checks.
render::Image testCard(std::uint32_t width, std::uint32_t height);

/// One colour everywhere.
render::Image flatImage(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                        std::uint8_t b, std::uint8_t a = 255);

/// Four quadrants: top left red, top right green, bottom left blue, bottom right white.
render::Image quadrants(std::uint32_t width, std::uint32_t height);

/// An RGB PNG of 16-bit samples, each 8-bit value v stored as v * 257, so a correct reader
/// gives v back.
void writePng16(const std::string& path, const render::Image& image);

/// An 8-bit RGB PNG with a gAMA chunk of `gamma` (1.0 for linear light).
void writePngWithGamma(const std::string& path, const render::Image& image, double gamma);

/// A baseline JPEG at quality 95; with `orientation` other than 0, an EXIF block holding it.
void writeJpeg(const std::string& path, const render::Image& image, int orientation = 0);

/// The pixel at (x, y), rows top-down.
const std::uint8_t* pixelAt(const render::Image& image, std::uint32_t x, std::uint32_t y);

} // namespace fx::test

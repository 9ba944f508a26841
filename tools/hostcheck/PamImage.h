// RGBA8 pictures as PAM files (P7, RGB_ALPHA: lossless, one header, what --compare reads) and
// as PNG files for looking at, written without an image library so every build has them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fx::hostcheck {

struct RgbaImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> pixels; ///< width x height x 4, rows top-down
};

/// Writes the image; false with `error` set when the file cannot be written.
[[nodiscard]] bool writePam(const std::string& path, const RgbaImage& image, std::string* error);

/// Writes the image as an 8-bit RGBA PNG (uncompressed deflate blocks: larger than it could be,
/// but any viewer opens it); false with `error` set when the file cannot be written.
[[nodiscard]] bool writePng(const std::string& path, const RgbaImage& image, std::string* error);

/// Reads a PAM of depth 4 and maxval 255, as writePam makes them.
[[nodiscard]] bool readPam(const std::string& path, RgbaImage* image, std::string* error);

} // namespace fx::hostcheck

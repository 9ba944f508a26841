// RGBA8 pictures as PAM files (P7, RGB_ALPHA): lossless, one header, readable by image tools.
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

/// Reads a PAM of depth 4 and maxval 255, as writePam makes them.
[[nodiscard]] bool readPam(const std::string& path, RgbaImage* image, std::string* error);

} // namespace fx::hostcheck

// Image files: PNG and JPEG in, PNG out.
#pragma once

#include "tools/render/Image.h"

#include <string>

namespace fx::render {

enum class ImageFormat { Png, Jpeg, Other };

/// The format told by the file's first bytes, whatever its name says.
ImageFormat sniffImageFormat(const std::string& path);

/// Reads a PNG (any bit depth or colour type) or a JPEG (greyscale or colour) as straight RGBA8;
/// pictures without alpha get 255. On failure `error` says which file and why.
[[nodiscard]] bool readImageFile(const std::string& path, Image* image, std::string* error);

/// Writes an 8-bit RGBA PNG with straight alpha (premultiplied images are converted first),
/// under a temporary name renamed into place when complete.
[[nodiscard]] bool writePngFile(const std::string& path, const Image& image, std::string* error);

} // namespace fx::render

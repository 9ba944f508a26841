// Image files: PNG and JPEG in, PNG out.
#pragma once

#include "tools/render/Image.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fx::render {

enum class ImageFormat { Png, Jpeg, Other };

/// The format told by the file's first bytes, whatever its name says.
ImageFormat sniffImageFormat(const std::string& path);

/// Reads a PNG (any bit depth or colour type; 16-bit samples scaled to 8, a gAMA chunk
/// converted to sRGB) or a JPEG (greyscale or colour, turned upright by its EXIF orientation) as
/// straight RGBA8; pictures without alpha get 255. On failure `error` says which file and why. A
/// file that decodes with damage (a truncated JPEG) is read as far as it goes and `warning`, when
/// given, says what is wrong; it is left alone otherwise.
[[nodiscard]] bool readImageFile(const std::string& path, Image* image, std::string* error,
                                 std::string* warning = nullptr);

/// The picture as displayed for an EXIF orientation (1 to 8; others leave it as stored).
Image orientedImage(const Image& stored, int orientation);

/// The orientation tag (1 to 8) in an EXIF block as a JPEG's APP1 marker holds it ("Exif\0\0"
/// then a TIFF header); 1 when there is none or the block is malformed.
int exifOrientation(const std::uint8_t* data, std::size_t size);

/// Writes an 8-bit RGBA PNG with straight alpha (premultiplied images are converted first),
/// under a temporary name renamed into place when complete.
[[nodiscard]] bool writePngFile(const std::string& path, const Image& image, std::string* error);

} // namespace fx::render

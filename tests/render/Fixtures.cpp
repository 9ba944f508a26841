// libpng and libjpeg writers for the fixtures; failures stop the test that asked.
#include "tests/render/Fixtures.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace fx::test {

// Both sizes must be at least 2, because the ramps divide by the size minus one. That divisor
// makes the last column and row reach exactly 255: a width of 5 gives red 0, 63, 127, 191, 255.
render::Image testCard(std::uint32_t width, std::uint32_t height) {
    render::Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            // Integer division groups pixels into 4 by 4 cells, and the parity of the cell sum
            // alternates them: (0, 0) gives 40, (4, 0) gives 200, (4, 4) gives 40 again.
            p[2] = static_cast<std::uint8_t>((x / 4 + y / 4) % 2 ? 200 : 40);
            p[3] = 255;
        }
    }
    return image;
}

render::Image flatImage(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                        std::uint8_t b, std::uint8_t a) {
    render::Image image;
    image.width = width;
    image.height = height;
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        image.pixels.insert(image.pixels.end(), {r, g, b, a});
    return image;
}

render::Image quadrants(std::uint32_t width, std::uint32_t height) {
    // The default alpha of 255 comes from here; the loop below rewrites only the colour bytes.
    render::Image image = flatImage(width, height, 0, 0, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // With an odd size the extra column or row goes to the right or bottom half: a width
            // of 5 puts columns 0 and 1 on the left and 2 to 4 on the right.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 4];
            p[0] = !bottom && !right ? 255 : bottom && right ? 255 : 0;
            p[1] = !bottom && right ? 255 : bottom && right ? 255 : 0;
            p[2] = bottom ? 255 : 0;
        }
    }
    return image;
}

// Points into the image's own pixel storage, four bytes in RGBA order, so it lasts only until that
// storage is resized or destroyed. The coordinates are not checked.
const std::uint8_t* pixelAt(const render::Image& image, std::uint32_t x, std::uint32_t y) {
    return &image.pixels[(std::size_t(y) * image.width + x) * 4];
}

namespace {

// Writes RGB rows through libpng's full interface, with an optional gAMA chunk.
void writeRgbPng(const std::string& path, std::uint32_t width, std::uint32_t height, int depth,
                 const std::vector<std::vector<std::uint8_t>>& rows, double gamma) {
    // Expects `height` rows of width * 3 * depth / 8 bytes each, since libpng gets bare pointers
    // without lengths. A gamma of 0 leaves the gAMA chunk out.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given above, libpng reports a fatal error by jumping back here, so
    // this has to come before the calls that write.
    if (setjmp(png_jmpbuf(png)) != 0) {
        ADD_FAILURE() << "libpng failed writing " << path;
        return;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Has to precede png_write_info, which writes the chunks that come before the image data.
    if (gamma > 0.0) png_set_gAMA(png, info, gamma);
    png_write_info(png, info);
    for (const auto& row : rows)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

} // namespace

void writePng16(const std::string& path, const render::Image& image) {
    std::vector<std::vector<std::uint8_t>> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Multiplying by 257 repeats the byte in both halves: 200 becomes 51400, which is
                // 0xC8C8.
                const unsigned value = pixelAt(image, x, y)[c] * 257u;
                rows[y].push_back(static_cast<std::uint8_t>(value >> 8)); // big-endian samples
                rows[y].push_back(static_cast<std::uint8_t>(value & 255));
            }
        }
    }
    writeRgbPng(path, image.width, image.height, 16, rows, 0.0);
}

// The gamma is only recorded in the file; the samples are stored unconverted, and alpha is
// dropped.
void writePngWithGamma(const std::string& path, const render::Image& image, double gamma) {
    std::vector<std::vector<std::uint8_t>> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            rows[y].insert(rows[y].end(), pixelAt(image, x, y), pixelAt(image, x, y) + 3);
    writeRgbPng(path, image.width, image.height, 8, rows, gamma);
}

void writeJpeg(const std::string& path, const render::Image& image, int orientation) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Derives its settings from in_color_space, so that is set first; the quality follows because
    // this call would reset it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (orientation != 0) {
        // "Exif\0\0", a little-endian TIFF header, and IFD0 with the one Orientation entry.
        const std::uint8_t exif[] = {'E', 'x',  'i',  'f', 0,
                                     0,   'I',  'I',  42,  0,
                                     8,   0,    0,    0,   1,
                                     0,   0x12, 0x01, 3,   0,
                                     1,   0,    0,    0,   static_cast<std::uint8_t>(orientation),
                                     0,   0,    0,    0,   0,
                                     0,   0};
        // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
    }
    std::vector<std::uint8_t> row(std::size_t(image.width) * 3);
    // jpeg_write_scanlines advances next_scanline, which therefore serves as both loop counter and
    // source row.
    while (info.next_scanline < info.image_height) {
        for (std::uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = pixelAt(image, x, info.next_scanline)[c];
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // Flushes the remaining data to the file, which libjpeg leaves open, so fclose comes last.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

} // namespace fx::test

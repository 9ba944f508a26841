// PNG through libpng's simplified interface, JPEG through libjpeg with its error exit turned
// into a return, so a damaged file is an error message and never a crash or an exit.
#include "tools/render/ImageFiles.h"

#include "tools/render/AlphaConversion.h"
#include "tools/render/PendingFile.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace fx::render {

namespace {

std::string openFailure(const std::string& path) {
    return "cannot read \"" + path + "\": " + std::strerror(errno);
}

bool readPng(const std::string& path, Image* image, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        *error = "cannot read PNG \"" + path + "\": " + png.message;
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    image->width = png.width;
    image->height = png.height;
    image->alpha = AlphaMode::Straight;
    image->pixels.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
        *error = "cannot read PNG \"" + path + "\": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

struct JpegErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void jpegNoMessage(j_common_ptr) {}

// Only C objects and the caller's image live across setjmp here; nothing with a destructor is
// skipped when libjpeg jumps back.
bool decodeJpeg(std::FILE* file, Image* image, char* message) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.output_message = jpegNoMessage;
    errors.message[0] = '\0';
    if (setjmp(errors.jump) != 0) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        std::snprintf(message, JMSG_LENGTH_MAX, "CMYK JPEGs are not supported");
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image->width = info.output_width;
    image->height = info.output_height;
    image->alpha = AlphaMode::Straight;
    image->pixels.assign(std::size_t(info.output_width) * info.output_height * 4, 255);
    std::uint8_t* row = image->pixels.data();
    while (info.output_scanline < info.output_height) {
        // Decode RGB into the row's tail, then spread it to RGBA from the front.
        const std::size_t width = info.output_width;
        JSAMPROW target = row + width;
        jpeg_read_scanlines(&info, &target, 1);
        for (std::size_t x = 0; x < width; ++x) {
            row[x * 4 + 0] = target[x * 3 + 0];
            row[x * 4 + 1] = target[x * 3 + 1];
            row[x * 4 + 2] = target[x * 3 + 2];
            row[x * 4 + 3] = 255;
        }
        row += width * 4;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool readJpeg(const std::string& path, Image* image, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = openFailure(path);
        return false;
    }
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = decodeJpeg(file, image, message);
    std::fclose(file);
    if (!ok) *error = "cannot read JPEG \"" + path + "\": " + message;
    return ok;
}

} // namespace

ImageFormat sniffImageFormat(const std::string& path) {
    unsigned char head[8] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return ImageFormat::Other;
    const std::size_t count = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (count == 8 && std::memcmp(head, pngSignature, 8) == 0) return ImageFormat::Png;
    if (count >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return ImageFormat::Jpeg;
    return ImageFormat::Other;
}

bool readImageFile(const std::string& path, Image* image, std::string* error) {
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        *error = openFailure(path);
        return false;
    }
    std::fclose(probe);
    switch (sniffImageFormat(path)) {
    case ImageFormat::Png: return readPng(path, image, error);
    case ImageFormat::Jpeg: return readJpeg(path, image, error);
    case ImageFormat::Other: break;
    }
    *error = "\"" + path + "\" is neither a PNG nor a JPEG image";
    return false;
}

bool writePngFile(const std::string& path, const Image& image, std::string* error) {
    const Image straight = straightened(image);
    PendingFile file(path);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = straight.width;
    png.height = straight.height;
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, file.temporaryPath().c_str(), 0, straight.pixels.data(), 0,
                                 nullptr)) {
        *error = "cannot write \"" + path + "\": " + png.message;
        png_image_free(&png);
        return false;
    }
    return file.commit(error);
}

} // namespace fx::render

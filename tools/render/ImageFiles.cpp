// PNG through libpng's full interface (its simplified one takes 16-bit samples for linear
// light), JPEG through libjpeg; both with their error exits turned into a return, so a damaged
// file is an error message and never a crash or an exit.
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

// Reads errno, so it has to be called straight after the failed fopen, before another call can
// change the value.
std::string openFailure(const std::string& path) {
    return "cannot read \"" + path + "\": " + std::strerror(errno);
}

// Lives in decodePng()'s frame and is reached through libpng's error pointer, so the text is still
// there after the jump back.
struct PngErrors {
    char message[256];
};

// libpng requires that its error handler does not return. The text is copied first, then control
// jumps to the setjmp in decodePng(), which sees the 1 and takes its failure branch.
void pngErrorExit(png_structp png, png_const_charp text) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", text);
    png_longjmp(png, 1);
}

// libpng's warnings are about ancillary chunks (profiles, text) and never about the picture.
void pngNoWarning(png_structp, png_const_charp) {}

// Only C objects and the caller's buffers live across setjmp here: when libpng jumps back no
// destructor is skipped and no local changed after setjmp is read.
bool decodePng(std::FILE* file, Image* image, std::vector<png_bytep>* rows, char* message) {
    PngErrors errors;
    errors.message[0] = '\0';
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, pngErrorExit, pngNoWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // In both cases there is no info struct to release, so only the read struct is passed on;
    // libpng accepts a null one.
    if (png == nullptr || info == nullptr) {
        std::snprintf(message, 256, "out of memory");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Errors that libpng raises from here on arrive in this branch. It frees libpng's structs and
    // leaves the file open, as closing it is readPng()'s job.
    if (setjmp(png_jmpbuf(png)) != 0) {
        std::snprintf(message, 256, "%s", errors.message);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    // A header that claims more than 65536 pixels a side makes png_read_info fail, before any
    // memory is reserved for the picture.
    png_set_user_limits(png, 65536, 65536);
    png_read_info(png, info);
    const png_byte colour = png_get_color_type(png, info);
    const png_byte depth = png_get_bit_depth(png, info);
    // The transformations libpng documents for "8-bit RGBA on an sRGB display": expand palettes,
    // low-depth grey and tRNS; grey to RGB; gamma from the file's gAMA/sRGB chunks (none means
    // sRGB already) to sRGB; 16-bit samples scaled with rounding; opaque alpha added.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Remembered because it also decides about the filler below: transparency from a tRNS chunk
    // already becomes an alpha channel, so no opaque one may be added.
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparency) png_set_tRNS_to_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    double fileGamma = 0.0;
    // Written as a negated comparison so that zero, negative and NaN values all fall back to sRGB.
    if (png_get_gAMA(png, info, &fileGamma) == 0 || !(fileGamma > 0.0))
        fileGamma = PNG_DEFAULT_sRGB;
    png_set_gamma(png, PNG_DEFAULT_sRGB, fileGamma);
    if (depth == 16) png_set_scale_16(png);
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Puts the transformations requested above into effect, so the row size read below describes
    // the converted rows and not those in the file.
    png_read_update_info(png, info);
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    image->alpha = AlphaMode::Straight;
    // The row pointers below are spaced 4 bytes a pixel, 400 for a width of 100. Rows of another
    // size would not fit that spacing and could run past the buffer.
    if (png_get_rowbytes(png, info) != std::size_t(image->width) * 4) {
        std::snprintf(message, 256, "unexpected row layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The product is taken in std::size_t because 32 bits are not enough: 40000 by 30000 pixels
    // need 4,800,000,000 bytes.
    image->pixels.assign(std::size_t(image->width) * image->height * 4, 0);
    // The table points into image->pixels, which must not be resized until png_read_image is done.
    rows->assign(image->height, nullptr);
    for (std::uint32_t y = 0; y < image->height; ++y)
        (*rows)[y] = image->pixels.data() + std::size_t(y) * image->width * 4;
    png_read_image(png, rows->data());
    // Reads on to the end of the file's chunks, so an error behind the picture data makes the
    // whole read fail too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Owns the file and the row table that decodePng() works with, so both are released in the normal
// way whether decoding succeeds or jumps out.
bool readPng(const std::string& path, Image* image, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = openFailure(path);
        return false;
    }
    std::vector<png_bytep> rows;
    char message[256] = {};
    const bool ok = decodePng(file, image, &rows, message);
    std::fclose(file);
    // libpng says "Read Error" when the file ends before the picture does.
    if (!ok)
        *error = "cannot read PNG \"" + path + "\": " +
                 (std::strcmp(message, "Read Error") == 0 ? "the file ends early" : message);
    return ok;
}

// `manager` has to stay the first member: libjpeg hands the callbacks a pointer to it, which they
// cast back to the whole struct.
struct JpegErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX]; ///< the first warning (corrupt or truncated data)
};

// Must not return, as libjpeg cannot go on after a fatal error. The message is formatted while the
// details are still in `info`, then control goes to the setjmp in decodeJpeg().
void jpegErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Level -1 is a warning: the data is damaged and libjpeg carries on with what it has.
void jpegMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    // Only the first warning is kept, as later ones often follow from the same damage. Trace
    // messages, with levels from 0 up, are dropped, so nothing is printed to the terminal.
    if (level < 0 && errors->warning[0] == '\0')
        (*info->err->format_message)(info, errors->warning);
    if (level < 0) ++info->err->num_warnings;
}

constexpr int kExifMarker = JPEG_APP0 + 1;

// Works on the markers that jpeg_save_markers kept, so it is called after the header is read.
// Without such a marker the answer is 1, meaning the picture is shown as stored.
int markerOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next)
        if (m->marker == kExifMarker) return exifOrientation(m->data, m->data_length);
    return 1;
}

// Only C objects and the caller's image live across setjmp here; nothing with a destructor is
// skipped when libjpeg jumps back.
bool decodeJpeg(std::FILE* file, Image* image, int* orientation, char* message, char* warning) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    // jpeg_std_error fills in all the default handlers, so the two replacements have to come after
    // it. All of this precedes jpeg_create_decompress, which can already raise an error.
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.emit_message = jpegMessage;
    errors.message[0] = '\0';
    errors.warning[0] = '\0';
    if (setjmp(errors.jump) != 0) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // Has to come before jpeg_read_header, which otherwise discards the marker. 0xFFFF is the
    // greatest length a marker can have, so it is kept whole.
    jpeg_save_markers(&info, kExifMarker, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // libjpeg has no conversion from these colour spaces to RGB, so they are refused with a clear
    // message before decompression starts.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        std::snprintf(message, JMSG_LENGTH_MAX, "CMYK JPEGs are not supported");
        jpeg_destroy_decompress(&info);
        return false;
    }
    *orientation = markerOrientation(info);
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
        // The row holds 4 * width bytes and the RGB data needs 3 * width, so starting at `width`
        // ends exactly at the row's end: bytes 100 to 399 for a width of 100.
        JSAMPROW target = row + width;
        jpeg_read_scanlines(&info, &target, 1);
        // Going from the front never overwrites a pixel still to be read: pixel x is written up to
        // byte 4x + 3, and the next one is read from width + 3x + 3, which lies further on while x
        // < width. In a row of 4, the last pixel moves from bytes 13-15 to 12-14.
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
    // Copied after the whole picture has been read, so damage in its last rows is included. An
    // empty text means there was none.
    std::snprintf(warning, JMSG_LENGTH_MAX, "%s", errors.warning);
    return true;
}

bool readJpeg(const std::string& path, Image* image, std::string* error, std::string* warning) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = openFailure(path);
        return false;
    }
    char message[JMSG_LENGTH_MAX] = {};
    char damage[JMSG_LENGTH_MAX] = {};
    int orientation = 1;
    const bool ok = decodeJpeg(file, image, &orientation, message, damage);
    std::fclose(file);
    if (!ok) {
        *error = "cannot read JPEG \"" + path + "\": " + message;
        return false;
    }
    // Damage is no failure: the picture is still returned, and a caller that passes a null
    // `warning` simply does not hear of it.
    if (damage[0] != '\0' && warning != nullptr)
        *warning = "\"" + path + "\" is damaged (" + damage +
                   "): what could not be decoded shows as a flat band";
    // Turned after decoding, so width and height are already those of the upright picture when the
    // caller sees them.
    if (orientation != 1) *image = orientedImage(*image, orientation);
    return true;
}

// Joins up to 4 bytes, highest first. Bytes 01 12 in big-endian order and 12 01 in little-endian
// order both give 0x0112.
std::uint32_t readTiff(const std::uint8_t* p, int bytes, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t(p[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return value;
}

} // namespace

// Looks for the orientation tag in the first directory of the Exif data. Whatever is malformed,
// cut short or absent gives 1, so bad metadata never stops a picture from being read.
int exifOrientation(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 6; // "Exif\0\0"
    // Asks for the 6-byte header and the 8-byte TIFF header behind it. This also makes `length` at
    // least 8, so length - 2 below cannot wrap around.
    if (size < kHeader + 8 || std::memcmp(data, "Exif\0\0", kHeader) != 0) return 1;
    const std::uint8_t* tiff = data + kHeader;
    const std::size_t length = size - kHeader;
    bool big = false;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        big = true;
    else if (tiff[0] != 'I' || tiff[1] != 'I')
        return 1;
    if (readTiff(tiff + 2, 2, big) != 42) return 1;
    // Offsets in TIFF data count from the byte order mark, not from the start of the marker.
    const std::size_t ifd = readTiff(tiff + 4, 4, big);
    if (ifd > length - 2 || ifd + 2 > length) return 1;
    const std::size_t count = readTiff(tiff + ifd, 2, big);
    for (std::size_t i = 0; i < count; ++i) {
        // A 2-byte count comes first, then entries of 12 bytes: with the directory at 8 they start
        // at 10, 22, 34 and so on. The count comes from the file, so each entry is checked against
        // the length before it is read.
        const std::size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > length) return 1;
        if (readTiff(tiff + entry, 2, big) != 0x0112) continue;
        if (readTiff(tiff + entry + 2, 2, big) != 3) return 1; // SHORT
        // A SHORT sits in the first 2 bytes of the entry's 4-byte value field in either byte
        // order, so 2 bytes are read and not 4.
        const std::uint32_t value = readTiff(tiff + entry + 8, 2, big);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

Image orientedImage(const Image& stored, int orientation) {
    if (orientation < 2 || orientation > 8) return stored;
    const std::uint32_t w = stored.width;
    const std::uint32_t h = stored.height;
    // Orientations 5 to 8 include a quarter turn, so rows become columns and the two sides change
    // places.
    const bool swaps = orientation >= 5;
    Image shown;
    shown.alpha = stored.alpha;
    shown.width = swaps ? h : w;
    shown.height = swaps ? w : h;
    shown.pixels.resize(stored.pixels.size());
    for (std::uint32_t y = 0; y < shown.height; ++y) {
        for (std::uint32_t x = 0; x < shown.width; ++x) {
            // The stored pixel that is shown at (x, y).
            std::uint32_t sx = x;
            std::uint32_t sy = y;
            // For orientation 6 and a stored picture of 4 by 3, the shown one is 3 by 4. Its top
            // right pixel (2, 0) comes from stored (0, 0) and its top left from stored (0, 2): a
            // quarter turn clockwise.
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;
            default: break;
            }
            std::memcpy(&shown.pixels[(std::size_t(y) * shown.width + x) * 4],
                        &stored.pixels[(std::size_t(sy) * w + sx) * 4], 4);
        }
    }
    return shown;
}

// Goes by the first bytes alone, whatever the file is called. A file that cannot be opened also
// gives Other, so callers that need the reason have to try opening it themselves.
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

bool readImageFile(const std::string& path, Image* image, std::string* error,
                   std::string* warning) {
    // Opened first only for the error text: otherwise a missing file would be reported as neither
    // a PNG nor a JPEG.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        *error = openFailure(path);
        return false;
    }
    std::fclose(probe);
    switch (sniffImageFormat(path)) {
    case ImageFormat::Png: return readPng(path, image, error);
    // Only JPEG can give a warning, since libjpeg carries on past damage; an error in a PNG makes
    // the read fail.
    case ImageFormat::Jpeg: return readJpeg(path, image, error, warning);
    case ImageFormat::Other: break;
    }
    *error = "\"" + path + "\" is neither a PNG nor a JPEG image";
    return false;
}

bool writePngFile(const std::string& path, const Image& image, std::string* error) {
    // PNG stores colour independent of alpha, so a premultiplied frame is converted before it is
    // written.
    const Image straight = straightened(image);
    PendingFile file(path);
    png_image png;
    // libpng expects the struct zeroed, with only the version and the picture's description filled
    // in.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = straight.width;
    png.height = straight.height;
    png.format = PNG_FORMAT_RGBA;
    // Cleared so that a value left by an earlier call is not reported as the reason for a failed
    // write.
    errno = 0;
    // Writes to the temporary path. The zero row stride tells libpng that the rows follow one
    // another without gaps.
    if (!png_image_write_to_file(&png, file.temporaryPath().c_str(), 0, straight.pixels.data(), 0,
                                 nullptr)) {
        // libpng says only "Write Error"; the system's reason (a full disk) says more.
        const int reason = errno;
        *error = "cannot write \"" + path + "\": " +
                 (reason == ENOSPC ? std::string("no space left on the device")
                  : reason != 0    ? std::string(std::strerror(reason))
                                   : std::string(png.message));
        // Comes after the error text is put together, as that may use png.message.
        png_image_free(&png);
        return false;
    }
    // Reached only after a complete write, so a failure above never commits a partial picture.
    return file.commit(error);
}

} // namespace fx::render

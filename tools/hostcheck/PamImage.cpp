// PAM reading and writing, and PNG writing, binary mode on every system.
#include "tools/hostcheck/PamImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace fx::hostcheck {

namespace {

// Stores 8-bit RGBA images as PAM or PNG and loads them back from PAM. A PNG is assembled whole in
// memory, with its pixels in uncompressed deflate blocks so that no compression library is needed,
// and then written in one go. PAM goes straight between the pixel vector and the file. The public
// functions return false and set the error text on failure, and the file handle closes itself on
// every path.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Whole-line header tokens: "KEY value".
bool readHeader(std::FILE* f, unsigned* width, unsigned* height, unsigned* depth,
                unsigned* maxval) {
    char line[128];
    if (std::fgets(line, sizeof line, f) == nullptr || std::strncmp(line, "P7", 2) != 0)
        return false;
    // Only ENDHDR ends the header well. Lines with other keys, such as TUPLTYPE, are passed over,
    // and a missing key leaves the caller's value as it was.
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "ENDHDR", 6) == 0) return true;
        unsigned value = 0;
        if (std::sscanf(line, "WIDTH %u", &value) == 1) *width = value;
        if (std::sscanf(line, "HEIGHT %u", &value) == 1) *height = value;
        if (std::sscanf(line, "DEPTH %u", &value) == 1) *depth = value;
        if (std::sscanf(line, "MAXVAL %u", &value) == 1) *maxval = value;
    }
    return false;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    // Inverted on the way in and out, so an earlier result can be passed as crc to go on over more
    // bytes.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(std::vector<std::uint8_t>* out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<std::uint8_t>(value >> shift));
}

// One chunk: length, type, data, and the CRC of type and data.
void putChunk(std::vector<std::uint8_t>* out, const char* type,
              const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, without the type or the CRC.
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out->insert(out->end(), typed.begin(), typed.end());
    putBigEndian(out, crc32(typed.data(), typed.size()));
}

// The rows, each after filter byte 0, as a zlib stream of stored deflate blocks.
std::vector<std::uint8_t> storedZlib(const RgbaImage& image) {
    std::vector<std::uint8_t> raw;
    const std::size_t row = std::size_t(image.width) * 4;
    for (unsigned y = 0; y < image.height; ++y) {
        // Filter 0 means the row is stored as it is. A 2 by 2 image gives 18 bytes: two rows of 1
        // + 8.
        raw.push_back(0);
        raw.insert(raw.end(), image.pixels.begin() + std::ptrdiff_t(y * row),
                   image.pixels.begin() + std::ptrdiff_t((y + 1) * row));
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t at = 0;
    // Runs at least once, so even empty input gets the final block a deflate stream needs.
    do {
        // A stored block holds its length in 16 bits. 150000 bytes become blocks of 65535, 65535
        // and 18930, and only the last has the final flag set.
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + length == raw.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(length & 0xFF));
        z.push_back(static_cast<std::uint8_t>(length >> 8));
        // The length is followed by its complement, low byte first: 18 is written as 12 00 ED FF
        // in hex.
        z.push_back(static_cast<std::uint8_t>(~length & 0xFF));
        z.push_back(static_cast<std::uint8_t>((~length >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at),
                 raw.begin() + std::ptrdiff_t(at + length));
        at += length;
    } while (at < raw.size());
    // The Adler-32 sum runs over the raw rows, not the block headers, and ends the stream in
    // big-endian order.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(&z, (b << 16) | a);
    return z;
}

} // namespace

bool writePng(const std::string& path, const RgbaImage& image, std::string* error) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(&header, image.width);
    putBigEndian(&header, image.height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, deflate, no interlace
    putChunk(&png, "IHDR", header);
    putChunk(&png, "IDAT", storedZlib(image));
    putChunk(&png, "IEND", {});
    File f(std::fopen(path.c_str(), "wb"));
    if (!f || std::fwrite(png.data(), 1, png.size(), f.get()) != png.size()) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool writePam(const std::string& path, const RgbaImage& image, std::string* error) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        *error = "cannot write " + path;
        return false;
    }
    std::fprintf(f.get(),
                 "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                 image.width, image.height);
    // Flushed here so that a failed write is still noticed; the closer ignores what fclose
    // returns.
    if (std::fwrite(image.pixels.data(), 1, image.pixels.size(), f.get()) != image.pixels.size() ||
        std::fflush(f.get()) != 0) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool readPam(const std::string& path, RgbaImage* image, std::string* error) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        *error = "cannot read " + path;
        return false;
    }
    // Zero marks a key the header never gave, and the test below refuses it.
    unsigned width = 0, height = 0, depth = 0, maxval = 0;
    if (!readHeader(f.get(), &width, &height, &depth, &maxval) || depth != 4 || maxval != 255 ||
        width == 0 || height == 0 || width > 16384 || height > 16384) {
        *error = path + " is not an RGBA PAM of 8-bit samples";
        return false;
    }
    image->width = width;
    image->height = height;
    // Widened before multiplying; the largest accepted image, 16384 by 16384, takes 1 GiB.
    image->pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    if (std::fread(image->pixels.data(), 1, image->pixels.size(), f.get()) !=
        image->pixels.size()) {
        *error = path + " ends before its pixels do";
        return false;
    }
    return true;
}

} // namespace fx::hostcheck

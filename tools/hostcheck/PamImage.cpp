// PAM reading and writing, binary mode on every system.
#include "tools/hostcheck/PamImage.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace fx::hostcheck {

namespace {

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

} // namespace

bool writePam(const std::string& path, const RgbaImage& image, std::string* error) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        *error = "cannot write " + path;
        return false;
    }
    std::fprintf(f.get(),
                 "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                 image.width, image.height);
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
    unsigned width = 0, height = 0, depth = 0, maxval = 0;
    if (!readHeader(f.get(), &width, &height, &depth, &maxval) || depth != 4 || maxval != 255 ||
        width == 0 || height == 0 || width > 16384 || height > 16384) {
        *error = path + " is not an RGBA PAM of 8-bit samples";
        return false;
    }
    image->width = width;
    image->height = height;
    image->pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    if (std::fread(image->pixels.data(), 1, image->pixels.size(), f.get()) !=
        image->pixels.size()) {
        *error = path + " ends before its pixels do";
        return false;
    }
    return true;
}

} // namespace fx::hostcheck

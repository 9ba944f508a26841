// Input texture upload with a hardware size of its own.
#include "tools/headless/InputTexture.h"

#include <vector>

namespace fx::headless {

namespace {

// Saves the 2D binding of the active unit and the unpack state, and sets the unpack state for
// tightly packed client memory.
class ScopedUpload {
public:
    // The six reads come before the first write, so the members hold the caller's values for the
    // destructor to put back. The binding read is that of the unit active now; the active unit
    // must stay the same while this object lives.
    ScopedUpload() {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer_);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength_);
        glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows_);
        glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels_);
        // With a buffer bound here, GL would take the client pointer in `create` as an offset into
        // that buffer.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        // An alignment of 8 left by the caller would break odd widths: a row 3 pixels wide is 12
        // bytes, but GL would step 16.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    }
    ~ScopedUpload() {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer_));
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength_);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows_);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels_);
    }
    ScopedUpload(const ScopedUpload&) = delete;
    ScopedUpload& operator=(const ScopedUpload&) = delete;

private:
    GLint texture_ = 0;
    GLint buffer_ = 0;
    GLint alignment_ = 4;
    GLint rowLength_ = 0;
    GLint skipRows_ = 0;
    GLint skipPixels_ = 0;
};

} // namespace

bool InputTexture::create(const std::uint8_t* pixels, FFUInt32 width, FFUInt32 height,
                          FFUInt32 hardwareWidth, FFUInt32 hardwareHeight, std::string* error) {
    // The old texture goes first, so a failed call leaves the object empty. It also precedes
    // `ScopedUpload`: deleting a bound texture returns the binding to 0, so no deleted name is
    // saved and bound again.
    reset();
    // Filled in before the checks, so a zero image size stays zero and is refused below.
    if (hardwareWidth == 0) hardwareWidth = width;
    if (hardwareHeight == 0) hardwareHeight = height;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const char* problem = nullptr;
    // Only the first problem is reported. A 640 pixel wide image with a hardware width of 512
    // stops at the second test.
    if (pixels == nullptr || width == 0 || height == 0)
        problem = "an input texture needs pixels and a non-zero size";
    else if (hardwareWidth < width || hardwareHeight < height)
        problem = "the hardware size is smaller than the image";
    else if (hardwareWidth > static_cast<FFUInt32>(maxSize) ||
             hardwareHeight > static_cast<FFUInt32>(maxSize))
        problem = "the hardware size exceeds GL_MAX_TEXTURE_SIZE";
    if (problem != nullptr) {
        if (error != nullptr) *error = problem;
        return false;
    }

    ScopedUpload scope;
    GLuint name = 0;
    glGenTextures(1, &name);
    texture_ = GlTexture(name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Only level 0 is uploaded. The default minification filter expects mipmaps, and with it the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const auto hwW = static_cast<GLsizei>(hardwareWidth);
    const auto hwH = static_cast<GLsizei>(hardwareHeight);
    if (hardwareWidth == width && hardwareHeight == height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hwW, hwH, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else {
        // Texels outside the image are real memory a careless plugin may sample: make them zero.
        const std::vector<std::uint8_t> cleared(std::size_t(hardwareWidth) * hardwareHeight * 4, 0);
        // Allocates the full hardware size, then overwrites the lower-left corner. For 640 x 360
        // in 1024 x 512, 2097152 zero bytes go up first, then 640 columns of 360 rows.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hwW, hwH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     cleared.data());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width),
                        static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    width_ = width;
    height_ = height;
    hardwareWidth_ = hardwareWidth;
    hardwareHeight_ = hardwareHeight;
    return true;
}

void InputTexture::reset() {
    texture_.reset();
    width_ = height_ = hardwareWidth_ = hardwareHeight_ = 0;
}

// Width / HardwareWidth gives the image's extent in texture coordinates, 640 / 1024 = 0.625 for
// example. The handle stays owned by this object, so a record is stale after `reset` or another
// `create`.
FFGLTextureStruct InputTexture::record() const {
    FFGLTextureStruct record{};
    record.Width = width_;
    record.Height = height_;
    record.HardwareWidth = hardwareWidth_;
    record.HardwareHeight = hardwareHeight_;
    record.Handle = texture_.name();
    return record;
}

} // namespace fx::headless

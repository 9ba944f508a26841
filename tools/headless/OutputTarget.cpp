// Output framebuffer creation, clearing and read-back.
#include "tools/headless/OutputTarget.h"

#include "gl/ScopedState.h"

namespace fx::headless {

namespace {

const char* framebufferStatusName(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    default: return "an incomplete status";
    }
}

} // namespace

bool OutputTarget::create(FFUInt32 width, FFUInt32 height, TargetFormat format,
                          std::string* error) {
    // Whatever the object held is deleted before the new size is checked, so a refused size also
    // leaves it empty.
    reset();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width == 0 || height == 0 || width > static_cast<FFUInt32>(maxSize) ||
        height > static_cast<FFUInt32>(maxSize)) {
        if (error != nullptr)
            *error = "an output target needs a size from 1 to GL_MAX_TEXTURE_SIZE";
        return false;
    }

    // Taken after `reset`, so a deleted framebuffer of this object is not among the saved
    // bindings. It lives until the return, covering the failure path as well.
    ScopedFramebuffer savedFramebuffers;
    GLint savedTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    texture_ = GlTexture(texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The texture has a single level; the default minification filter would make it incomplete for
    // anyone who samples it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const bool isFloat = format == TargetFormat::Rgba32F;
    // With an unpack buffer bound, the null pointer below would mean offset 0 of that buffer.
    GLint unpackBuffer = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Allocates storage only. The contents are undefined until the `clear` at the end.
    glTexImage2D(GL_TEXTURE_2D, 0, isFloat ? GL_RGBA32F : GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE,
                 nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    // The texture can be unbound already, because attaching it below goes by name.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture));

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    framebuffer_ = GlFramebuffer(framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The message is built first, then `reset` deletes both objects, so a half-made target is
    // never kept.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        if (error != nullptr)
            *error = std::string("the output framebuffer is incomplete: ") +
                     framebufferStatusName(status);
        reset();
        return false;
    }
    // Set only once the framebuffer is complete, so a non-zero size means a usable target. The
    // read functions rely on this to skip an empty one.
    width_ = width;
    height_ = height;
    format_ = format;
    clear(0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

void OutputTarget::clear(float red, float green, float blue, float alpha) const {
    // Without this, an empty target would bind name 0 and clear the default framebuffer instead.
    if (framebuffer_.name() == 0) return;
    ScopedFramebuffer savedFramebuffers;
    GLfloat savedColour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, savedColour);
    GLboolean savedMask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, savedMask);
    // The scissor box and the colour mask both limit `glClear`. If either were left as the caller
    // had it, parts of the image or some channels would keep old values. The viewport has no such
    // effect and is left alone.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_.name());
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(red, green, blue, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(savedColour[0], savedColour[1], savedColour[2], savedColour[3]);
    glColorMask(savedMask[0], savedMask[1], savedMask[2], savedMask[3]);
    if (scissor == GL_TRUE) glEnable(GL_SCISSOR_TEST);
}

std::vector<std::uint8_t> OutputTarget::readRgba8() const {
    // Widened to size_t before multiplying, so a large size does not wrap in 32 bits. A 1920 x
    // 1080 target gives 8294400 bytes; an empty one gives an empty vector and makes no GL call.
    std::vector<std::uint8_t> pixels(std::size_t(width_) * height_ * 4);
    if (!pixels.empty()) read(GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<float> OutputTarget::readRgbaFloat() const {
    std::vector<float> pixels(std::size_t(width_) * height_ * 4);
    // `read` fills as many elements as the vector holds, here four floats per pixel, so `type`
    // must match the element type.
    if (!pixels.empty()) read(GL_FLOAT, pixels.data());
    return pixels;
}

// The caller must supply room for width x height x 4 elements of `type`, tightly packed. GL does
// the conversion: read as bytes, a float value of 1.5 becomes 255.
void OutputTarget::read(GLenum type, void* pixels) const {
    ScopedFramebuffer savedFramebuffers;
    GLint packBuffer = 0;
    GLint alignment = 4;
    GLint rowLength = 0;
    GLint skipRows = 0;
    GLint skipPixels = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    // With a pack buffer bound, GL would write into that buffer and treat `pixels` as an offset.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // These settings make GL write rows back to back. With an alignment of 8, rows 3 pixels wide
    // would land 16 bytes apart instead of 12 and run past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);

    // No read buffer is chosen, since a framebuffer object reads from colour attachment 0 by
    // default.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_.name());
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA, type,
                 pixels);

    // Pack state belongs to the context, not to the framebuffer, so it would otherwise leak into
    // later reads by other code.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
}

void OutputTarget::reset() {
    // The framebuffer goes first, so the texture is no longer attached to it when deleted.
    framebuffer_.reset();
    texture_.reset();
    width_ = height_ = 0;
    format_ = TargetFormat::Rgba8;
}

} // namespace fx::headless

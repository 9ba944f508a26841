// Creation, clearing and release of offscreen render targets.
#include "gl/RenderTarget.h"

#include "gl/ScopedState.h"

#include <utility>

namespace fx {

namespace {

/// Pixel type for a level without data; 0 for a format we do not make.
GLenum pixelTypeFor(GLenum internalFormat) {
    switch (internalFormat) {
    case GL_RGBA8: return GL_UNSIGNED_BYTE;
    case GL_RGBA16F:
    case GL_RGBA32F: return GL_FLOAT;
    default: return 0;
    }
}

/// Unbinds the host's pixel-unpack buffer for the guard's life: with one bound, the null data
/// pointer of glTexImage2D would be read as an offset into it.
class ScopedNoUnpackBuffer {
public:
    ScopedNoUnpackBuffer() {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer_);
        if (buffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    ~ScopedNoUnpackBuffer() {
        if (buffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer_));
    }
    ScopedNoUnpackBuffer(const ScopedNoUnpackBuffer&) = delete;
    ScopedNoUnpackBuffer& operator=(const ScopedNoUnpackBuffer&) = delete;

private:
    GLint buffer_ = 0;
};

} // namespace

RenderTarget::RenderTarget(RenderTarget&& o) noexcept
    : width_(std::exchange(o.width_, 0)), height_(std::exchange(o.height_, 0)),
      internalFormat_(std::exchange(o.internalFormat_, 0u)),
      framebuffer_(std::move(o.framebuffer_)), texture_(std::move(o.texture_)) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& o) noexcept {
    if (this != &o) {
        release();
        width_ = std::exchange(o.width_, 0);
        height_ = std::exchange(o.height_, 0);
        internalFormat_ = std::exchange(o.internalFormat_, 0u);
        framebuffer_ = std::move(o.framebuffer_);
        texture_ = std::move(o.texture_);
    }
    return *this;
}

bool RenderTarget::create(int width, int height, GLenum internalFormat) {
    if (isPresent()) return false;

    // Answer bad requests here rather than with a GL error the host would find.
    const GLenum pixelType = pixelTypeFor(internalFormat);
    if (pixelType == 0 || width < 1 || height < 1) return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) return false;

    GlFramebuffer framebuffer = makeFramebuffer();
    GlTexture texture = makeTexture();
    if (!framebuffer || !texture) return false;

    GLenum status = 0;
    {
        // Uses whichever unit is active, so only that unit's binding is borrowed.
        GLint activeUnit = GL_TEXTURE0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
        ScopedTextureUnit unit(static_cast<GLuint>(activeUnit - GL_TEXTURE0));
        ScopedNoUnpackBuffer noUnpack;
        glBindTexture(GL_TEXTURE_2D, texture.name());
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0,
                     GL_RGBA, pixelType, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    {
        ScopedFramebuffer bound(framebuffer.name());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.name(),
                               0);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    // The local handles delete both objects on this path, after the host's bindings are back.
    if (status != GL_FRAMEBUFFER_COMPLETE) return false;

    width_ = width;
    height_ = height;
    internalFormat_ = internalFormat;
    framebuffer_ = std::move(framebuffer);
    texture_ = std::move(texture);
    return true;
}

void RenderTarget::release() {
    framebuffer_.reset();
    texture_.reset();
    width_ = 0;
    height_ = 0;
    internalFormat_ = 0;
}

void RenderTarget::abandon() {
    framebuffer_.abandon();
    texture_.abandon();
    width_ = 0;
    height_ = 0;
    internalFormat_ = 0;
}

void RenderTarget::clear(float r, float g, float b, float a) {
    if (!isPresent()) return;
    GLfloat savedColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, savedColour);
    ScopedFramebuffer bound(framebuffer_.name());
    ScopedViewport viewport;
    glViewport(0, 0, width_, height_);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(savedColour[0], savedColour[1], savedColour[2], savedColour[3]);
}

bool PingPong::recreate(int width, int height, GLenum internalFormat) {
    release();
    if (targets[0].create(width, height, internalFormat) &&
        targets[1].create(width, height, internalFormat))
        return true;
    release();
    return false;
}

} // namespace fx

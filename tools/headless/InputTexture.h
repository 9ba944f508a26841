// An input picture as a host hands it to a plugin: a GL_RGBA8 texture, possibly larger than the
// image it holds, described by an FFGL texture record.
#pragma once

#include "gl/GlHandles.h"
#include "host/FfglAbi.h"

#include <cstdint>
#include <string>

namespace fx::headless {

/// Move-only; owns its texture.
class InputTexture {
public:
    /// Uploads `width` x `height` premultiplied RGBA8 pixels, rows bottom-up, into a texture of
    /// the hardware size (0 means the image size). The image fills the lower-left corner and the
    /// rest is transparent black. GL_LINEAR, clamp to edge. Needs a current context; leaves the
    /// texture binding and the unpack state as it found them.
    [[nodiscard]] bool create(const std::uint8_t* pixels, FFUInt32 width, FFUInt32 height,
                              FFUInt32 hardwareWidth, FFUInt32 hardwareHeight, std::string* error);

    /// The record the host passes inside the process call.
    FFGLTextureStruct record() const;

    /// Deletes the texture; needs its context current.
    void reset();
    GLuint name() const { return texture_.name(); }
    FFUInt32 width() const { return width_; }
    FFUInt32 height() const { return height_; }
    FFUInt32 hardwareWidth() const { return hardwareWidth_; }
    FFUInt32 hardwareHeight() const { return hardwareHeight_; }

private:
    GlTexture texture_;
    FFUInt32 width_ = 0;
    FFUInt32 height_ = 0;
    FFUInt32 hardwareWidth_ = 0;
    FFUInt32 hardwareHeight_ = 0;
};

} // namespace fx::headless

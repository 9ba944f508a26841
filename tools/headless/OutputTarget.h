// The host's output: a framebuffer of its own with one colour texture, and reading it back.
#pragma once

#include "gl/GlHandles.h"
#include "host/FfglAbi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fx::headless {

enum class TargetFormat {
    Rgba8,   ///< GL_RGBA8, what hosts composite
    Rgba32F, ///< GL_RGBA32F, to see values outside 0..1 and below 8-bit steps
};

/// Move-only; owns its framebuffer and texture.
class OutputTarget {
public:
    /// Makes the framebuffer and its colour texture (GL_LINEAR, clamp to edge), cleared to
    /// transparent black. Needs a current context; leaves the bindings as it found them.
    [[nodiscard]] bool create(FFUInt32 width, FFUInt32 height, TargetFormat format,
                              std::string* error);

    /// Clears the colour to the given premultiplied value; restores bindings, clear colour and
    /// scissor state.
    void clear(float red, float green, float blue, float alpha) const;

    /// Width x height x 4 values, rows bottom-up; restores the read binding and pack state.
    /// A float target reads back clamped to 0..255 here.
    std::vector<std::uint8_t> readRgba8() const;
    /// As readRgba8, unclamped for a float target.
    std::vector<float> readRgbaFloat() const;

    /// Deletes both objects; needs their context current.
    void reset();

    GLuint framebuffer() const { return framebuffer_.name(); }
    GLuint texture() const { return texture_.name(); }
    FFUInt32 width() const { return width_; }
    FFUInt32 height() const { return height_; }
    TargetFormat format() const { return format_; }

private:
    void read(GLenum type, void* pixels) const;

    GlFramebuffer framebuffer_;
    GlTexture texture_;
    FFUInt32 width_ = 0;
    FFUInt32 height_ = 0;
    TargetFormat format_ = TargetFormat::Rgba8;
};

} // namespace fx::headless

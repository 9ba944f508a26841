// An offscreen render target: one colour texture on one framebuffer, and the ping-pong pair of two.
#pragma once

#include "gl/GlHandles.h"

#include <array>

namespace fx {

/// One colour texture (GL_RGBA8, GL_RGBA16F or GL_RGBA32F, linear, clamped to edge) attached to
/// one framebuffer. Move-only; every call that touches GL needs the owning context current.
class RenderTarget {
public:
    RenderTarget() = default;
    RenderTarget(RenderTarget&& o) noexcept;
    RenderTarget& operator=(RenderTarget&& o) noexcept;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    ~RenderTarget() = default;

    /// Makes the texture and framebuffer, size in texels. Fails without any change when the target
    /// is already present; any other failure leaves it absent. GL bindings are left as found.
    [[nodiscard]] bool create(int width, int height, GLenum internalFormat);

    /// Deletes whatever exists and zeroes the record; does nothing on an absent target.
    void release();

    /// Forgets the names without deleting them: for a target whose context is no longer current,
    /// where deleting would hit objects of another context.
    void abandon();

    /// Binds the framebuffer with a viewport of the target's size and clears it to (r, g, b, a);
    /// restores the caller's framebuffer bindings, viewport and clear colour. No-op when absent.
    void clear(float r, float g, float b, float a);

    bool isPresent() const { return framebuffer_.name() != 0; }
    GLuint framebufferName() const { return framebuffer_.name(); }
    GLuint textureName() const { return texture_.name(); }
    /// Texels; 0 when absent.
    int width() const { return width_; }
    int height() const { return height_; }
    /// 0 when absent.
    GLenum internalFormat() const { return internalFormat_; }

private:
    int width_ = 0;
    int height_ = 0;
    GLenum internalFormat_ = 0;
    GlFramebuffer framebuffer_;
    GlTexture texture_;
};

/// Two targets and the index of the newest: a pass reads read(), draws into write(), then flips.
/// The index survives re-creation of the targets.
struct PingPong {
    std::array<RenderTarget, 2> targets;
    int index = 0; ///< 0 or 1

    RenderTarget& read() { return targets[index]; }
    const RenderTarget& read() const { return targets[index]; }
    RenderTarget& write() { return targets[1 - index]; }
    const RenderTarget& write() const { return targets[1 - index]; }
    void flip() { index = 1 - index; }

    bool isPresent() const { return targets[0].isPresent() && targets[1].isPresent(); }
    void release() {
        targets[0].release();
        targets[1].release();
    }
    /// Releases both and creates both; if either fails, both are released again.
    [[nodiscard]] bool recreate(int width, int height, GLenum internalFormat);
};

} // namespace fx

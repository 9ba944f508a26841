// Drawing one full-screen pass: textures bound on their units for the draw only, the target's
// framebuffer and viewport for the draw only; everything the host had is put back afterwards.
#pragma once

#include "framework/RenderTarget.h"
#include "gl/Gl.h"
#include "gl/ScreenQuad.h"

#include <array>
#include <initializer_list>

namespace fx {

struct TextureBinding {
    GLuint unit;
    GLuint texture;
};

/// Binds up to 16 textures and restores each unit's previous binding on destruction, leaving
/// the previously active unit active. No allocation.
class ScopedTextures {
public:
    ScopedTextures() { glGetIntegerv(GL_ACTIVE_TEXTURE, &active_); }
    explicit ScopedTextures(std::initializer_list<TextureBinding> bindings) : ScopedTextures() {
        for (const TextureBinding& b : bindings)
            bind(b.unit, b.texture);
    }
    ~ScopedTextures();
    ScopedTextures(const ScopedTextures&) = delete;
    ScopedTextures& operator=(const ScopedTextures&) = delete;

    void bind(GLuint unit, GLuint texture);

private:
    struct Saved {
        GLuint unit;
        GLint texture;
    };
    std::array<Saved, 16> saved_{};
    int count_ = 0;
    GLint active_ = GL_TEXTURE0;
};

/// Draws the quad with the bound program into `target` at the target's size, restoring the
/// framebuffer bindings and viewport. Skipped when the target is absent.
void drawIntoTarget(const ScreenQuad& quad, const RenderTarget& target);

} // namespace fx

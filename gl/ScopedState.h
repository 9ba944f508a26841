// Scoped guards that borrow a piece of the host's GL state and give back exactly what was there.
// They restore the saved value, not 0, so they nest; none is copyable or movable.
#pragma once

#include "gl/Gl.h"

#include <array>
#include <cassert>
#include <initializer_list>

namespace fx {

/// Saves the draw and read framebuffer bindings; restores both on destruction.
class ScopedFramebuffer {
public:
    ScopedFramebuffer() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    }
    /// Saves, then binds `fbo` for drawing and reading.
    explicit ScopedFramebuffer(GLuint fbo) : ScopedFramebuffer() {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    ~ScopedFramebuffer() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    }
    ScopedFramebuffer(const ScopedFramebuffer&) = delete;
    ScopedFramebuffer& operator=(const ScopedFramebuffer&) = delete;

private:
    GLint draw_ = 0;
    GLint read_ = 0;
};

/// Saves the viewport; restores it on destruction.
class ScopedViewport {
public:
    ScopedViewport() { glGetIntegerv(GL_VIEWPORT, vp_); }
    ~ScopedViewport() { glViewport(vp_[0], vp_[1], vp_[2], vp_[3]); }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint vp_[4] = {0, 0, 0, 0};
};

/// Saves the current program; restores it on destruction.
class ScopedProgram {
public:
    ScopedProgram() { glGetIntegerv(GL_CURRENT_PROGRAM, &program_); }
    ~ScopedProgram() { glUseProgram(static_cast<GLuint>(program_)); }
    ScopedProgram(const ScopedProgram&) = delete;
    ScopedProgram& operator=(const ScopedProgram&) = delete;

private:
    GLint program_ = 0;
};

/// Saves the 2D texture bound on one unit and the active unit; restores both.
class ScopedTextureUnit {
public:
    explicit ScopedTextureUnit(GLuint unit) : unit_(unit) {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active_);
        glActiveTexture(GL_TEXTURE0 + unit_);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    }
    ~ScopedTextureUnit() {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
        glActiveTexture(static_cast<GLenum>(active_));
    }
    ScopedTextureUnit(const ScopedTextureUnit&) = delete;
    ScopedTextureUnit& operator=(const ScopedTextureUnit&) = delete;

private:
    GLuint unit_;
    GLint active_ = GL_TEXTURE0;
    GLint texture_ = 0;
};

/// Saves the vertex array binding; restores it on destruction.
class ScopedVertexArray {
public:
    ScopedVertexArray() { glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao_); }
    /// Saves, then binds `vao`.
    explicit ScopedVertexArray(GLuint vao) : ScopedVertexArray() { glBindVertexArray(vao); }
    ~ScopedVertexArray() { glBindVertexArray(static_cast<GLuint>(vao_)); }
    ScopedVertexArray(const ScopedVertexArray&) = delete;
    ScopedVertexArray& operator=(const ScopedVertexArray&) = delete;

private:
    GLint vao_ = 0;
};

struct TextureBinding {
    GLuint unit;
    GLuint texture;
};

/// Binds 2D textures on units and restores each unit's previous binding on destruction, leaving
/// the previously active unit active. Holds up to kMaxBindings without allocating; one more is
/// a mistake of ours and asserts.
class ScopedTextures {
public:
    static constexpr int kMaxBindings = 16;

    ScopedTextures() { glGetIntegerv(GL_ACTIVE_TEXTURE, &active_); }
    explicit ScopedTextures(std::initializer_list<TextureBinding> bindings) : ScopedTextures() {
        for (const TextureBinding& b : bindings)
            bind(b.unit, b.texture);
    }
    ~ScopedTextures() {
        // Reverse order, so a unit bound twice ends with its first saved value.
        for (int i = count_ - 1; i >= 0; --i) {
            const Saved& s = saved_[static_cast<std::size_t>(i)];
            glActiveTexture(GL_TEXTURE0 + s.unit);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture));
        }
        glActiveTexture(static_cast<GLenum>(active_));
    }
    ScopedTextures(const ScopedTextures&) = delete;
    ScopedTextures& operator=(const ScopedTextures&) = delete;

    void bind(GLuint unit, GLuint texture) {
        assert(count_ < kMaxBindings && "more texture bindings than ScopedTextures holds");
        if (count_ >= kMaxBindings) return; // release builds: the binding is not made
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        saved_[static_cast<std::size_t>(count_++)] = {unit, previous};
        glBindTexture(GL_TEXTURE_2D, texture);
    }

private:
    struct Saved {
        GLuint unit;
        GLint texture;
    };
    std::array<Saved, kMaxBindings> saved_{};
    int count_ = 0;
    GLint active_ = GL_TEXTURE0;
};

} // namespace fx

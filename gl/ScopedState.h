// Scoped guards that borrow a piece of the host's GL state and give back exactly what was there.
// They restore the saved value, not 0, so they nest; none is copyable or movable.
#pragma once

#include "gl/Gl.h"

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

} // namespace fx

// Full-screen quad geometry.
#include "gl/ScreenQuad.h"

namespace fx {
namespace {

// Six interleaved vertices are uploaded once by create() and drawn by draw() with whatever program
// is bound. Until create() succeeds, draw() does nothing.
const float kVertices[] = {
    // x, y, u, v
    -1.f, -1.f, 0.f, 0.f, 1.f, -1.f, 1.f, 0.f, 1.f,  1.f, 1.f, 1.f,
    -1.f, -1.f, 0.f, 0.f, 1.f, 1.f,  1.f, 1.f, -1.f, 1.f, 0.f, 1.f,
};

} // namespace

bool ScreenQuad::create() {
    release();
    GLint previousVao = 0;
    GLint previousBuffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);

    vao_ = makeVertexArray();
    vbo_ = makeBuffer();
    // If only one of the two names was made, release() drops it, so a failed create() leaves no
    // half-built quad.
    if (!vao_ || !vbo_) {
        release();
        return false;
    }
    glBindVertexArray(vao_.name());
    glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // A vertex is 16 bytes: position at byte 0, texture coordinates at byte 8. The call records
    // the buffer bound at this moment, so vbo_ must be bound first.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));

    glBindVertexArray(static_cast<GLuint>(previousVao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousBuffer));
    return true;
}

void ScreenQuad::release() {
    vao_.reset();
    vbo_.reset();
}

void ScreenQuad::draw() const {
    if (!vao_) return;
    GLint previousVao = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
    glBindVertexArray(vao_.name());
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(static_cast<GLuint>(previousVao));
}

} // namespace fx

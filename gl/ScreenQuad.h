// The full-screen quad: two triangles covering the viewport, positions -1..1 at location 0 and
// texture coordinates 0..1 (v = 0 at the bottom) at location 1.
#pragma once

#include "gl/GlHandles.h"

namespace fx {

class ScreenQuad {
public:
    /// Needs a current context; restores the vertex array and buffer bindings it touches.
    [[nodiscard]] bool create();
    void release();
    bool isPresent() const { return static_cast<bool>(vao_); }
    /// Draws six vertices with the bound program; restores the vertex array binding.
    void draw() const;

private:
    GlVertexArray vao_;
    GlBuffer vbo_;
};

} // namespace fx

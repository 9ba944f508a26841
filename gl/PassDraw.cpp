// Pass drawing helpers.
#include "gl/PassDraw.h"

#include "gl/ScopedState.h"

namespace fx {

// An absent target returns before any GL call; otherwise both guards outlive the draw and then put
// the host's state back.
void drawIntoTarget(const ScreenQuad& quad, const RenderTarget& target) {
    if (!target.isPresent()) return;
    ScopedFramebuffer bound(target.framebufferName());
    ScopedViewport viewport;
    glViewport(0, 0, target.width(), target.height());
    quad.draw();
}

} // namespace fx

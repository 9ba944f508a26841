// Pass drawing helpers.
#include "framework/PassDraw.h"

#include "gl/ScopedState.h"

namespace fx {

void ScopedTextures::bind(GLuint unit, GLuint texture) {
    // Once the save list is full the request is dropped, since a binding without a saved value
    // could not be undone.
    if (count_ >= static_cast<int>(saved_.size())) return;
    // The unit is activated before the query because GL_TEXTURE_BINDING_2D reports on the active
    // unit.
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    saved_[static_cast<std::size_t>(count_++)] = {unit, previous};
    glBindTexture(GL_TEXTURE_2D, texture);
}

ScopedTextures::~ScopedTextures() {
    // Reverse order, so a unit bound twice ends with its first saved value.
    for (int i = count_ - 1; i >= 0; --i) {
        const Saved& s = saved_[static_cast<std::size_t>(i)];
        glActiveTexture(GL_TEXTURE0 + s.unit);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture));
    }
    // Comes last, as the loop above changes the active unit.
    glActiveTexture(static_cast<GLenum>(active_));
}

void drawIntoTarget(const ScreenQuad& quad, const RenderTarget& target) {
    if (!target.isPresent()) return;
    ScopedFramebuffer bound(target.framebufferName());
    // Constructed before glViewport, so it holds the caller's viewport to restore on return.
    ScopedViewport viewport;
    glViewport(0, 0, target.width(), target.height());
    quad.draw();
}

} // namespace fx

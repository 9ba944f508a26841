// Drawing one full-screen pass: textures bound on their units for the draw only, the target's
// framebuffer and viewport for the draw only; everything the host had is put back afterwards.
#pragma once

#include "gl/Gl.h"
#include "gl/RenderTarget.h"
#include "gl/ScopedState.h" // ScopedTextures, which every pass uses with drawIntoTarget
#include "gl/ScreenQuad.h"

namespace fx {

/// Draws the quad with the bound program into `target` at the target's size, restoring the
/// framebuffer bindings and viewport. Skipped when the target is absent.
void drawIntoTarget(const ScreenQuad& quad, const RenderTarget& target);

} // namespace fx

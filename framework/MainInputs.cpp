// The shared-input binder.
#include "framework/MainInputs.h"

namespace fx {

// The bindings last only as long as `tex`, whose destructor puts the old textures back, so the
// caller must keep it alive until after the draw.
void bindSharedInputs(const MainUniformLocations& loc, ScopedTextures& tex,
                      const SharedInputs& in) {
    loc.bind(tex, MainUniform::InputTexture, in.input);
    loc.set(MainUniform::MaxUV, in.maxU, in.maxV);
    loc.set(MainUniform::FieldTexel, in.fieldTexelX, in.fieldTexelY);
    loc.bind(tex, MainUniform::MaskField, in.maskField);
    loc.set(MainUniform::BeatClock, in.beatClock);
    // With motion off, its texture unit is left untouched.
    if (in.motion) loc.bind(tex, MainUniform::MotionField, in.motionField);
    loc.bind(tex, MainUniform::PhysField, in.physField);
}

} // namespace fx

// The shared-input binder.
#include "framework/MainInputs.h"

namespace fx {

void MainUniformLocations::resolve(Program& program) {
    if (program_ == program.name() && program_ != 0) return;
    program_ = program.name();
    for (std::size_t i = 0; i < kMainUniformCount; ++i)
        locations_[i] = program.location(kMainUniforms[i].name);
}

void bindSharedInputs(const MainUniformLocations& loc, ScopedTextures& tex,
                      const SharedInputs& in) {
    glUniform1i(loc[MainUniform::InputTexture], static_cast<GLint>(mainUnit::kInput));
    tex.bind(mainUnit::kInput, in.input);
    glUniform2f(loc[MainUniform::MaxUV], in.maxU, in.maxV);
    glUniform2f(loc[MainUniform::FieldTexel], in.fieldTexelX, in.fieldTexelY);
    glUniform1i(loc[MainUniform::MaskField], static_cast<GLint>(mainUnit::kMask));
    tex.bind(mainUnit::kMask, in.maskField);
    glUniform1f(loc[MainUniform::BeatClock], in.beatClock);
    if (in.motion) {
        glUniform1i(loc[MainUniform::MotionField], static_cast<GLint>(mainUnit::kMotion));
        tex.bind(mainUnit::kMotion, in.motionField);
    }
    glUniform1i(loc[MainUniform::PhysField], static_cast<GLint>(mainUnit::kPhys));
    tex.bind(mainUnit::kPhys, in.physField);
}

} // namespace fx

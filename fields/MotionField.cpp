// Motion and history passes.
#include "fields/MotionField.h"

#include "framework/PassDraw.h"
#include "gl/ScopedState.h"

#include <algorithm>
#include <cmath>

namespace fx {
bool MotionField::compile() { return motion_.compile("fields/motion.frag", kMotionUniforms); }

void MotionField::release() {
    motion_.release();
    history_.release();
    historyFailed_ = false;
}

float MotionField::decayFor(float motionDecay, float simulationStep) {
    const double base = std::clamp(static_cast<double>(motionDecay), 0.0, 0.999);
    return static_cast<float>(std::pow(base, 60.0 * static_cast<double>(simulationStep)));
}

void MotionField::runMotion(const ScreenQuad& quad, FieldTargets& t, GLuint input, float maxU,
                            float maxV, float sens, float decay) {
    ScopedProgram keep;
    motion_.use();
    glUniform1i(motion_.loc(MotionUniform::InputTexture), 0);
    glUniform1i(motion_.loc(MotionUniform::PrevTex), 1);
    glUniform2f(motion_.loc(MotionUniform::MaxUV), maxU, maxV);
    glUniform2f(motion_.loc(MotionUniform::FieldTexel),
                1.0f / static_cast<float>(t.fieldSize.width),
                1.0f / static_cast<float>(t.fieldSize.height));
    glUniform1f(motion_.loc(MotionUniform::Sens), sens);
    glUniform1f(motion_.loc(MotionUniform::Decay), decay);
    glUniform1f(motion_.loc(MotionUniform::Warm), t.motionWarm.warm());
    {
        ScopedTextures tex{{0, input}, {1, t.motionField.read().textureName()}};
        drawIntoTarget(quad, t.motionField.write());
    }
    t.motionField.flip();
    t.motionWarm.countDown();
}

bool MotionField::historyAvailable() {
    if (history_.isValid()) return true;
    if (historyFailed_) return false;
    historyFailed_ = !history_.compile("fields/history.frag", kHistoryUniforms);
    return !historyFailed_;
}

void MotionField::runHistory(const ScreenQuad& quad, FieldTargets& t, float motionSens,
                             float decay) {
    const TargetSize size = t.stabilisationSize;
    ScopedProgram keep;
    history_.use();
    glUniform1i(history_.loc(HistoryUniform::CurTex), 0);
    glUniform1i(history_.loc(HistoryUniform::PrevTex), 1);
    glUniform1i(history_.loc(HistoryUniform::HistTex), 2);
    glUniform2f(history_.loc(HistoryUniform::Texel), 1.0f / static_cast<float>(size.width),
                1.0f / static_cast<float>(size.height));
    glUniform1f(history_.loc(HistoryUniform::Thr), 0.14f - 0.11f * motionSens);
    glUniform1f(history_.loc(HistoryUniform::Decay), decay);
    // Both stabilised frames must hold real pictures before changes count.
    const bool warm = t.historyWarm.counter < 1 && t.inputStabWarm.counter < 1;
    glUniform1f(history_.loc(HistoryUniform::Warm), warm ? 1.0f : 0.0f);
    {
        ScopedTextures tex{{0, t.stabilisedInput.read().textureName()},
                           {1, t.stabilisedInput.write().textureName()},
                           {2, t.revealField.read().textureName()}};
        drawIntoTarget(quad, t.revealField.write());
    }
    t.revealField.flip();
    t.historyWarm.countDown();
}

} // namespace fx

// Motion and history passes.
#include "fields/MotionField.h"

#include "gl/PassDraw.h"
#include "gl/ScopedState.h"

#include <algorithm>
#include <cmath>

namespace fx {
bool MotionField::compile() { return motion_.compile("fields/motion.frag", kMotionUniforms); }

void MotionField::release() {
    motion_.release();
    history_.release();
    historyFailed_ = false;
    field_.release();
    size_ = TargetSize{};
    reveal_.release();
}

bool MotionField::createTargets(TargetSize size) {
    size_ = TargetSize{};
    if (!field_.recreate(size.width, size.height, GL_RGBA16F)) return false;
    field_.targets[0].clear(0, 0, 0, 0);
    field_.targets[1].clear(0, 0, 0, 0);
    size_ = size;
    motionWarm_.restart();
    return true;
}

bool MotionField::ensureReveal(TargetSize size) {
    if (!reveal_.targets[0].isPresent()) {
        // The first history pass decays the previous trail into the new one: it must start at
        // no motion, not at whatever the new textures' memory held.
        if (reveal_.recreate(size.width, size.height, GL_RGBA8)) {
            reveal_.targets[0].clear(0, 0, 0, 0);
            reveal_.targets[1].clear(0, 0, 0, 0);
            historyWarm_.restart();
        }
    }
    return reveal_.isPresent();
}

void MotionField::dropReveal() {
    reveal_.release();
    historyWarm_.restart();
}

float MotionField::decayFor(float motionDecay, float simulationStep) {
    const double base = std::clamp(static_cast<double>(motionDecay), 0.0, 0.999);
    return static_cast<float>(std::pow(base, 60.0 * static_cast<double>(simulationStep)));
}

void MotionField::runMotion(const ScreenQuad& quad, GLuint input, float maxU, float maxV,
                            float sens, float decay) {
    ScopedProgram keep;
    motion_.use();
    glUniform1i(motion_.loc(MotionUniform::InputTexture), 0);
    glUniform1i(motion_.loc(MotionUniform::PrevTex), 1);
    glUniform2f(motion_.loc(MotionUniform::MaxUV), maxU, maxV);
    glUniform2f(motion_.loc(MotionUniform::FieldTexel), 1.0f / static_cast<float>(size_.width),
                1.0f / static_cast<float>(size_.height));
    glUniform1f(motion_.loc(MotionUniform::Sens), sens);
    glUniform1f(motion_.loc(MotionUniform::Decay), decay);
    glUniform1f(motion_.loc(MotionUniform::Warm), motionWarm_.warm());
    {
        ScopedTextures tex{{0, input}, {1, field_.read().textureName()}};
        drawIntoTarget(quad, field_.write());
    }
    field_.flip();
    motionWarm_.countDown();
}

bool MotionField::historyAvailable() {
    if (history_.isValid()) return true;
    if (historyFailed_) return false;
    historyFailed_ = !history_.compile("fields/history.frag", kHistoryUniforms);
    return !historyFailed_;
}

void MotionField::runHistory(const ScreenQuad& quad, const InputStabilisation& stabilised,
                             float motionSens, float decay) {
    const TargetSize size = stabilised.size();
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
    const bool warm = historyWarm_.isWarm() && stabilised.isWarm();
    glUniform1f(history_.loc(HistoryUniform::Warm), warm ? 1.0f : 0.0f);
    {
        ScopedTextures tex{{0, stabilised.newest()},
                           {1, stabilised.previous()},
                           {2, reveal_.read().textureName()}};
        drawIntoTarget(quad, reveal_.write());
    }
    reveal_.flip();
    historyWarm_.countDown();
}

} // namespace fx

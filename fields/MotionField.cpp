// The motion field's targets and the history pass.
#include "fields/MotionField.h"

#include "gl/FieldPassTimes.h"
#include "gl/PassDraw.h"
#include "gl/ScopedState.h"

#include <algorithm>
#include <cmath>

namespace fx {
// Holds two separate motion histories, each a pair of textures with its own warm-up. The
// motionField pair is drawn elsewhere: nextDraw hands its textures to MaskField, and drawn flips
// it afterwards. The reveal pair is drawn here by runHistory, which needs historyAvailable and
// ensureReveal to have returned true and the stabilised input to have been updated first.
void MotionField::release() {
    history_.release();
    historyCompile_.reset();
    field_.release();
    size_ = TargetSize{};
    reveal_.release();
}

bool MotionField::createTargets(TargetSize size) {
    size_ = TargetSize{};
    if (!field_.recreate(size.width, size.height, GL_RGBA16F)) return false;
    // Both halves start at zero, so the first pass finds no motion whichever half it reads.
    field_.targets[0].clear(0, 0, 0, 0);
    field_.targets[1].clear(0, 0, 0, 0);
    size_ = size;
    motionWarm_.restart();
    return true;
}

bool MotionField::ensureReveal(TargetSize size) {
    // The size matters only when the pair is missing. An existing pair is kept as it is, so
    // dropReveal must come first when the size changes.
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
    // Capped below 1 so that a trail fades over any positive step.
    const double base = std::clamp(static_cast<double>(motionDecay), 0.0, 0.999);
    // Scales the per-frame factor to a 60 Hz step so that fading follows time, not frame rate: 0.9
    // stays 0.9 at 1/60 s and becomes 0.81 at 1/30 s. A step of 0 gives 1, so nothing fades.
    return static_cast<float>(std::pow(base, 60.0 * static_cast<double>(simulationStep)));
}

bool MotionField::historyAvailable() {
    return historyCompile_.ensure(history_.isValid(), [this] {
        return history_.compile("fields/history.frag", kHistoryUniforms);
    });
}

void MotionField::runHistory(const ScreenQuad& quad, const InputStabilisation& stabilised,
                             float motionSens, float decay) {
    const TargetSize size = stabilised.size();
    passTimes::openPass(passTimes::FieldPass::History);
    ScopedProgram keep;
    history_.use();
    history_.set(HistoryUniform::Texel, 1.0f / static_cast<float>(size.width),
                 1.0f / static_cast<float>(size.height));
    // Higher sensitivity lowers the threshold: 0 gives 0.14, 0.5 gives 0.085 and 1 gives 0.03.
    history_.set(HistoryUniform::Thr, 0.14f - 0.11f * motionSens);
    history_.set(HistoryUniform::Decay, decay);
    // Both stabilised frames must hold real pictures before changes count.
    const bool warm = historyWarm_.isWarm() && stabilised.isWarm();
    history_.set(HistoryUniform::Warm, warm ? 1.0f : 0.0f);
    {
        ScopedTextures tex;
        history_.bind(tex, HistoryUniform::CurTex, stabilised.newest());
        history_.bind(tex, HistoryUniform::PrevTex, stabilised.previous());
        history_.bind(tex, HistoryUniform::HistTex, reveal_.read().textureName());
        drawIntoTarget(quad, reveal_.write());
    }
    reveal_.flip();
    // Counted down only after warm was read above, so this pass still counts as one of the frames
    // without history.
    historyWarm_.countDown();
}

} // namespace fx

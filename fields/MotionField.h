// What moves: the motion field (luma changes at field resolution with a fading, spreading trail)
// and the reveal field (a full-detail motion history of the stabilised input).
#pragma once

#include "fields/InputStabilisation.h"
#include "fields/MaskField.h"
#include "gl/CompileOnce.h"
#include "gl/PassProgram.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/TargetSizes.h"
#include "gl/WarmUp.h"

#include <cstddef>
#include <iterator>

namespace fx {

/// Uniforms of the history pass (fields/history.frag).
enum class HistoryUniform { CurTex, PrevTex, HistTex, Texel, Thr, Decay, Warm };
inline constexpr UniformSpec kHistoryUniforms[] = {
    {"curTex", GL_SAMPLER_2D}, {"prevTex", GL_SAMPLER_2D}, {"histTex", GL_SAMPLER_2D},
    {"texel", GL_FLOAT_VEC2},  {"thr", GL_FLOAT},          {"decay", GL_FLOAT},
    {"warm", GL_FLOAT},
};
static_assert(std::size(kHistoryUniforms) == static_cast<std::size_t>(HistoryUniform::Warm) + 1);

class MotionField {
public:
    /// Releases the history program and both pairs; also clears its failure latch. The motion
    /// field is drawn by the mask pass (MaskField), which compiles its program; the history
    /// program is compiled on first need.
    void release();

    /// Per-frame persistence from Motion_Decay at the given simulation step.
    static float decayFor(float motionDecay, float simulationStep);

    /// Makes the motionField pair at `size` (GL_RGBA16F), cleared, and restarts its warm-up.
    /// False when a creation failed.
    [[nodiscard]] bool createTargets(TargetSize size);
    /// What the mask pass needs to draw the motion field into motionField [1 - index].
    MotionTargets nextDraw(float sens, float decay) const {
        return {field_.read().textureName(), field_.write().textureName(), sens, decay,
                motionWarm_.warm()};
    }
    /// After the mask pass drew the motion field: flips motionField, counts its warm-up down.
    void drawn() {
        field_.flip();
        motionWarm_.countDown();
    }

    /// Compiles the history program unless it failed before; true when it is available.
    bool historyAvailable();
    /// Makes the reveal pair at `size` (GL_RGBA8) unless it exists; true when it is present.
    bool ensureReveal(TargetSize size);
    /// Drops the reveal pair (its history no longer matches the stabilised input).
    void dropReveal();
    /// The history pass gets two frames without history again.
    void restartHistory() { historyWarm_.restart(); }
    /// History pass from the two newest stabilised inputs into revealField; flips it.
    void runHistory(const ScreenQuad& quad, const InputStabilisation& stabilised, float motionSens,
                    float decay);

    /// The newest motion field; 0 without one.
    GLuint field() const { return field_.read().textureName(); }
    /// The newest reveal field; 0 without one, which reads as no motion anywhere.
    GLuint reveal() const { return reveal_.read().textureName(); }

private:
    PassProgram<HistoryUniform> history_;
    CompileOnce historyCompile_;
    PingPong field_;
    TargetSize size_;
    WarmUp motionWarm_;
    PingPong reveal_;
    WarmUp historyWarm_{2};
};

} // namespace fx

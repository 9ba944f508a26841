// What moves: the motion field (luma changes at field resolution with a fading, spreading trail)
// and the reveal field (a full-detail motion history of the stabilised input).
#pragma once

#include "framework/FieldTargets.h"
#include "framework/PassProgram.h"
#include "gl/ScreenQuad.h"

#include <cstddef>
#include <iterator>

namespace fx {

/// Uniforms of the motion pass (fields/motion.frag).
enum class MotionUniform { InputTexture, PrevTex, MaxUV, FieldTexel, Sens, Decay, Warm };
inline constexpr UniformSpec kMotionUniforms[] = {
    {"inputTexture", GL_SAMPLER_2D},
    {"prevTex", GL_SAMPLER_2D},
    {"maxUV", GL_FLOAT_VEC2},
    {"fieldTexel", GL_FLOAT_VEC2},
    {"sens", GL_FLOAT},
    {"decay", GL_FLOAT},
    {"warm", GL_FLOAT},
};
static_assert(std::size(kMotionUniforms) == static_cast<std::size_t>(MotionUniform::Warm) + 1);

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
    /// The motion program; the history program is compiled on first need.
    [[nodiscard]] bool compile();
    void release(); ///< also clears the history program's failure latch

    /// Per-frame persistence from Motion_Decay at the given simulation step.
    static float decayFor(float motionDecay, float simulationStep);

    /// Motion pass into motionField; flips it.
    void runMotion(const ScreenQuad& quad, FieldTargets& t, GLuint input, float maxU, float maxV,
                   float sens, float decay);

    /// Compiles the history program unless it failed before; true when it is available.
    bool historyAvailable();
    /// History pass from the two newest stabilised inputs into revealField; flips it.
    void runHistory(const ScreenQuad& quad, FieldTargets& t, float motionSens, float decay);

private:
    PassProgram motion_;
    PassProgram history_;
    bool historyFailed_ = false;
};

} // namespace fx

// What moves: the motion field (luma changes at field resolution with a fading, spreading trail)
// and the reveal field (a full-detail motion history of the stabilised input).
#pragma once

#include "framework/FieldTargets.h"
#include "framework/PassProgram.h"
#include "gl/ScreenQuad.h"

namespace fx {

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

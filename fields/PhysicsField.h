// The subject's optical-flow velocity and an underdamped spring driven by it, in two stages of
// one program, plus the once-per-frame low-pass of the displacement for large outputs.
#pragma once

#include "framework/FieldTargets.h"
#include "framework/PassProgram.h"
#include "gl/ScreenQuad.h"

namespace fx {

class PhysicsField {
public:
    /// The physics program, and the pre-filter program when `inertiaPreFilter` is on.
    [[nodiscard]] bool compile(bool inertiaPreFilter);
    void release();

    /// Both stages from the newest maskField; flips the shared physics index.
    void run(const ScreenQuad& quad, FieldTargets& t, float dt, float inertia);
    /// Nine-tap low-pass of the newest displacement into inertiaField; `aspYX` = H / W.
    void runPreFilter(const ScreenQuad& quad, FieldTargets& t, float aspYX);

private:
    PassProgram physics_;
    PassProgram preFilter_;
};

} // namespace fx

// Every offscreen target one effect instance owns, with the recorded sizes and the warm-up
// counters of the temporal passes. A warm-up counter is set to 2 when its targets are made, so
// each temporal pass gets two frames without history.
#pragma once

#include "framework/RenderTarget.h"
#include "framework/SharedTargets.h"
#include "framework/TargetSizes.h"

#include <array>

namespace fx {

struct WarmUp {
    int counter = 0;
    /// The `warm` uniform: 1 once the pass has valid history.
    float warm() const { return counter < 1 ? 1.0f : 0.0f; }
    void countDown() {
        if (counter > 0) --counter;
    }
    void restart() { counter = 2; }
};

struct FieldTargets {
    // Analysis fields, GL_RGBA16F at field resolution.
    RenderTarget maskWork;
    RenderTarget blurScratch;
    PingPong maskField;
    PingPong motionField;
    PingPong physField; ///< shares its index with physVelocity
    PingPong physVelocity;
    RenderTarget inertiaField;
    TargetSize fieldSize; ///< 0 × 0 until the whole set exists

    // Whole-picture targets.
    PingPong stabilisedInput; ///< GL_RGBA8 at the stabilisation size
    TargetSize stabilisationSize;
    PingPong revealField; ///< GL_RGBA8 at the stabilisation size
    std::array<RenderTarget, 4> echoFrames;
    TargetSize echoSize;
    RenderTarget preTarget;
    TargetSize preSize;
    PingPong stateTex;
    TargetSize stateSize;
    SharedTarget* scaledSlot = nullptr;
    TargetSize scaledSize;

    WarmUp maskWarm{2};
    WarmUp motionWarm{0};
    WarmUp physicsWarm{0};
    WarmUp inputStabWarm{2};
    WarmUp historyWarm{2};

    /// Makes the analysis-field set at w × h when its size changed or a piece is missing.
    /// `motion` and `inertia` add the motion pair and the inertia field. Returns false when a
    /// creation failed; the set is then made again at the next call. `recreated` is set when
    /// the set was made anew (the caller resets the simulation step's clock).
    [[nodiscard]] bool ensureAnalysisFields(int w, int h, bool motion, bool inertia,
                                            bool* recreated);

    /// Releases every target and the shared slot and zeroes the recorded sizes.
    void releaseAll();
};

} // namespace fx

// The per-instance clocks: frame counter, shader time and delta, the bar clock built from the
// host's beat information, and the simulation step that drives physics, smoothing and debris.
#pragma once

#include <cstdint>

namespace fx {

struct FrameClock {
    // Host inputs, stored when they arrive and read at the next frame.
    double hostTime = 0.0; ///< seconds
    float bpm = 120.0f;
    float barPhase = 0.0f; ///< 0..1 as sent

    std::int32_t frame = 0;
    float time = 0.0f;      ///< seconds
    float deltaTime = 0.0f; ///< seconds
    float lastTime = 0.0f;
    std::int64_t startStamp = 0; ///< system clock, nanoseconds, taken at construction

    float barsElapsed = 0.0f;
    float previousBarPhase = 0.0f;
    float beatClock = 0.0f; ///< bars elapsed + bar phase

    float simulationStep = 1.0f / 60.0f; ///< seconds, 1/240 .. 1/15
    double previousHostTime = -1.0;      ///< -1: none

    /// Start of every processed frame. `hostClock` follows the host's time (mod 4096) instead of
    /// the system clock; `nowNs` is the system clock in nanoseconds.
    void advanceFrame(bool hostClock, std::int64_t nowNs);
    /// Once per frame, before the first pass that reads beatClock.
    void advanceBarClock();
    /// Once per rendered frame, before the physics pass.
    void advanceSimulationStep();
};

/// On when FX_DEMO_CLOCK exists in the environment (any value); read once per process.
bool hostClockSwitch();
/// On when FX_DEBRIS_HOST_CLOCK exists in the environment (any value); read once per process.
/// The debris seed's frame count and particle clock then follow the host's time and frame step
/// instead of counting the instance's own frames.
bool debrisHostClockSwitch();
/// FX_DEBRIS_LOOP_SECONDS, the length of a loop the host plays, in seconds; 0 when it is absent
/// or not a finite positive number. Read on every call: a host learns the length of a video's
/// loop only once it has played it through. With the debris host clock, the debris then follows
/// the position in the loop, so the loop's end leads into its start as any frame into the next.
double debrisLoopSeconds();

} // namespace fx

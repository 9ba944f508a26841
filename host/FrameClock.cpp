// Clock rules. Host-supplied times may be NaN or infinite; the simulation step, which the
// physics and smoothing carry from frame to frame, never turns NaN.
#include "host/FrameClock.h"

#include "platform/platform.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace fx {

void FrameClock::advanceFrame(bool hostClock, std::int64_t nowNs) {
    frame = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) + 1u); // wraps, never UB
    if (hostClock) {
        const float t = static_cast<float>(std::fmod(hostTime, 4096.0));
        if (!std::isfinite(t)) {
            // A NaN or infinite host time holds the last finite time: shaders never see NaN.
            deltaTime = 0.0f;
            time = lastTime;
            return;
        }
        const float d = t - lastTime;
        // A time that stands still or jumps back gives 0.
        deltaTime = d > 0.25f ? 0.25f : (d > 0.0f ? d : 0.0f);
        time = t;
        lastTime = t;
    } else {
        const float t = static_cast<float>(nowNs - startStamp) / 1000000.0f / 1000.0f;
        deltaTime = t - lastTime;
        time = t;
        lastTime = t;
    }
}

void FrameClock::advanceBarClock() {
    if (barPhase < previousBarPhase - 0.5f) barsElapsed += 1.0f;
    previousBarPhase = barPhase;
    beatClock = barsElapsed + barPhase;
}

void FrameClock::advanceSimulationStep() {
    const double h = hostTime;
    if (!std::isfinite(h)) {
        // No usable host time: treat it as "none" so the step neither turns NaN nor sticks.
        simulationStep = 1.0f / 60.0f;
        previousHostTime = -1.0;
        return;
    }
    if (previousHostTime < 0.0 || previousHostTime >= h) {
        simulationStep = 1.0f / 60.0f;
    } else {
        const double d = h - previousHostTime;
        simulationStep = d < 1.0 / 240.0  ? 1.0f / 240.0f
                         : d > 1.0 / 15.0 ? 1.0f / 15.0f
                                          : static_cast<float>(d);
    }
    previousHostTime = h;
}

bool hostClockSwitch() {
    static const bool on = [] {
        bool found = false;
        platform::environmentVariable("FX_DEMO_CLOCK", &found);
        return found;
    }();
    return on;
}

bool debrisHostClockSwitch() {
    static const bool on = [] {
        bool found = false;
        platform::environmentVariable("FX_DEBRIS_HOST_CLOCK", &found);
        return found;
    }();
    return on;
}

double debrisLoopSeconds() {
    bool found = false;
    const std::string text = platform::environmentVariable("FX_DEBRIS_LOOP_SECONDS", &found);
    if (!found || text.empty()) return 0.0;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0' || !std::isfinite(seconds) || seconds <= 0.0) return 0.0;
    return seconds;
}

} // namespace fx

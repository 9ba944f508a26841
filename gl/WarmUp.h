// The warm-up counter of a temporal pass: set to 2 when the pass's targets are made, so the
// pass gets two frames without history before it blends with what it drew before.
#pragma once

namespace fx {

struct WarmUp {
    int counter = 0;
    /// The `warm` uniform: 1 once the pass has valid history.
    float warm() const { return counter < 1 ? 1.0f : 0.0f; }
    bool isWarm() const { return counter < 1; }
    void countDown() {
        if (counter > 0) --counter;
    }
    void restart() { counter = 2; }
};

} // namespace fx

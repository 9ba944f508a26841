// The performance log: per instance, the CPU time of every frame call and the GPU time of its
// frame (a ring of four timestamp-query pairs, read back without waiting), one line every 5 s
// appended to "perf.log" in the diagnostics folder. Off unless FX_PERF is set or a "perf_on"
// marker exists in one of the diagnostics folders; both are looked at again every 3 s.
#pragma once

#include "gl/Gl.h"

#include <string>

namespace fx {

class PerfLog {
public:
    /// At the start of a frame call, after the host viewport was read. Needs the host's context.
    void frameStart();
    /// At the very end of a rendered frame: `width` × `height` is the host viewport, `scale` the
    /// render scale.
    void frameEnd(int width, int height, float scale);
    /// GL de-initialisation: deletes the timestamp queries (the instance's context is current).
    void releaseQueries();

    bool enabled() const { return enabled_; }

private:
    void resetWindow(double now);
    void collectResults();
    void writeLine(double now, int width, int height, float scale);

    static constexpr int kRing = 4;
    bool enabled_ = false;
    bool queriesMade_ = false;
    GLuint queries_[kRing][2] = {}; ///< start and end timestamp of each ring slot
    bool pending_[kRing] = {};
    int ring_ = 0;
    double nextCheck_ = 0.0; ///< seconds of the diagnostics clock
    double nextReport_ = 0.0;
    double windowStart_ = 0.0;
    double frameStart_ = 0.0;
    double cpuSum_ = 0.0, cpuMax_ = 0.0; ///< milliseconds
    double gpuSum_ = 0.0, gpuMax_ = 0.0; ///< milliseconds
    int frames_ = 0;
    int gpuSamples_ = 0;
    std::string folder_; ///< where the next line goes; empty: the current directory
};

/// Replaces the monotonic clock (seconds) the performance log reads; null restores it. For tests
/// that step time instead of waiting.
void setDiagnosticsClock(double (*now)());

} // namespace fx

// The renderer's host clock: time and beat information as a function of the frame number only,
// so every run of the same command hands the plugin the same values.
#pragma once

#include <cmath>
#include <cstdint>

namespace fx::render {

class HostClock {
public:
    HostClock(double fps, double bpm) : fps_(fps), bpm_(bpm) {}

    /// Seconds at rendered frame `frame` (warm-up frames included, counting from 0).
    double hostTime(std::uint64_t frame) const { return static_cast<double>(frame) / fps_; }

    /// Position in the bar (0 … 1) at that time, four beats a bar.
    float barPhase(std::uint64_t frame) const { return barPhaseAt(hostTime(frame), bpm_); }

    /// Position in the bar (0 … 1) at `seconds` and `bpm`, four beats a bar.
    static float barPhaseAt(double seconds, double bpm) {
        const double bars = seconds * bpm / 60.0 / kBeatsPerBar;
        return static_cast<float>(bars - std::floor(bars));
    }

    float bpm() const { return static_cast<float>(bpm_); }
    double fps() const { return fps_; }

    static constexpr double kBeatsPerBar = 4.0;

private:
    double fps_;
    double bpm_;
};

} // namespace fx::render

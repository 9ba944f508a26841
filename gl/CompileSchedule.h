// When to compile the variants of a program that leave out what the frame's settings never
// reach. A general program draws until a variant is ready; the schedule decides which variant
// to compile next, one at a time, and never tries a failed one again.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fx {

/// When variants are compiled; from the environment variable FX_MAIN_VARIANTS: "off" never,
/// "now" as soon as a frame needs one (waiting for it: for offline renderers and benchmarks),
/// anything else or unset: once the frame's settings have settled.
enum class SpecialisationMode { Off, WhenSettled, AtOnce };

inline SpecialisationMode specialisationModeFromEnvironment() {
    const char* v = std::getenv("FX_MAIN_VARIANTS");
    if (v == nullptr) return SpecialisationMode::WhenSettled;
    if (std::strcmp(v, "off") == 0) return SpecialisationMode::Off;
    if (std::strcmp(v, "now") == 0) return SpecialisationMode::AtOnce;
    return SpecialisationMode::WhenSettled;
}

/// The bookkeeping of which of `N` variants to compile when, without GL: one compile at a time,
/// a variant only after it has been wanted for kSettleFrames frames in a row (at once in AtOnce
/// mode), and a failed one never again.
template <int N> class CompileSchedule {
public:
    static constexpr int kSettleFrames = 30;
    enum class State : std::uint8_t { Unknown, Compiling, Ready, Failed };

    /// Called once per frame with the variant the frame wants; returns the variant whose compile
    /// should start now, or -1.
    int frame(int wanted, bool atOnce) {
        if (wanted < 0 || wanted >= N) return -1;
        if (wanted != wanted_) {
            wanted_ = wanted;
            settled_ = 1;
        } else if (settled_ < INT_MAX) {
            ++settled_;
        }
        State& s = states_[static_cast<std::size_t>(wanted)];
        if (s != State::Unknown || compiling_ >= 0) return -1;
        if (!atOnce && settled_ < kSettleFrames) return -1;
        s = State::Compiling;
        compiling_ = wanted;
        return wanted;
    }
    /// The compile of `index` has ended.
    void finished(int index, bool ok) {
        if (index < 0 || index >= N) return;
        states_[static_cast<std::size_t>(index)] = ok ? State::Ready : State::Failed;
        if (compiling_ == index) compiling_ = -1;
    }
    /// The variant whose compile is under way, or -1.
    int compiling() const { return compiling_; }
    State state(int index) const {
        if (index < 0 || index >= N) return State::Failed;
        return states_[static_cast<std::size_t>(index)];
    }
    void reset() { *this = CompileSchedule(); }

private:
    std::array<State, static_cast<std::size_t>(N)> states_{};
    int wanted_ = -1;
    int settled_ = 0;
    int compiling_ = -1;
};

} // namespace fx

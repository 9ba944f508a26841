// Main programs specialised for the features a frame uses. The general main program, compiled
// at GL initialisation, holds every finishing stage and decides per pixel; a specialised one
// leaves out what the frame's settings never reach and draws the same pixels for less. Frames
// draw with the general program until the specialised one is ready, so a compile never holds
// a frame up where the GL compiles in parallel, and elsewhere it happens once, after the
// settings have settled.
#pragma once

#include "framework/ShaderAssembly.h"
#include "gl/Program.h"

#include <array>
#include <cstdint>
#include <string>

namespace fx {

/// When specialised programs are compiled; from the environment variable FX_MAIN_VARIANTS:
/// "off" never, "now" as soon as a frame needs one (waiting for it: for offline renderers and
/// benchmarks), anything else or unset: once the frame's features have settled.
enum class SpecialisationMode { Off, WhenSettled, AtOnce };
SpecialisationMode specialisationModeFromEnvironment();

/// The bookkeeping of which feature set to compile when, without GL: one compile at a time, a
/// feature set only after it has been wanted for kSettleFrames frames in a row (at once in
/// AtOnce mode), and a failed one never again.
class SpecialisationSchedule {
public:
    static constexpr int kSettleFrames = 30;
    enum class State : std::uint8_t { Unknown, Compiling, Ready, Failed };

    /// Called once per frame with the frame's feature set; returns the set whose compile should
    /// start now, or -1.
    int frame(int wanted, bool atOnce);
    /// The compile of `index` has ended.
    void finished(int index, bool ok);
    /// The set whose compile is under way, or -1.
    int compiling() const { return compiling_; }
    State state(int index) const;
    void reset();

private:
    std::array<State, MainFeatures::kCount> states_{};
    int wanted_ = -1;
    int settled_ = 0;
    int compiling_ = -1;
};

class MainVariants {
public:
    /// Sets what the programs are made of; called at GL initialisation.
    void configure(SpecialisationMode mode, std::string vertexSource, std::string prelude,
                   std::string effectSource, const FrameworkSwitches& switches);
    /// The program to draw this frame with, or null for the general program. Advances the
    /// compile under way and starts the next one when the schedule says so.
    Program* programFor(const MainFeatures& features);
    /// Releases every specialised program (GL de-initialisation).
    void release();

private:
    void start(int index, const MainFeatures& features);
    void settle(int index, Program::CompileState state);

    SpecialisationMode mode_ = SpecialisationMode::Off;
    std::string vertex_;
    std::string prelude_;
    std::string effect_;
    FrameworkSwitches switches_;
    SpecialisationSchedule schedule_;
    std::array<Program, MainFeatures::kCount> programs_;
};

} // namespace fx

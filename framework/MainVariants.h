// Main programs specialised for the features a frame uses. The general main program, compiled
// at GL initialisation, holds every finishing stage and decides per pixel; a specialised one
// leaves out what the frame's settings never reach and draws the same pixels for less. Frames
// draw with the general program until the specialised one is ready, so a compile never holds
// a frame up where the GL compiles in parallel, and elsewhere it happens once, after the
// settings have settled.
#pragma once

#include "framework/ShaderAssembly.h"
#include "gl/CompileSchedule.h"
#include "gl/Program.h"

#include <array>
#include <string>

namespace fx {

/// The schedule of the main program's feature sets.
using SpecialisationSchedule = CompileSchedule<MainFeatures::kCount>;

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

// Specialised main programs: the schedule and the compiles.
#include "framework/MainVariants.h"

#include <thread>

namespace fx {

void MainVariants::configure(SpecialisationMode mode, std::string vertexSource, std::string prelude,
                             std::string effectSource, const FrameworkSwitches& switches) {
    release();
    mode_ = mode;
    vertex_ = std::move(vertexSource);
    prelude_ = std::move(prelude);
    effect_ = std::move(effectSource);
    switches_ = switches;
}

Program* MainVariants::programFor(const MainFeatures& features) {
    if (mode_ == SpecialisationMode::Off) return nullptr;
    const int busy = schedule_.compiling();
    if (busy >= 0) settle(busy, programs_[static_cast<std::size_t>(busy)].pollCompile());

    const int index = features.index();
    const int next = schedule_.frame(index, mode_ == SpecialisationMode::AtOnce);
    if (next >= 0) start(next, features);
    return schedule_.state(index) == SpecialisationSchedule::State::Ready
               ? &programs_[static_cast<std::size_t>(index)]
               : nullptr;
}

void MainVariants::start(int index, const MainFeatures& features) {
    Program& program = programs_[static_cast<std::size_t>(index)];
    Program::CompileState state = program.startCompile(
        vertex_, prelude_ + assembleSpecialisedSource(effect_, switches_, features));
    // An offline renderer would rather wait for the program than draw the general one.
    while (mode_ == SpecialisationMode::AtOnce && state == Program::CompileState::Pending) {
        std::this_thread::yield();
        state = program.pollCompile();
    }
    settle(index, state);
}

void MainVariants::settle(int index, Program::CompileState state) {
    if (state == Program::CompileState::Pending) return;
    const bool ok = state == Program::CompileState::Ready;
    // A failed compile leaves the general program in use for this feature set, silently.
    if (!ok) programs_[static_cast<std::size_t>(index)].release();
    schedule_.finished(index, ok);
}

void MainVariants::release() {
    for (Program& p : programs_)
        p.release();
    schedule_.reset();
}

} // namespace fx

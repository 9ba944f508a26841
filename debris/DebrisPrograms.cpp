// Building the debris programs and resolving their uniforms.
#include "debris/DebrisPrograms.h"

#include "gl/EmbeddedShaders.h"

#include <thread>

namespace fx {

// GLSL wants the version line first, so the text is cut after its first newline and the rest goes
// in between. A file with no newline gives an empty string, as a missing one does.
std::string debrisRenderStage(const DebrisShaderPaths& paths, const char* path, int shape) {
    const std::string text = shaderText(path);
    const std::string reach = shaderText(paths.reach);
    const std::size_t versionEnd = text.find('\n');
    if (text.empty() || reach.empty() || versionEnd == std::string::npos) return std::string();
    std::string defines = paths.renderDefines;
    // Shape 3 adds "#define FX_DEBRIS_SHAPE 3"; the default of -1 adds nothing. The defines and
    // the reach are joined as they are, so each must end in a newline of its own.
    if (shape >= 0) defines += "#define FX_DEBRIS_SHAPE " + std::to_string(shape) + "\n";
    // The #line directive keeps line numbers in compile messages those of the file itself, despite
    // the inserted text.
    return text.substr(0, versionEnd + 1) + defines + reach + "#line 2\n" +
           text.substr(versionEnd + 1);
}

const PassProgram<RenderUniform>* DebrisShapePrograms::programFor(int shape,
                                                                  const DebrisShaderPaths& paths) {
    if (mode_ == SpecialisationMode::Off || shape < 0 || shape >= kDebrisShapeVariants)
        return nullptr;
    const int busy = schedule_.compiling();
    // Polled before the schedule is asked for the next compile, so one that has just ended is
    // already recorded there.
    if (busy >= 0) settle(busy, programs_[static_cast<std::size_t>(busy)].pollCompile());

    const int next = schedule_.frame(shape, mode_ == SpecialisationMode::AtOnce);
    if (next >= 0) {
        PassProgram<RenderUniform>& program = programs_[static_cast<std::size_t>(next)];
        Program::CompileState state =
            program.startCompile(debrisRenderStage(paths, paths.renderVertex, next),
                                 debrisRenderStage(paths, paths.render, next), kRenderUniforms);
        // An offline renderer would rather wait for the program than draw the general one.
        while (mode_ == SpecialisationMode::AtOnce && state == Program::CompileState::Pending) {
            // Only AtOnce waits here; otherwise a pending compile is left for the poll at the top
            // of a later call.
            std::this_thread::yield();
            state = program.pollCompile();
        }
        settle(next, state);
    }
    // Looks up the frame's shape, not `next`, after settling, so a program finished in this call
    // is drawn with at once.
    return schedule_.state(shape) == CompileSchedule<kDebrisShapeVariants>::State::Ready
               ? &programs_[static_cast<std::size_t>(shape)]
               : nullptr;
}

void DebrisShapePrograms::settle(int shape, Program::CompileState state) {
    if (state == Program::CompileState::Pending) return;
    const bool ok = state == Program::CompileState::Ready;
    // A failed compile leaves the general program in use for this shape, silently.
    if (!ok) programs_[static_cast<std::size_t>(shape)].release();
    schedule_.finished(shape, ok);
}

void DebrisShapePrograms::release() {
    for (PassProgram<RenderUniform>& p : programs_)
        p.release();
    // Reset along with the programs, so no shape stays Ready without one; the mode is kept.
    schedule_.reset();
}

bool DebrisPrograms::build(const DebrisShaderPaths& paths) {
    // The chain stops at the first failure, and the release below then frees whatever was built
    // before it.
    if (simulation.compile(paths.simulation, kSimulationUniforms) &&
        render.compileSources(debrisRenderStage(paths, paths.renderVertex),
                              debrisRenderStage(paths, paths.render), kRenderUniforms) &&
        atlas.compile(paths.atlas, kAtlasUniforms) && copy.compile(paths.copy, kCopyUniforms) &&
        reach.compileSources(fullScreenVertexStage(), debrisRenderStage(paths, paths.reachPass),
                             kReachUniforms)) {
        shapes.configure(specialisationModeFromEnvironment());
        return true;
    }
    release();
    return false;
}

void DebrisPrograms::release() {
    simulation.release();
    atlas.release();
    render.release();
    copy.release();
    reach.release();
    shapes.release();
}

} // namespace fx

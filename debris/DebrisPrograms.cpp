// Building the debris programs and resolving their uniforms.
#include "debris/DebrisPrograms.h"

#include "gl/EmbeddedShaders.h"

#include <thread>

namespace fx {

std::string debrisRenderStage(const DebrisShaderPaths& paths, const char* path, int shape) {
    const std::string text = shaderText(path);
    const std::string reach = shaderText(paths.reach);
    const std::size_t versionEnd = text.find('\n');
    if (text.empty() || reach.empty() || versionEnd == std::string::npos) return std::string();
    std::string defines = paths.renderDefines;
    if (shape >= 0) defines += "#define FX_DEBRIS_SHAPE " + std::to_string(shape) + "\n";
    return text.substr(0, versionEnd + 1) + defines + reach + "#line 2\n" +
           text.substr(versionEnd + 1);
}

template <typename U>
bool DebrisProgram<U>::compile(const char* vertexPath, const char* fragmentPath,
                               const std::array<const char*, kCount>& names) {
    return compileSources(shaderText(vertexPath), shaderText(fragmentPath), names);
}

template <typename U>
bool DebrisProgram<U>::compileSources(const std::string& vertex, const std::string& fragment,
                                      const std::array<const char*, kCount>& names) {
    locations_.fill(-1);
    if (!program_.compile(vertex, fragment)) return false;
    for (std::size_t i = 0; i < kCount; ++i)
        locations_[i] = program_.location(names[i]);
    return true;
}

template <typename U>
Program::CompileState DebrisProgram<U>::startCompile(const std::string& vertex,
                                                     const std::string& fragment,
                                                     const std::array<const char*, kCount>& names) {
    locations_.fill(-1);
    return resolved(program_.startCompile(vertex, fragment), names);
}

template <typename U>
Program::CompileState DebrisProgram<U>::pollCompile(const std::array<const char*, kCount>& names) {
    return resolved(program_.pollCompile(), names);
}

template <typename U>
Program::CompileState DebrisProgram<U>::resolved(Program::CompileState state,
                                                 const std::array<const char*, kCount>& names) {
    if (state == Program::CompileState::Ready)
        for (std::size_t i = 0; i < kCount; ++i)
            locations_[i] = program_.location(names[i]);
    return state;
}

template <typename U> void DebrisProgram<U>::release() {
    program_.release();
    locations_.fill(-1);
}

template class DebrisProgram<SimulationUniform>;
template class DebrisProgram<AtlasUniform>;
template class DebrisProgram<RenderUniform>;
template class DebrisProgram<CopyUniform>;
template class DebrisProgram<ReachUniform>;

const DebrisProgram<RenderUniform>*
DebrisShapePrograms::programFor(int shape, const DebrisShaderPaths& paths) {
    if (mode_ == SpecialisationMode::Off || shape < 0 || shape >= kDebrisShapeVariants)
        return nullptr;
    const int busy = schedule_.compiling();
    if (busy >= 0)
        settle(busy, programs_[static_cast<std::size_t>(busy)].pollCompile(kRenderUniformNames));

    const int next = schedule_.frame(shape, mode_ == SpecialisationMode::AtOnce);
    if (next >= 0) {
        DebrisProgram<RenderUniform>& program = programs_[static_cast<std::size_t>(next)];
        Program::CompileState state =
            program.startCompile(debrisRenderStage(paths, paths.renderVertex, next),
                                 debrisRenderStage(paths, paths.render, next), kRenderUniformNames);
        // An offline renderer would rather wait for the program than draw the general one.
        while (mode_ == SpecialisationMode::AtOnce && state == Program::CompileState::Pending) {
            std::this_thread::yield();
            state = program.pollCompile(kRenderUniformNames);
        }
        settle(next, state);
    }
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
    for (DebrisProgram<RenderUniform>& p : programs_)
        p.release();
    schedule_.reset();
}

bool DebrisPrograms::build(const DebrisShaderPaths& paths) {
    const char* fullScreen = "library/fullscreen.vert";
    if (simulation.compile(fullScreen, paths.simulation, kSimulationUniformNames) &&
        render.compileSources(debrisRenderStage(paths, paths.renderVertex),
                              debrisRenderStage(paths, paths.render), kRenderUniformNames) &&
        atlas.compile(fullScreen, paths.atlas, kAtlasUniformNames) &&
        copy.compile(fullScreen, paths.copy, kCopyUniformNames) &&
        reach.compileSources(shaderText(fullScreen), debrisRenderStage(paths, paths.reachPass),
                             kReachUniformNames)) {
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

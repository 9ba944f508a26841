// Building the debris programs and resolving their uniforms.
#include "debris/DebrisPrograms.h"

#include "gl/EmbeddedShaders.h"

namespace fx {

template <typename U>
bool DebrisProgram<U>::compile(const char* vertexPath, const char* fragmentPath,
                               const std::array<const char*, kCount>& names) {
    locations_.fill(-1);
    if (!program_.compile(shaderText(vertexPath), shaderText(fragmentPath))) return false;
    for (std::size_t i = 0; i < kCount; ++i)
        locations_[i] = program_.location(names[i]);
    return true;
}

template <typename U> void DebrisProgram<U>::release() {
    program_.release();
    locations_.fill(-1);
}

template class DebrisProgram<SimulationUniform>;
template class DebrisProgram<AtlasUniform>;
template class DebrisProgram<RenderUniform>;
template class DebrisProgram<CopyUniform>;

bool DebrisPrograms::build(const DebrisShaderPaths& paths) {
    const char* fullScreen = "library/fullscreen.vert";
    if (simulation.compile(fullScreen, paths.simulation, kSimulationUniformNames) &&
        render.compile(paths.renderVertex, paths.render, kRenderUniformNames) &&
        atlas.compile(fullScreen, paths.atlas, kAtlasUniformNames) &&
        copy.compile(fullScreen, paths.copy, kCopyUniformNames))
        return true;
    release();
    return false;
}

void DebrisPrograms::release() {
    simulation.release();
    atlas.release();
    render.release();
    copy.release();
}

} // namespace fx

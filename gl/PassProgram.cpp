// Resolving a program's uniform table and the stages of pass programs.
#include "gl/PassProgram.h"

#include "gl/EmbeddedShaders.h"

namespace fx {

void resolveUniformTable(Program& program, const UniformSpec* table, std::size_t count,
                         std::array<GLint, kMaxTableUniforms>& locations,
                         std::array<GLuint, kMaxTableUniforms>& units) {
    // Fills every slot first, so entries past the table and names the program does not use read as
    // -1.
    locations.fill(-1);
    units.fill(0);
    GLuint samplers = 0;
    for (std::size_t i = 0; i < count && i < kMaxTableUniforms; ++i) {
        const UniformSpec& u = table[i];
        locations[i] = program.location(u.name);
        if (u.type != GL_SAMPLER_2D) continue;
        units[i] = u.unit == UniformSpec::kUnitInOrder ? samplers : static_cast<GLuint>(u.unit);
        // Counts a sampler with a fixed unit too: samplers declared in order, 5, in order get
        // units 0, 5 and 2.
        ++samplers;
        if (locations[i] != -1)
            glProgramUniform1i(program.name(), locations[i], static_cast<GLint>(units[i]));
    }
}

std::string fullScreenVertexStage() { return shaderText("library/fullscreen.vert"); }

std::string fragmentStageWithDefines(const char* path, const char* defines) {
    std::string fragment = shaderText(path);
    // The text of a missing file stays empty, so Program::compile() refuses it instead of
    // compiling the defines alone.
    if (defines != nullptr && !fragment.empty()) fragment.insert(fragment.find('\n') + 1, defines);
    return fragment;
}

} // namespace fx

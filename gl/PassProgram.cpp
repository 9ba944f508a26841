// Field program compilation.
#include "gl/PassProgram.h"

#include "gl/EmbeddedShaders.h"

#include <string>

namespace fx {

bool PassProgram::compile(const char* fragmentPath, std::initializer_list<const char*> uniforms) {
    locations_.fill(-1);
    if (!program_.compile(shaderText("library/fullscreen.vert"), shaderText(fragmentPath)))
        return false;
    int i = 0;
    for (const char* u : uniforms) {
        if (i >= kMaxUniforms) break;
        locations_[static_cast<std::size_t>(i++)] = program_.location(u);
    }
    return true;
}

bool PassProgram::compileNames(const char* fragmentPath, const UniformSpec* table,
                               std::size_t count, const char* defines) {
    locations_.fill(-1);
    std::string fragment = shaderText(fragmentPath);
    if (defines != nullptr && !fragment.empty()) fragment.insert(fragment.find('\n') + 1, defines);
    if (!program_.compile(shaderText("library/fullscreen.vert"), fragment)) return false;
    for (std::size_t i = 0; i < count && i < locations_.size(); ++i)
        locations_[i] = program_.location(table[i].name);
    return true;
}

void PassProgram::release() {
    program_.release();
    locations_.fill(-1);
}

} // namespace fx

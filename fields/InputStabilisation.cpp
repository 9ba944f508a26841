// Input stabilisation pass.
#include "fields/InputStabilisation.h"

#include "framework/PassDraw.h"
#include "gl/ScopedState.h"

namespace fx {
bool InputStabilisation::compile() {
    return program_.compile("fields/input_stab.frag", kInputStabUniforms);
}

void InputStabilisation::release() { program_.release(); }

bool InputStabilisation::ensureTargets(FieldTargets& t, TargetSize size) {
    if (size == t.stabilisationSize && t.stabilisedInput.isPresent()) return true;
    t.stabilisedInput.release();
    t.revealField.release();
    t.stabilisationSize = size;
    t.inputStabWarm.restart();
    t.historyWarm.restart();
    return t.stabilisedInput.recreate(size.width, size.height, GL_RGBA8);
}

void InputStabilisation::run(const ScreenQuad& quad, FieldTargets& t, GLuint hostInput,
                             float amin) {
    ScopedProgram keep;
    program_.use();
    glUniform1i(program_.loc(InputStabUniform::InputTexture), 0);
    glUniform1i(program_.loc(InputStabUniform::PrevTex), 1);
    glUniform1f(program_.loc(InputStabUniform::Amin), amin);
    glUniform1f(program_.loc(InputStabUniform::Warm), t.inputStabWarm.warm());
    {
        ScopedTextures tex{{0, hostInput}, {1, t.stabilisedInput.read().textureName()}};
        drawIntoTarget(quad, t.stabilisedInput.write());
    }
    t.stabilisedInput.flip();
    t.inputStabWarm.countDown();
}

} // namespace fx

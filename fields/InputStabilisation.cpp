// Input stabilisation pass.
#include "fields/InputStabilisation.h"

#include "gl/FieldPassTimes.h"
#include "gl/PassDraw.h"
#include "gl/ScopedState.h"

namespace fx {
// Blends each host frame with the previous stabilised copy, held in a pair of textures that swap
// roles. ensureTargets must have returned true before run draws; run reads the older result,
// writes the other texture and flips, so newest() is then the one just drawn.
bool InputStabilisation::compile() {
    return program_.compile("fields/input_stab.frag", kInputStabUniforms);
}

void InputStabilisation::release() {
    program_.release();
    pair_.release();
    size_ = TargetSize{};
}

bool InputStabilisation::ensureTargets(TargetSize size, bool* remade) {
    *remade = false;
    if (size == size_ && pair_.isPresent()) return true;
    *remade = true;
    // With the size recorded before creation, a failed attempt is retried through the isPresent
    // test, not through a size difference.
    size_ = size;
    warm_.restart();
    return pair_.recreate(size.width, size.height, GL_RGBA8);
}

void InputStabilisation::run(const ScreenQuad& quad, GLuint hostInput, float amin) {
    passTimes::openPass(passTimes::FieldPass::InputStab);
    ScopedProgram keep;
    program_.use();
    program_.set(InputStabUniform::Amin, amin);
    // Read before countDown below, so the shader sees the warm-up state that applies to this pass.
    program_.set(InputStabUniform::Warm, warm_.warm());
    {
        ScopedTextures tex;
        program_.bind(tex, InputStabUniform::InputTexture, hostInput);
        program_.bind(tex, InputStabUniform::PrevTex, pair_.read().textureName());
        drawIntoTarget(quad, pair_.write());
    }
    pair_.flip();
    warm_.countDown();
}

} // namespace fx

// A temporally steadied copy of the host's input: alpha is low-passed so flickering keyed edges
// settle, colour is the current frame's except where the pixel is almost transparent.
#pragma once

#include "framework/FieldTargets.h"
#include "framework/PassProgram.h"
#include "gl/ScreenQuad.h"

#include <cstddef>
#include <iterator>

namespace fx {

/// Uniforms of the input stabilisation pass (fields/input_stab.frag).
enum class InputStabUniform { InputTexture, PrevTex, Amin, Warm };
inline constexpr UniformSpec kInputStabUniforms[] = {
    {"inputTexture", GL_SAMPLER_2D},
    {"prevTex", GL_SAMPLER_2D},
    {"amin", GL_FLOAT},
    {"warm", GL_FLOAT},
};
static_assert(std::size(kInputStabUniforms) ==
              static_cast<std::size_t>(InputStabUniform::Warm) + 1);

class InputStabilisation {
public:
    [[nodiscard]] bool compile();
    void release();

    /// Makes the stabilised pair at `size` when it changed or is missing; a re-creation also
    /// drops the reveal field and restarts both warm-ups. The size is recorded even when a
    /// creation fails. Returns whether the pair is present.
    static bool ensureTargets(FieldTargets& t, TargetSize size);

    /// Draws the host's input into the pair and flips it; the newest copy is then read().
    void run(const ScreenQuad& quad, FieldTargets& t, GLuint hostInput, float amin);

private:
    PassProgram program_;
};

} // namespace fx

// A temporally steadied copy of the host's input: alpha is low-passed so flickering keyed edges
// settle, colour is the current frame's except where the pixel is almost transparent.
#pragma once

#include "gl/PassProgram.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/TargetSizes.h"
#include "gl/WarmUp.h"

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
    /// Releases the program and the pair.
    void release();

    /// Makes the stabilised pair at `size` when it changed or is missing, restarting the
    /// warm-up; `remade` tells whether it was made anew. The size is recorded even when a
    /// creation fails. Returns whether the pair is present.
    bool ensureTargets(TargetSize size, bool* remade);
    /// The pass gets two frames without history again.
    void restart() { warm_.restart(); }

    /// Draws the host's input into the pair and flips it.
    void run(const ScreenQuad& quad, GLuint hostInput, float amin);

    /// The newest stabilised copy, and the one before it.
    GLuint newest() const { return pair_.read().textureName(); }
    GLuint previous() const { return pair_.write().textureName(); }
    TargetSize size() const { return size_; }
    /// Both copies hold real pictures.
    bool isWarm() const { return warm_.isWarm(); }

private:
    PassProgram<InputStabUniform> program_;
    PingPong pair_; ///< GL_RGBA8 at the stabilisation size
    TargetSize size_;
    WarmUp warm_{2};
};

} // namespace fx

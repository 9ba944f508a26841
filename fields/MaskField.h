// The subject mask: a supersampled coverage pass, a two-kernel blur in two passes and a
// temporal stabilisation into the maskField pair, all at field resolution.
#pragma once

#include "gl/PassProgram.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/TargetSizes.h"
#include "gl/WarmUp.h"

#include <cstddef>
#include <iterator>

namespace fx {

/// Uniforms of the mask pass (fields/mask.frag).
enum class MaskUniform { InputTexture, MaxUV, FieldTexel, MaskMode, LumaKey };
inline constexpr UniformSpec kMaskUniforms[] = {
    {"inputTexture", GL_SAMPLER_2D}, {"maxUV", GL_FLOAT_VEC2}, {"fieldTexel", GL_FLOAT_VEC2},
    {"maskMode", GL_FLOAT},          {"lumaKey", GL_FLOAT},
};
static_assert(std::size(kMaskUniforms) == static_cast<std::size_t>(MaskUniform::LumaKey) + 1);

/// Uniforms of the two blur passes (fields/mask_blur.frag).
enum class BlurUniform { Src, Dir, PassIndex };
inline constexpr UniformSpec kBlurUniforms[] = {
    {"src", GL_SAMPLER_2D},
    {"dir", GL_FLOAT_VEC2},
    {"passIndex", GL_FLOAT},
};
static_assert(std::size(kBlurUniforms) == static_cast<std::size_t>(BlurUniform::PassIndex) + 1);

/// Uniforms of the field stabilisation pass (fields/field_stab.frag).
enum class FieldStabUniform { CurTex, PrevTex, Amin, Warm };
inline constexpr UniformSpec kFieldStabUniforms[] = {
    {"curTex", GL_SAMPLER_2D},
    {"prevTex", GL_SAMPLER_2D},
    {"amin", GL_FLOAT},
    {"warm", GL_FLOAT},
};
static_assert(std::size(kFieldStabUniforms) ==
              static_cast<std::size_t>(FieldStabUniform::Warm) + 1);

struct MaskSettings {
    GLuint input;     ///< current input texture of the frame
    float maxU, maxV; ///< covered fraction of the input texture
    float maskMode;   ///< 0 alpha, 1 luma key, 2 whole frame
    float lumaKey;    ///< 0..1
    float amin;       ///< follow rate floor of the stabilisation; 1 turns smoothing off
};

class MaskField {
public:
    [[nodiscard]] bool compile();
    /// Releases the programs and the targets.
    void release();

    /// Makes the working targets and the maskField pair at `size` (GL_RGBA16F) and restarts
    /// the warm-up. False when a creation failed.
    [[nodiscard]] bool createTargets(TargetSize size);
    /// The working targets exist (the pair is made with them).
    bool hasTargets() const { return work_.isPresent() && scratch_.isPresent(); }

    /// Mask, blur, blur, stabilise; flips the maskField pair.
    void run(const ScreenQuad& quad, const MaskSettings& s);

    /// The newest mask field.
    GLuint field() const { return field_.read().textureName(); }

private:
    PassProgram mask_;
    PassProgram blur_;
    PassProgram stabilise_;
    RenderTarget work_;    ///< the mask, then the blurred mask
    RenderTarget scratch_; ///< between the two blur passes
    PingPong field_;       ///< the stabilised mask field
    TargetSize size_;
    WarmUp warm_{2};
};

} // namespace fx

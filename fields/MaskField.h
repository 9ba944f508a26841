// The subject mask: a supersampled coverage pass, a two-kernel blur in two passes and a
// temporal stabilisation into the maskField pair, all at field resolution. With the motion field
// on, the coverage pass draws the motion field too, from the same input taps.
#pragma once

#include "gl/GlHandles.h"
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

/// Uniforms of the mask pass that draws the motion field too (fields/mask.frag with FX_MOTION):
/// the mask pass's, in the same places, then the motion field's.
enum class MotionUniform {
    InputTexture,
    MaxUV,
    FieldTexel,
    MaskMode,
    LumaKey,
    PrevTex,
    Sens,
    Decay,
    Warm,
};
inline constexpr UniformSpec kMaskMotionUniforms[] = {
    {"inputTexture", GL_SAMPLER_2D},
    {"maxUV", GL_FLOAT_VEC2},
    {"fieldTexel", GL_FLOAT_VEC2},
    {"maskMode", GL_FLOAT},
    {"lumaKey", GL_FLOAT},
    {"prevTex", GL_SAMPLER_2D},
    {"sens", GL_FLOAT},
    {"decay", GL_FLOAT},
    {"warm", GL_FLOAT},
};
static_assert(std::size(kMaskMotionUniforms) == static_cast<std::size_t>(MotionUniform::Warm) + 1);
static_assert(static_cast<int>(MotionUniform::LumaKey) == static_cast<int>(MaskUniform::LumaKey));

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

/// The motion field's part of the mask pass: the previous field, the element of the pair to
/// write and the motion uniforms' values.
struct MotionTargets {
    GLuint previous;
    GLuint target;
    float sens;  ///< Motion_Sens, 0..1
    float decay; ///< per-frame persistence of the trail
    float warm;  ///< 1 once the previous field holds a real frame
};

struct MaskSettings {
    GLuint input;     ///< current input texture of the frame
    float maxU, maxV; ///< covered fraction of the input texture
    float maskMode;   ///< a MaskMode value (fields/MaskMode.h)
    float lumaKey;    ///< 0..1
    float amin;       ///< follow rate floor of the stabilisation; 1 turns smoothing off
};

class MaskField {
public:
    /// The programs; the coverage pass draws the motion field too when `withMotion` is on.
    [[nodiscard]] bool compile(bool withMotion);
    /// Releases the programs and the targets.
    void release();

    /// Makes the working targets and the maskField pair at `size` (GL_RGBA16F) and restarts
    /// the warm-up. False when a creation failed.
    [[nodiscard]] bool createTargets(TargetSize size);
    /// The working targets exist (the pair is made with them).
    bool hasTargets() const { return work_.isPresent() && scratch_.isPresent(); }

    /// Mask, blur, blur, stabilise; flips the maskField pair. With `motion` (and the programs
    /// compiled with the motion field) the mask pass writes the motion field into its target.
    void run(const ScreenQuad& quad, const MaskSettings& s, const MotionTargets* motion);

    /// The newest mask field.
    GLuint field() const { return field_.read().textureName(); }

private:
    void drawMask(const ScreenQuad& quad, const MaskSettings& s, const MotionTargets* motion);

    bool withMotion_ = false;
    PassProgram<MotionUniform> mask_; ///< with kMaskUniforms, the leading part of the table
    PassProgram<BlurUniform> blur_;
    PassProgram<FieldStabUniform> stabilise_;
    RenderTarget work_;           ///< the mask, then the blurred mask
    RenderTarget scratch_;        ///< between the two blur passes
    PingPong field_;              ///< the stabilised mask field
    GlFramebuffer maskAndMotion_; ///< the mask work target and a motion field, for one draw
    TargetSize size_;
    WarmUp warm_{2};
};

} // namespace fx

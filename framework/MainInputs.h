// The inputs the main program and the effect's pre and state programs share: one table of their
// uniforms with the texture unit of each sampler, and one binder that sets them through the
// table's locations in the drawing program.
#pragma once

#include "gl/PassDraw.h"
#include "gl/PassProgram.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace fx {

/// Uniforms the framework sets on the main program and its pre and state variants.
enum class MainUniform {
    InputTexture,
    MaxUV,
    FieldTexel,
    Resolution,
    MaskField,
    BeatClock,
    MotionField,
    PhysField,
    InertiaField,
    FxInertiaPre,
    RevealField,
    EchoTex0,
    EchoTex1,
    EchoTex2,
    EchoTex3,
    EchoAge,
    EchoCount,
    StateTex,
    StateTexel,
    StateDt,
    StateIter,
    PreTex,
    PreTexel,
};

/// Texture units of the main program's samplers (the pre and state programs use the same).
namespace mainUnit {
constexpr int kInput = 0, kMask = 1, kMotion = 3, kPre = 4, kPhys = 5, kReveal = 6, kState = 8,
              kEcho0 = 9, kInertia = 15;
} // namespace mainUnit

/// GLSL names, types and sampler units, in the order of MainUniform.
inline constexpr UniformSpec kMainUniforms[] = {
    {"inputTexture", GL_SAMPLER_2D, mainUnit::kInput},
    {"maxUV", GL_FLOAT_VEC2},
    {"fieldTexel", GL_FLOAT_VEC2},
    {"resolution", GL_FLOAT_VEC2},
    {"maskField", GL_SAMPLER_2D, mainUnit::kMask},
    {"beatClock", GL_FLOAT},
    {"motionField", GL_SAMPLER_2D, mainUnit::kMotion},
    {"physField", GL_SAMPLER_2D, mainUnit::kPhys},
    {"inertiaField", GL_SAMPLER_2D, mainUnit::kInertia},
    {"fxInertiaPre", GL_FLOAT},
    {"revealField", GL_SAMPLER_2D, mainUnit::kReveal},
    {"echoTex0", GL_SAMPLER_2D, mainUnit::kEcho0},
    {"echoTex1", GL_SAMPLER_2D, mainUnit::kEcho0 + 1},
    {"echoTex2", GL_SAMPLER_2D, mainUnit::kEcho0 + 2},
    {"echoTex3", GL_SAMPLER_2D, mainUnit::kEcho0 + 3},
    {"echoAge", GL_FLOAT_VEC4},
    {"echoCount", GL_INT},
    {"stateTex", GL_SAMPLER_2D, mainUnit::kState},
    {"stateTexel", GL_FLOAT_VEC2},
    {"stateDt", GL_FLOAT},
    {"stateIter", GL_INT},
    {"preTex", GL_SAMPLER_2D, mainUnit::kPre},
    {"preTexel", GL_FLOAT_VEC2},
};
constexpr std::size_t kMainUniformCount = std::size(kMainUniforms);
static_assert(static_cast<std::size_t>(MainUniform::PreTexel) + 1 == kMainUniformCount,
              "every MainUniform has its name");

/// Uniforms of the blit that stretches the scaled main pass over the host viewport
/// (fields/blit.frag).
enum class BlitUniform { Src };
inline constexpr UniformSpec kBlitUniforms[] = {
    {"src", GL_SAMPLER_2D},
};
static_assert(std::size(kBlitUniforms) == static_cast<std::size_t>(BlitUniform::Src) + 1);

/// The table in one program: the main program (general or specialised) resolves it when the
/// program it draws with changes; the pre and state programs once after linking.
using MainUniformLocations = UniformLocations<MainUniform>;

/// The shared inputs of one frame, as texture names and values.
struct SharedInputs {
    GLuint input = 0;  ///< the current input
    float maxU = 1.0f; ///< covered fraction of the input texture
    float maxV = 1.0f;
    GLuint maskField = 0; ///< newest maskField
    float fieldTexelX = 0.0f;
    float fieldTexelY = 0.0f;
    float beatClock = 0.0f;
    GLuint motionField = 0; ///< newest motionField; 0 when the motion field is off
    bool motion = false;    ///< the motion field is on
    GLuint physField = 0;   ///< newest physField
};

/// Sets the shared inputs on the current program (whose locations `loc` holds) and binds their
/// textures through `tex`.
void bindSharedInputs(const MainUniformLocations& loc, ScopedTextures& tex, const SharedInputs& in);

} // namespace fx

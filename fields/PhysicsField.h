// The subject's optical-flow velocity and an underdamped spring driven by it, plus the
// once-per-frame low-pass of the displacement for large outputs. The flow's gradients and time
// differences, and what the ring of neighbours reads, are prepared once per texel, then one draw
// writes both physics pairs. The two stages of the full flow window remain as an option
// (FX_PHYSICS_TWO_STAGE set at GL initialisation): they are the reference the one-draw physics is
// tested against (PhysicsOnePassGLTest) and measured against (quarn-bench --env).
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

/// Uniforms of both physics stages (fields/physics.frag).
/// FlowTex and NeighbourTex are only in the one-draw form's table.
enum class PhysicsUniform {
    FieldTex,
    PhysTex,
    PhysVTex,
    FieldTexel,
    Dt,
    Warm,
    Inertia,
    Stage,
    FlowTex,
    NeighbourTex,
};
inline constexpr UniformSpec kPhysicsUniforms[] = {
    {"fieldTex", GL_SAMPLER_2D},   {"physTex", GL_SAMPLER_2D}, {"physVTex", GL_SAMPLER_2D},
    {"fieldTexel", GL_FLOAT_VEC2}, {"dt", GL_FLOAT},           {"warm", GL_FLOAT},
    {"inertia", GL_FLOAT},         {"stage", GL_FLOAT},
};
static_assert(std::size(kPhysicsUniforms) == static_cast<std::size_t>(PhysicsUniform::Stage) + 1);

/// The physics program's one-draw form reads the prepared flow and neighbours on two more units.
inline constexpr UniformSpec kPreparedPhysicsUniforms[] = {
    {"fieldTex", GL_SAMPLER_2D},     {"physTex", GL_SAMPLER_2D}, {"physVTex", GL_SAMPLER_2D},
    {"fieldTexel", GL_FLOAT_VEC2},   {"dt", GL_FLOAT},           {"warm", GL_FLOAT},
    {"inertia", GL_FLOAT},           {"stage", GL_FLOAT},        {"flowTex", GL_SAMPLER_2D},
    {"neighbourTex", GL_SAMPLER_2D},
};
static_assert(std::size(kPreparedPhysicsUniforms) ==
              static_cast<std::size_t>(PhysicsUniform::NeighbourTex) + 1);

/// Uniforms of the flow preparation pass (fields/flow_prep.frag).
enum class FlowPrepUniform { FieldTex, PhysVTex, PhysTex };
inline constexpr UniformSpec kFlowPrepUniforms[] = {
    {"fieldTex", GL_SAMPLER_2D},
    {"physVTex", GL_SAMPLER_2D},
    {"physTex", GL_SAMPLER_2D},
};
static_assert(std::size(kFlowPrepUniforms) ==
              static_cast<std::size_t>(FlowPrepUniform::PhysTex) + 1);

/// Uniforms of the inertia pre-filter pass (fields/inertia_pre.frag).
enum class PreFilterUniform { PhysTex, AspYX };
inline constexpr UniformSpec kPreFilterUniforms[] = {
    {"physTex", GL_SAMPLER_2D},
    {"aspYX", GL_FLOAT},
};
static_assert(std::size(kPreFilterUniforms) ==
              static_cast<std::size_t>(PreFilterUniform::AspYX) + 1);

class PhysicsField {
public:
    /// The physics program, and the pre-filter program when `inertiaPreFilter` is on.
    [[nodiscard]] bool compile(bool inertiaPreFilter);
    /// Releases the programs and the targets.
    void release();

    /// Makes both physics pairs at `size` (GL_RGBA16F), cleared, and the inertia field when
    /// `inertia` is on, and restarts the warm-up. False when a creation failed.
    [[nodiscard]] bool createTargets(TargetSize size, bool inertia);

    /// Velocity and spring state from the newest mask field; flips both pairs. When the one-draw
    /// form's working targets cannot be made, nothing is drawn and the newest field stays as it
    /// was (tried again next frame).
    void run(const ScreenQuad& quad, GLuint maskField, float dt, float inertia);
    /// Nine-tap low-pass of the newest displacement into inertiaField; `aspYX` = H / W.
    void runPreFilter(const ScreenQuad& quad, float aspYX);

    /// The newest body velocity and displacement.
    GLuint field() const { return field_.read().textureName(); }
    /// The low-passed displacement; 0 without one.
    GLuint inertiaField() const { return inertia_.textureName(); }
    bool hasInertiaField() const { return inertia_.isPresent(); }

private:
    /// The two stages of the full flow window: kept as the reference the one-draw physics is
    /// tested and measured against.
    void runTwoStages(const ScreenQuad& quad, GLuint maskField);
    /// False, with nothing drawn, when its working targets cannot be made.
    [[nodiscard]] bool runOneDraw(const ScreenQuad& quad, GLuint maskField);

    bool twoStages_ = false;
    PassProgram<PhysicsUniform> physics_;
    PassProgram<FlowPrepUniform> flowPrep_;
    PassProgram<PreFilterUniform> preFilter_;
    // The two pairs are flipped together, so one index names the newest of both.
    PingPong field_;    ///< body velocity and displacement
    PingPong velocity_; ///< spring state
    RenderTarget inertia_;
    TargetSize size_;
    WarmUp warm_;
    RenderTarget flow_;       ///< prepared differences, the field plus two texels each side
    RenderTarget neighbours_; ///< soft mask and previous body velocity on flow_'s grid
    GlFramebuffer prepared_;  ///< flow_ and neighbours_, for one draw
    GlFramebuffer bothPairs_; ///< both write targets of the pairs, for one draw
};

} // namespace fx

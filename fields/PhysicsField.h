// The subject's optical-flow velocity and an underdamped spring driven by it, in two stages of
// one program, plus the once-per-frame low-pass of the displacement for large outputs.
#pragma once

#include "framework/FieldTargets.h"
#include "framework/PassProgram.h"
#include "gl/ScreenQuad.h"

#include <cstddef>
#include <iterator>

namespace fx {

/// Uniforms of both physics stages (fields/physics.frag).
enum class PhysicsUniform { FieldTex, PhysTex, PhysVTex, FieldTexel, Dt, Warm, Inertia, Stage };
inline constexpr UniformSpec kPhysicsUniforms[] = {
    {"fieldTex", GL_SAMPLER_2D},   {"physTex", GL_SAMPLER_2D}, {"physVTex", GL_SAMPLER_2D},
    {"fieldTexel", GL_FLOAT_VEC2}, {"dt", GL_FLOAT},           {"warm", GL_FLOAT},
    {"inertia", GL_FLOAT},         {"stage", GL_FLOAT},
};
static_assert(std::size(kPhysicsUniforms) == static_cast<std::size_t>(PhysicsUniform::Stage) + 1);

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
    void release();

    /// Both stages from the newest maskField; flips the shared physics index.
    void run(const ScreenQuad& quad, FieldTargets& t, float dt, float inertia);
    /// Nine-tap low-pass of the newest displacement into inertiaField; `aspYX` = H / W.
    void runPreFilter(const ScreenQuad& quad, FieldTargets& t, float aspYX);

private:
    PassProgram physics_;
    PassProgram preFilter_;
};

} // namespace fx

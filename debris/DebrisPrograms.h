// The debris programs (simulation, atlas, render and the copy under it) with every uniform of each
// resolved by name once after linking. Each program's uniforms are an enum class with a table of
// their names and types beside it, so the layer sets them by enumerator, every sampler's unit is
// its place among the table's samplers, and a test can check that each program uses every name.
#pragma once

#include "gl/CompileSchedule.h"
#include "gl/PassProgram.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <string>

namespace fx {

enum class SimulationUniform {
    FxTex,
    S0Tex,
    S1Tex,
    S2Tex,
    PhysTex,
    FieldTex,
    MotionTex,
    S3Tex,
    UseMotion,
    Dt,
    Amount,
    Inertia,
    Seed,
    Stage,
    Aspect,
    MG,
    MTau,
    MInherit,
    MPop,
    MSpin,
    MLife,
    MSizeMin,
    MSizeMax,
    MSpawn,
    MDrip,
    MTurb,
    MSizeBy,
    MRest,
    MFric,
    MCollide,
    MFloor,
    Renew,
    Count
};
/// The samplers take units 0 to 7 in this order.
inline constexpr UniformSpec kSimulationUniforms[] = {
    {"fxTex", GL_SAMPLER_2D},     {"s0Tex", GL_SAMPLER_2D},
    {"s1Tex", GL_SAMPLER_2D},     {"s2Tex", GL_SAMPLER_2D},
    {"physTex", GL_SAMPLER_2D},   {"fieldTex", GL_SAMPLER_2D},
    {"motionTex", GL_SAMPLER_2D}, {"s3Tex", GL_SAMPLER_2D},
    {"useMotion", GL_FLOAT},      {"dt", GL_FLOAT},
    {"amount", GL_FLOAT},         {"inertia", GL_FLOAT},
    {"seed", GL_FLOAT},           {"stage", GL_FLOAT},
    {"aspect", GL_FLOAT},         {"mG", GL_FLOAT},
    {"mTau", GL_FLOAT},           {"mInherit", GL_FLOAT},
    {"mPop", GL_FLOAT},           {"mSpin", GL_FLOAT},
    {"mLife", GL_FLOAT},          {"mSizeMin", GL_FLOAT},
    {"mSizeMax", GL_FLOAT},       {"mSpawn", GL_FLOAT},
    {"mDrip", GL_FLOAT},          {"mTurb", GL_FLOAT},
    {"mSizeBy", GL_FLOAT},        {"mRest", GL_FLOAT},
    {"mFric", GL_FLOAT},          {"mCollide", GL_FLOAT},
    {"mFloor", GL_FLOAT},         {"renew", GL_FLOAT_VEC2},
};
static_assert(std::size(kSimulationUniforms) == static_cast<std::size_t>(SimulationUniform::Count));

enum class AtlasUniform { FxTex, PrevAtlas, S0Tex, S2Tex, Aspect, Renew, Count };
inline constexpr UniformSpec kAtlasUniforms[] = {
    {"fxTex", GL_SAMPLER_2D}, {"prevAtlas", GL_SAMPLER_2D}, {"s0Tex", GL_SAMPLER_2D},
    {"s2Tex", GL_SAMPLER_2D}, {"aspect", GL_FLOAT},         {"renew", GL_FLOAT_VEC2},
};
static_assert(std::size(kAtlasUniforms) == static_cast<std::size_t>(AtlasUniform::Count));

enum class RenderUniform {
    FxTex,
    AtlasTex,
    S0Tex,
    S1Tex,
    S2Tex,
    S3Tex,
    LastDt,
    Aspect,
    Ptime,
    MLife,
    MStretch,
    MExpand,
    MTwinkle,
    MAdditive,
    MQuant,
    MFlutA,
    MFlutW,
    MShape,
    Tiles,
    ReachTex,
    Count
};
inline constexpr UniformSpec kRenderUniforms[] = {
    {"fxTex", GL_SAMPLER_2D}, {"atlasTex", GL_SAMPLER_2D}, {"s0Tex", GL_SAMPLER_2D},
    {"s1Tex", GL_SAMPLER_2D}, {"s2Tex", GL_SAMPLER_2D},    {"s3Tex", GL_SAMPLER_2D},
    {"lastDt", GL_FLOAT},     {"aspect", GL_FLOAT},        {"ptime", GL_FLOAT},
    {"mLife", GL_FLOAT},      {"mStretch", GL_FLOAT},      {"mExpand", GL_FLOAT},
    {"mTwinkle", GL_FLOAT},   {"mAdditive", GL_FLOAT},     {"mQuant", GL_FLOAT},
    {"mFlutA", GL_FLOAT},     {"mFlutW", GL_FLOAT},        {"mShape", GL_INT},
    {"tiles", GL_FLOAT_VEC2}, {"reachTex", GL_SAMPLER_2D},
};
static_assert(std::size(kRenderUniforms) == static_cast<std::size_t>(RenderUniform::Count));

/// The reach pass: where each piece can draw, once a frame, for the render program.
enum class ReachUniform {
    S0Tex,
    S1Tex,
    S2Tex,
    S3Tex,
    LastDt,
    Aspect,
    MLife,
    MStretch,
    MExpand,
    MQuant,
    MFlutA,
    MFlutW,
    MShape,
    Count
};
inline constexpr UniformSpec kReachUniforms[] = {
    {"s0Tex", GL_SAMPLER_2D}, {"s1Tex", GL_SAMPLER_2D}, {"s2Tex", GL_SAMPLER_2D},
    {"s3Tex", GL_SAMPLER_2D}, {"lastDt", GL_FLOAT},     {"aspect", GL_FLOAT},
    {"mLife", GL_FLOAT},      {"mStretch", GL_FLOAT},   {"mExpand", GL_FLOAT},
    {"mQuant", GL_FLOAT},     {"mFlutA", GL_FLOAT},     {"mFlutW", GL_FLOAT},
    {"mShape", GL_INT},
};
static_assert(std::size(kReachUniforms) == static_cast<std::size_t>(ReachUniform::Count));

/// The copy of the effect that the render program's tiles are drawn over.
enum class CopyUniform { Src, Count };
inline constexpr UniformSpec kCopyUniforms[] = {{"src", GL_SAMPLER_2D}};
static_assert(std::size(kCopyUniforms) == static_cast<std::size_t>(CopyUniform::Count));

/// Paths (under shaders/) of the programs' stages. All but the render program use the
/// full-screen vertex stage; the render program draws the tiles that pieces reach instead, and
/// both of its stages take in the reach of a piece.
struct DebrisShaderPaths {
    const char* simulation = "debris/simulate.frag";
    const char* atlas = "debris/atlas.frag";
    const char* render = "debris/render.frag";
    const char* renderVertex = "debris/tiles.vert";
    const char* reach = "debris/reach.glsl";
    const char* reachPass = "debris/reach.frag";
    const char* copy = "fields/blit.frag";
    /// #define lines put before the reach in the render program's stages (for tests).
    const char* renderDefines = "";
};

/// Shapes 0 .. kDebrisShapeVariants - 1 each have a render program of their own.
inline constexpr int kDebrisShapeVariants = 9;

/// One stage of the render or reach program: shaders/<path> with the paths' defines and the
/// reach inserted after its version line. Empty when a file is missing. `shape` >= 0 makes the
/// program for that shape alone (mShape is then not a uniform); -1 makes the general one.
std::string debrisRenderStage(const DebrisShaderPaths& paths, const char* path, int shape = -1);

/// Render programs made for one shape each, which leave out the other shapes' drawing. The
/// general render program draws until the one for the frame's shape is ready; when they are
/// compiled follows the main program's variants (FX_MAIN_VARIANTS).
class DebrisShapePrograms {
public:
    void configure(SpecialisationMode mode) { mode_ = mode; }
    /// The program to draw `shape` with this frame, or null for the general one. Advances the
    /// compile under way and starts the next one when the schedule says so.
    const PassProgram<RenderUniform>* programFor(int shape, const DebrisShaderPaths& paths);
    void release();

private:
    void settle(int shape, Program::CompileState state);

    SpecialisationMode mode_ = SpecialisationMode::Off;
    CompileSchedule<kDebrisShapeVariants> schedule_;
    std::array<PassProgram<RenderUniform>, kDebrisShapeVariants> programs_;
};

/// The programs of the layer; built in the order simulation, render, atlas, copy, reach.
struct DebrisPrograms {
    PassProgram<SimulationUniform> simulation;
    PassProgram<AtlasUniform> atlas;
    PassProgram<RenderUniform> render;
    PassProgram<CopyUniform> copy;
    PassProgram<ReachUniform> reach;
    DebrisShapePrograms shapes; ///< made when a frame wants them, after build()

    bool allValid() const {
        return simulation.isValid() && atlas.isValid() && render.isValid() && copy.isValid() &&
               reach.isValid();
    }
    /// Builds all of them; on any failure releases all and answers false.
    [[nodiscard]] bool build(const DebrisShaderPaths& paths);
    void release();
};

} // namespace fx

// The debris programs (simulation, atlas, render and the copy under it) with every uniform of each
// resolved by name once after linking. Each program's uniforms are an enum class with its names
// beside it, so the layer sets them by enumerator and a test can check that each program uses every
// name.
#pragma once

#include "gl/CompileSchedule.h"
#include "gl/Program.h"
#include "gl/ScopedState.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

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
    Count
};
inline constexpr std::array<const char*, static_cast<std::size_t>(SimulationUniform::Count)>
    kSimulationUniformNames = {
        "fxTex",     "s0Tex",    "s1Tex",   "s2Tex",   "physTex", "fieldTex", "motionTex", "s3Tex",
        "useMotion", "dt",       "amount",  "inertia", "seed",    "stage",    "aspect",    "mG",
        "mTau",      "mInherit", "mPop",    "mSpin",   "mLife",   "mSizeMin", "mSizeMax",  "mSpawn",
        "mDrip",     "mTurb",    "mSizeBy", "mRest",   "mFric",   "mCollide", "mFloor"};

enum class AtlasUniform { FxTex, PrevAtlas, S0Tex, S2Tex, Aspect, Count };
inline constexpr std::array<const char*, static_cast<std::size_t>(AtlasUniform::Count)>
    kAtlasUniformNames = {"fxTex", "prevAtlas", "s0Tex", "s2Tex", "aspect"};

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
inline constexpr std::array<const char*, static_cast<std::size_t>(RenderUniform::Count)>
    kRenderUniformNames = {"fxTex",    "atlasTex", "s0Tex",    "s1Tex",     "s2Tex",
                           "s3Tex",    "lastDt",   "aspect",   "ptime",     "mLife",
                           "mStretch", "mExpand",  "mTwinkle", "mAdditive", "mQuant",
                           "mFlutA",   "mFlutW",   "mShape",   "tiles",     "reachTex"};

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
inline constexpr std::array<const char*, static_cast<std::size_t>(ReachUniform::Count)>
    kReachUniformNames = {"s0Tex",    "s1Tex",   "s2Tex",  "s3Tex",  "lastDt", "aspect", "mLife",
                          "mStretch", "mExpand", "mQuant", "mFlutA", "mFlutW", "mShape"};

/// The copy of the effect that the render program's tiles are drawn over.
enum class CopyUniform { Src, Count };
inline constexpr std::array<const char*, static_cast<std::size_t>(CopyUniform::Count)>
    kCopyUniformNames = {"src"};

/// Every enumerator has its name: an array given fewer names fills the rest with null.
template <std::size_t N> constexpr bool allNamed(const std::array<const char*, N>& names) {
    for (const char* name : names)
        if (name == nullptr) return false;
    return true;
}
static_assert(allNamed(kSimulationUniformNames) && allNamed(kAtlasUniformNames) &&
                  allNamed(kRenderUniformNames) && allNamed(kReachUniformNames) &&
                  allNamed(kCopyUniformNames),
              "every uniform enumerator has its name");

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

/// A full-screen program and the locations of its uniforms `U` (-1 for one it does not use).
template <typename U> class DebrisProgram {
public:
    static constexpr std::size_t kCount = static_cast<std::size_t>(U::Count);

    /// Compiles shaders/<fragmentPath> over shaders/<vertexPath> and resolves `names`.
    [[nodiscard]] bool compile(const char* vertexPath, const char* fragmentPath,
                               const std::array<const char*, kCount>& names);
    /// The same from source texts.
    [[nodiscard]] bool compileSources(const std::string& vertex, const std::string& fragment,
                                      const std::array<const char*, kCount>& names);
    /// Starts a compile that need not block (Program::startCompile); names are resolved once it
    /// is Ready, by this call or by pollCompile().
    Program::CompileState startCompile(const std::string& vertex, const std::string& fragment,
                                       const std::array<const char*, kCount>& names);
    Program::CompileState pollCompile(const std::array<const char*, kCount>& names);
    void release();
    bool isValid() const { return program_.isValid(); }
    GLuint name() const { return program_.name(); }
    void use() const { program_.use(); }
    GLint loc(U u) const { return locations_[static_cast<std::size_t>(u)]; }

    void set(U u, float x) const { glUniform1f(loc(u), x); }
    void set(U u, float x, float y) const { glUniform2f(loc(u), x, y); }
    void setInt(U u, int x) const { glUniform1i(loc(u), x); }

    /// Gives the listed samplers texture units 0, 1, 2... in order and binds each one's texture
    /// there through `tex`, so a unit is never written down twice.
    void bindSamplers(ScopedTextures& tex,
                      std::initializer_list<std::pair<U, GLuint>> samplers) const {
        GLuint unit = 0;
        for (const auto& [u, texture] : samplers) {
            setInt(u, static_cast<int>(unit));
            tex.bind(unit++, texture);
        }
    }

private:
    Program::CompileState resolved(Program::CompileState state,
                                   const std::array<const char*, kCount>& names);

    Program program_;
    std::array<GLint, kCount> locations_ = filled();

    static std::array<GLint, kCount> filled() {
        std::array<GLint, kCount> a{};
        a.fill(-1);
        return a;
    }
};

extern template class DebrisProgram<SimulationUniform>;
extern template class DebrisProgram<AtlasUniform>;
extern template class DebrisProgram<RenderUniform>;
extern template class DebrisProgram<CopyUniform>;
extern template class DebrisProgram<ReachUniform>;

/// Render programs made for one shape each, which leave out the other shapes' drawing. The
/// general render program draws until the one for the frame's shape is ready; when they are
/// compiled follows the main program's variants (FX_MAIN_VARIANTS).
class DebrisShapePrograms {
public:
    void configure(SpecialisationMode mode) { mode_ = mode; }
    /// The program to draw `shape` with this frame, or null for the general one. Advances the
    /// compile under way and starts the next one when the schedule says so.
    const DebrisProgram<RenderUniform>* programFor(int shape, const DebrisShaderPaths& paths);
    void release();

private:
    void settle(int shape, Program::CompileState state);

    SpecialisationMode mode_ = SpecialisationMode::Off;
    CompileSchedule<kDebrisShapeVariants> schedule_;
    std::array<DebrisProgram<RenderUniform>, kDebrisShapeVariants> programs_;
};

/// The programs of the layer; built in the order simulation, render, atlas, copy, reach.
struct DebrisPrograms {
    DebrisProgram<SimulationUniform> simulation;
    DebrisProgram<AtlasUniform> atlas;
    DebrisProgram<RenderUniform> render;
    DebrisProgram<CopyUniform> copy;
    DebrisProgram<ReachUniform> reach;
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

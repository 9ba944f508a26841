// The debris layer: 96 GPU-simulated pieces that break off the subject, fly, bounce and are
// drawn over the effect. Owns the three programs, the state and atlas targets and a slot of the
// shared target pool for the canvas the effect's main pass draws into; keeps the particle clock
// and the per-frame seed.
#pragma once

#include "debris/DebrisMaterials.h"
#include "debris/DebrisPrograms.h"
#include "debris/DebrisTargets.h"
#include "gl/CompileOnce.h"
#include "gl/GlHandles.h"
#include "gl/ScreenQuad.h"
#include "gl/SharedTargets.h"

#include <cstdint>

namespace fx {

/// What one frame hands the layer. Texture names are borrowed; values are the parameters' as
/// read, and the layer holds each to what its programs need (non-finite ones included).
struct DebrisInputs {
    GLuint physField = 0;   ///< rg body velocity, uv/s
    GLuint maskField = 0;   ///< r mask, g small blur, b large blur
    GLuint motionField = 0; ///< r motion trail; ignored unless useMotion
    bool useMotion = false;
    float dt = 1.0f / 60.0f;              ///< simulation step, s; held to 1/240..1/15
    float amount = 0.0f;                  ///< Debris, 0..1
    float inertia = 1.0f;                 ///< Inertia, 0..2
    float collide = 1.0f;                 ///< Collide, 0..1
    float ground = 1.0f;                  ///< Ground, 0..1
    GLint hostViewport[4] = {0, 0, 0, 0}; ///< the viewport the render pass draws with
    /// When set, the seed's frame count and the particle clock follow the host clock (its frame
    /// number, host time over the step) rather than the frames this layer ran, so that two
    /// instances, or two renders, given the same host times draw the same pieces.
    bool hostClocked = false;
    double hostTime = 0.0; ///< s; read only when hostClocked, and only when finite
    /// With hostClocked: the length of the loop the host plays, s, or 0. The frame number and
    /// the particle clock then follow the position in the loop, and every piece is renewed at
    /// least once a loop, so the loop's last frame leads into its first without a jump.
    double loopSeconds = 0.0;
};

class DebrisLayer {
public:
    DebrisLayer() = default;
    /// For tests: programs built from other fragment files.
    explicit DebrisLayer(const DebrisShaderPaths& paths) : paths_(paths) {}
    ~DebrisLayer() { releaseShared(canvas_); } ///< GL release normally emptied the slot already
    DebrisLayer(const DebrisLayer&) = delete;
    DebrisLayer& operator=(const DebrisLayer&) = delete;

    /// Makes the programs, the canvas at width × height (the main-pass size) and the state and
    /// atlas targets ready. A program that fails to build keeps the layer off until release();
    /// a target that cannot be made fails this frame and is tried again on the next. A change of
    /// size re-acquires only the canvas. Needs the host's context current.
    [[nodiscard]] bool prepare(int width, int height);

    /// True after a successful prepare while everything it made is still held.
    bool ready() const;

    /// The canvas the main pass draws into before run(); null unless ready(). Shared with other
    /// instances at the same size in this context, so it carries nothing between frames.
    RenderTarget* canvas();

    /// Four simulation passes, the atlas pass, the flip, the reach pass and the render pass. The
    /// render pass writes every pixel of the framebuffer bound by the caller, with in.hostViewport:
    /// a copy of the canvas, then the pieces composed with it over the tiles they can reach.
    /// Bindings, program, textures and viewport are given back as found. Does nothing unless
    /// ready().
    void run(const ScreenQuad& quad, const DebrisMaterial& row, const DebrisInputs& in);

    /// Frees the programs and targets, gives the canvas back, forgets the size and clears the
    /// compile-failure latch. Needs the context the objects were made in current.
    void release();

    // Narrow access for tests.
    /// Releases everything and builds from `paths` at the next prepare().
    void useShaderPaths(const DebrisShaderPaths& paths) {
        release();
        paths_ = paths;
    }
    GLuint canvasTexture() const { return ready() ? canvas_->target.textureName() : 0; }
    GLuint stateTexture(int set, int stage) const;
    GLuint atlasTexture(int set) const;
    GLuint reachTexture() const { return targets_.reach.textureName(); }
    int currentSet() const { return targets_.current; }
    bool compileFailed() const { return programsCompile_.failed(); }
    float particleClock() const { return ptime_; }
    float seed() const { return seed_; }

private:
    void simulate(const ScreenQuad& quad, const DebrisMaterial& row, const DebrisInputs& in,
                  float dt, float aspect);
    void drawAtlas(const ScreenQuad& quad, float aspect);
    void findReach(const ScreenQuad& quad, const DebrisMaterial& row, float dt, float aspect);
    void drawPieces(const ScreenQuad& quad, const DebrisMaterial& row, float dt, float aspect,
                    const GLint (&hostViewport)[4]);

    DebrisShaderPaths paths_;
    DebrisPrograms programs_;
    GlVertexArray tileGrid_; ///< attribute-less: the render program's tiles come from ids
    DebrisTargets targets_;
    SharedTarget* canvas_ = nullptr;
    int width_ = 0; ///< remembered canvas size; 0 × 0 until prepared and after release
    int height_ = 0;
    CompileOnce programsCompile_;
    void advanceClocks(const DebrisInputs& in, float dt);

    std::uint32_t frames_ = 0; ///< debris frames run, or the host's frame number; never reset
    float seed_ = 0.0f;
    float ptime_ = 0.0f; ///< particle clock, s, kept below 4096
    /// The pieces renewed this frame, first and one past the last; none on the layer's own clock.
    float renewFirst_ = 0.0f;
    float renewEnd_ = 0.0f;
};

} // namespace fx

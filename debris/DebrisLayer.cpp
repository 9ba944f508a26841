// Per-frame control of the debris layer: preparing its resources, the simulation, atlas and
// render passes, and their release.
#include "debris/DebrisLayer.h"

#include "gl/PassDraw.h"
#include "gl/ScopedState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fx {
namespace {

constexpr float kMinStep = 1.0f / 240.0f;
constexpr float kMaxStep = 1.0f / 15.0f;
constexpr std::uint32_t kSeedPeriod = 9973; // frames after which the seed sequence repeats
constexpr float kClockWrap = 4096.0f;       // seconds
// On the host's clock every piece is renewed (killed) once per this many seconds, at a frame its
// number and the host's frame number set, so the pieces of a render started late match those of
// one started earlier after this long: which piece flies is otherwise remembered for ever.
constexpr double kRenewSeconds = 3.0;

// x modulo period in [0, period); a tiny negative x that would round up to the period gives 0.
double wrapped(double x, double period) {
    double r = std::fmod(x, period);
    if (r < 0.0) r += period;
    return r >= period ? 0.0 : r;
}
// The render pass's tile grid: equal tiles over the viewport, as many a side as 64 output pixels
// need (rounded up), so a tile is at most 64 pixels and a little less where the side is not a
// multiple of 64; at most 128 tiles a side, so only a side beyond 8192 pixels gets wider tiles (at
// 7680 × 4320: 120 × 68 tiles, 64 × 63.5 pixels).
constexpr int kTilePixels = 64;
constexpr int kMaxTiles = 128;

/// `v` held to [lo, hi]; `fallback` when it is not finite.
float held(float v, float fallback, float lo, float hi) {
    return std::clamp(std::isfinite(v) ? v : fallback, lo, hi);
}

/// Makes `p` (the reach pass or a render program) current with what the two share: the step, the
/// canvas's aspect, the material's shape and motion, and the four stages of the current set.
template <typename U>
void useForPieces(const PassProgram<U>& p, DebrisTargets& targets, const DebrisMaterial& row,
                  float dt, float aspect, ScopedTextures& tex) {
    p.use();
    p.set(U::LastDt, dt);
    p.set(U::Aspect, aspect);
    p.set(U::MLife, row.mLife);
    p.set(U::MStretch, row.mStretch);
    p.set(U::MExpand, row.mExpand);
    p.set(U::MQuant, row.mQuant);
    p.set(U::MFlutA, row.mFlutA);
    p.set(U::MFlutW, row.mFlutW);
    p.setInt(U::MShape, row.mShape);
    p.bind(tex, U::S0Tex, targets.read(0).textureName());
    p.bind(tex, U::S1Tex, targets.read(1).textureName());
    p.bind(tex, U::S2Tex, targets.read(2).textureName());
    p.bind(tex, U::S3Tex, targets.read(3).textureName());
}

} // namespace

bool DebrisLayer::prepare(int width, int height) {
    if (width <= 0 || height <= 0) return false;

    if (!programsCompile_.ensure(programs_.allValid(), [this] { return programs_.build(paths_); }))
        return false;

    if (!tileGrid_) tileGrid_ = makeVertexArray();
    if (!tileGrid_) return false;
    if (!acquireShared(canvas_, width, height)) return false;
    if (width == width_ && height == height_ && targets_.isPresent()) return true;

    // A size change alone keeps the state and atlas: only the canvas follows the size.
    if (!targets_.isPresent() && !targets_.create()) return false;
    width_ = width;
    height_ = height;
    return true;
}

bool DebrisLayer::ready() const {
    return programs_.allValid() && tileGrid_ && targets_.isPresent() && canvas_ != nullptr &&
           canvas_->target.isPresent() && width_ > 0 && height_ > 0;
}

RenderTarget* DebrisLayer::canvas() { return ready() ? &canvas_->target : nullptr; }

void DebrisLayer::run(const ScreenQuad& quad, const DebrisMaterial& row, const DebrisInputs& in) {
    if (!ready() || !quad.isPresent()) return;

    const float dt = held(in.dt, 1.0f / 60.0f, kMinStep, kMaxStep);
    const RenderTarget& canvasTarget = canvas_->target;
    const float aspect = canvasTarget.height() < 1 ? 1.7778f
                                                   : static_cast<float>(canvasTarget.width()) /
                                                         static_cast<float>(canvasTarget.height());
    advanceClocks(in, dt);

    ScopedProgram keepProgram;
    simulate(quad, row, in, dt, aspect);
    drawAtlas(quad, aspect);
    targets_.flip();
    findReach(quad, row, dt, aspect);
    drawPieces(quad, row, dt, aspect, in.hostViewport);
}

void DebrisLayer::advanceClocks(const DebrisInputs& in, float dt) {
    // On the host's clock, frame n sits at host time n × step and the first frame (n = 0) counts
    // as one, as the layer's own count does; a host time that gives no finite frame number
    // counts on from the last frame instead.
    const double step = static_cast<double>(dt);
    double n = in.hostClocked ? std::floor(in.hostTime / step + 0.5)
                              : std::numeric_limits<double>::quiet_NaN();
    double hostTime = in.hostTime;
    // The renewal period spreads the pieces' renewals evenly; a loop shorter than it renews
    // every piece once a loop.
    double renewal = std::max(1.0, std::round(kRenewSeconds / step));
    if (std::isfinite(n) && in.loopSeconds > 0.0 && std::isfinite(in.loopSeconds)) {
        // A loop the host plays: the debris follows the position in it.
        const double loop = std::max(1.0, std::round(in.loopSeconds / step));
        n = wrapped(n, loop);
        hostTime = n * step;
        renewal = std::min(renewal, loop);
    }
    if (std::isfinite(n)) {
        frames_ = static_cast<std::uint32_t>(wrapped(n + 1.0, static_cast<double>(kSeedPeriod)));
        ptime_ = static_cast<float>(wrapped(hostTime + step, kClockWrap));
        // Piece i is renewed where the frame number modulo the renewal period equals
        // floor(i × period / 96): the pieces spread evenly over the period.
        const double phase = wrapped(n, renewal);
        const double pieces = static_cast<double>(kDebrisPieces);
        renewFirst_ = static_cast<float>(std::ceil(phase * pieces / renewal));
        renewEnd_ = static_cast<float>(std::ceil((phase + 1.0) * pieces / renewal));
    } else {
        ptime_ = std::fmod(ptime_ + dt, kClockWrap);
        ++frames_;
        renewFirst_ = 0.0f;
        renewEnd_ = 0.0f;
    }
    seed_ = static_cast<float>(frames_ % kSeedPeriod) * 0.61803f + 1.0f;
}

void DebrisLayer::simulate(const ScreenQuad& quad, const DebrisMaterial& row,
                           const DebrisInputs& in, float dt, float aspect) {
    using U = SimulationUniform;
    const PassProgram<U>& p = programs_.simulation;
    p.use();
    const bool useMotion = in.useMotion && in.motionField != 0;
    p.set(U::UseMotion, useMotion ? 1.0f : 0.0f);
    p.set(U::Dt, dt);
    p.set(U::Amount, held(in.amount, 0.0f, 0.0f, 1.0f));
    p.set(U::Inertia, held(in.inertia, 1.0f, 0.0f, 2.0f));
    p.set(U::Seed, seed_);
    p.set(U::Aspect, aspect);
    p.set(U::MG, row.mG);
    p.set(U::MTau, row.mTau);
    p.set(U::MInherit, row.mInherit);
    p.set(U::MPop, row.mPop);
    p.set(U::MSpin, row.mSpin);
    p.set(U::MLife, row.mLife);
    p.set(U::MSizeMin, row.mSizeMin);
    p.set(U::MSizeMax, row.mSizeMax);
    p.set(U::MSpawn, row.mSpawn);
    p.set(U::MDrip, row.mDrip);
    p.set(U::MTurb, row.mTurb);
    p.set(U::MSizeBy, row.mSizeBy);
    p.set(U::MRest, row.mRest);
    p.set(U::MFric, row.mFric);
    p.set(U::MCollide, row.mCollide * held(in.collide, 1.0f, 0.0f, 1.0f));
    p.set(U::MFloor, held(in.ground, 1.0f, 0.0f, 1.0f));
    p.set(U::Renew, renewFirst_, renewEnd_);

    // All four passes read the current set and write one stage each of the other.
    ScopedTextures tex;
    p.bind(tex, U::FxTex, canvas_->target.textureName());
    p.bind(tex, U::S0Tex, targets_.read(0).textureName());
    p.bind(tex, U::S1Tex, targets_.read(1).textureName());
    p.bind(tex, U::S2Tex, targets_.read(2).textureName());
    p.bind(tex, U::PhysTex, in.physField);
    p.bind(tex, U::FieldTex, in.maskField);
    p.bind(tex, U::MotionTex, useMotion ? in.motionField : in.maskField);
    p.bind(tex, U::S3Tex, targets_.read(3).textureName());
    for (int stage = 0; stage < kDebrisStages; ++stage) {
        p.set(U::Stage, static_cast<float>(stage));
        drawIntoTarget(quad, targets_.write(stage));
    }
}

void DebrisLayer::drawAtlas(const ScreenQuad& quad, float aspect) {
    using U = AtlasUniform;
    const PassProgram<U>& p = programs_.atlas;
    p.use();
    p.set(U::Aspect, aspect);
    p.set(U::Renew, renewFirst_, renewEnd_);
    const auto next = static_cast<std::size_t>(1 - targets_.current);
    ScopedTextures tex;
    p.bind(tex, U::FxTex, canvas_->target.textureName());
    p.bind(tex, U::PrevAtlas,
           targets_.atlas[static_cast<std::size_t>(targets_.current)].textureName());
    p.bind(tex, U::S0Tex, targets_.write(0).textureName());
    p.bind(tex, U::S2Tex, targets_.write(2).textureName());
    drawIntoTarget(quad, targets_.atlas[next]);
}

void DebrisLayer::findReach(const ScreenQuad& quad, const DebrisMaterial& row, float dt,
                            float aspect) {
    ScopedTextures tex;
    useForPieces(programs_.reach, targets_, row, dt, aspect, tex);
    drawIntoTarget(quad, targets_.reach);
}

void DebrisLayer::drawPieces(const ScreenQuad& quad, const DebrisMaterial& row, float dt,
                             float aspect, const GLint (&hostViewport)[4]) {
    ScopedViewport keepViewport;
    if (hostViewport[2] > 0 && hostViewport[3] > 0)
        glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);

    // The effect everywhere first: the render program then only shades the tiles a piece or its
    // floor shadow can reach, each pixel once, so its cost follows the area the pieces cover on
    // any GL, software ones included, which cannot skip a branch for a whole group of pixels.
    {
        const PassProgram<CopyUniform>& copy = programs_.copy;
        copy.use();
        ScopedTextures tex;
        copy.bind(tex, CopyUniform::Src, canvas_->target.textureName());
        quad.draw();
    }

    using U = RenderUniform;
    const PassProgram<U>* forShape = programs_.shapes.programFor(row.mShape, paths_);
    const PassProgram<U>& p = forShape != nullptr ? *forShape : programs_.render;
    // After the flip the current set holds this frame's state and atlas.
    ScopedTextures tex;
    useForPieces(p, targets_, row, dt, aspect, tex);
    p.set(U::Ptime, ptime_);
    p.set(U::MTwinkle, row.mTwinkle);
    p.set(U::MAdditive, row.mAdditive);
    p.bind(tex, U::FxTex, canvas_->target.textureName());
    p.bind(tex, U::AtlasTex,
           targets_.atlas[static_cast<std::size_t>(targets_.current)].textureName());
    p.bind(tex, U::ReachTex, targets_.reach.textureName());
    // Tiles of about kTilePixels output pixels, at most kMaxTiles a side.
    // The host's viewport as read at the start of the frame; the current one only without it.
    GLint viewport[4] = {hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]};
    if (!(hostViewport[2] > 0 && hostViewport[3] > 0)) glGetIntegerv(GL_VIEWPORT, viewport);
    const auto tilesFor = [](GLint pixels) {
        return std::clamp((std::max(pixels, 1) + kTilePixels - 1) / kTilePixels, 1, kMaxTiles);
    };
    const int columns = tilesFor(viewport[2]);
    const int rows = tilesFor(viewport[3]);
    p.set(U::Tiles, static_cast<float>(columns), static_cast<float>(rows));
    ScopedVertexArray tiles(tileGrid_.name());
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, columns * rows);
}

void DebrisLayer::release() {
    programs_.release();
    tileGrid_.reset();
    targets_.release();
    releaseShared(canvas_);
    width_ = 0;
    height_ = 0;
    programsCompile_.reset();
}

GLuint DebrisLayer::stateTexture(int set, int stage) const {
    if (set < 0 || set > 1 || stage < 0 || stage >= kDebrisStages) return 0;
    return targets_.state[static_cast<std::size_t>(set)][static_cast<std::size_t>(stage)]
        .textureName();
}

GLuint DebrisLayer::atlasTexture(int set) const {
    if (set < 0 || set > 1) return 0;
    return targets_.atlas[static_cast<std::size_t>(set)].textureName();
}

} // namespace fx

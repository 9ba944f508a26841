// The effect's pre and state passes.
#include "framework/EffectPasses.h"

#include "gl/PassDraw.h"
#include "gl/ScopedState.h"

#include <algorithm>

namespace fx {
namespace {

// Draws an effect's reduced-size pre image and its persistent state, and lends both textures to
// the programs that read them. Each frame prepare() settles the target size and reports whether
// drawing is possible, then the caller makes the program current, and draw() sets the inputs and
// fills the target. The pre image is rebuilt from nothing each time, while the state alternates
// between two textures, reading one and writing the other. The state pass can read the pre image,
// so that has to be drawn first.
void setTexel(GLint location, TargetSize size) {
    glUniform2f(location, 1.0f / static_cast<float>(size.width),
                1.0f / static_cast<float>(size.height));
}

} // namespace

void PrePass::configure(float scale, int maxPixels, TargetSize fixedSize) {
    scale_ = scale;
    maxPixels_ = maxPixels;
    fixedSize_ = fixedSize;
}

bool PrePass::compile(const std::string& vertex, const std::string& fragment) {
    return program_.compileSources(vertex, fragment, kMainUniforms);
}

void PrePass::release() {
    program_.release();
    target_.release();
    size_ = TargetSize{};
}

bool PrePass::prepare(const ScaledSize& scaled) {
    // Sizes follow the scaled output; the pre image carries nothing between frames.
    const TargetSize size = preSize(scaled, scale_, maxPixels_, fixedSize_);
    // A failed creation leaves size_ at 0 × 0 and no target, so the next frame tries again.
    if (size != size_ || !target_.isPresent()) {
        target_.release();
        const GLenum format = fixedSize_.width > 0 ? GL_RGBA32F : GL_RGBA16F;
        size_ = target_.create(size.width, size.height, format) ? size : TargetSize{};
    }
    return size_.width != 0 && program_.isValid();
}

void PrePass::draw(const ScreenQuad& quad, const SharedInputs& in, const ScaledSize& scaled) {
    const MainUniformLocations& loc = program_.uniforms();
    // The resolution is that of the scaled output, not of the smaller pre target, whose own size
    // reaches the shader only as PreTexel.
    loc.set(MainUniform::Resolution, static_cast<float>(scaled.width),
            static_cast<float>(scaled.height));
    ScopedTextures tex;
    bindSharedInputs(loc, tex, in);
    setTexel(loc[MainUniform::PreTexel], size_);
    drawIntoTarget(quad, target_);
}

void PrePass::bindFor(const MainUniformLocations& loc, ScopedTextures& tex) const {
    if (size_.width <= 0) return;
    loc.bind(tex, MainUniform::PreTex, target_.textureName());
    setTexel(loc[MainUniform::PreTexel], size_);
}

void StatePass::configure(float scale, int iterations) {
    scale_ = scale;
    // A count of 0 or -3 becomes 1, so draw() writes and flips at least once.
    iterations_ = std::max(1, iterations);
}

bool StatePass::compile(const std::string& vertex, const std::string& fragment) {
    return program_.compileSources(vertex, fragment, kMainUniforms);
}

void StatePass::release() {
    program_.release();
    pair_.release();
    size_ = TargetSize{};
    // A negative time marks that no step was taken yet, which makes the next prepare() clear the
    // state.
    lastStep_ = -1.0;
}

bool StatePass::prepare(int viewportW, int viewportH, double now) {
    const TargetSize size = stateSize(viewportW, viewportH, scale_);
    bool made = false;
    if (size != size_ || !pair_.targets[0].isPresent()) {
        size_ = pair_.recreate(size.width, size.height, GL_RGBA16F) ? size : TargetSize{};
        made = true;
    }
    const double gap = now - lastStep_;
    // The negated comparison also catches a NaN gap, which a plain gap < 0.0 would let through to
    // the clamp.
    if (made || lastStep_ < 0.0 || !(gap >= 0.0) || gap > 1.0) {
        dt_ = 1.0f / 60.0f;
        pair_.targets[0].clear(0, 0, 0, 0);
        pair_.targets[1].clear(0, 0, 0, 0);
    } else {
        // A gap of 1/30 s is used as it is; 0.5 s keeps the state but steps only 1/15 s, and 0.001
        // s is raised to 1/240 s.
        dt_ = static_cast<float>(std::clamp(gap, 1.0 / 240.0, 1.0 / 15.0));
    }
    lastStep_ = now;
    return size_.width != 0 && program_.isValid();
}

void StatePass::draw(const ScreenQuad& quad, const SharedInputs& in, const PrePass* pre,
                     int viewportW, int viewportH) {
    const MainUniformLocations& loc = program_.uniforms();
    loc.set(MainUniform::Resolution, static_cast<float>(viewportW), static_cast<float>(viewportH));
    for (int it = 0; it < iterations_; ++it) {
        // Bound anew in each iteration, because the flip below changes which texture holds the
        // newest state. With three iterations the third reads what the second wrote.
        ScopedTextures tex;
        bindSharedInputs(loc, tex, in);
        loc.setInt(MainUniform::StateIter, it);
        // Each iteration gets the whole frame's dt_, not a share of it.
        bindFor(loc, tex);
        if (pre != nullptr) pre->bindFor(loc, tex);
        drawIntoTarget(quad, pair_.write());
        pair_.flip();
    }
}

void StatePass::bindFor(const MainUniformLocations& loc, ScopedTextures& tex) const {
    if (size_.width <= 0) return;
    loc.bind(tex, MainUniform::StateTex, pair_.read().textureName());
    setTexel(loc[MainUniform::StateTexel], size_);
    glUniform1f(loc[MainUniform::StateDt], dt_);
}

} // namespace fx

// Physics passes.
#include "fields/PhysicsField.h"

#include "gl/FieldPassTimes.h"
#include "gl/PassDraw.h"
#include "gl/ScopedState.h"

#include <cstdlib>

namespace fx {
namespace {

/// Draws the bound program once into two textures of `width` x `height` through `framebuffer`,
/// output 0 into `first` and output 1 into `second`. The draw buffers belong to that
/// framebuffer, so the host's stay as they were.
void drawIntoTwo(const ScreenQuad& quad, GLuint framebuffer, GLuint first, GLuint second, int width,
                 int height) {
    ScopedFramebuffer bound(framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, first, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second, 0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // A new framebuffer object draws to attachment 0 alone, so without this call output 1 would be
    // dropped.
    glDrawBuffers(2, buffers);
    ScopedViewport viewport;
    // The size comes from the caller because the targets differ: the preparation textures are four
    // texels wider and higher than the field.
    glViewport(0, 0, width, height);
    quad.draw();
}

} // namespace
// FX_PHYSICS_TWO_STAGE is tested for presence alone, so FX_PHYSICS_TWO_STAGE=0 selects the two
// stages as well. The answer is kept in twoStages_ because run() must take the path whose program
// and uniform table were built here.
bool PhysicsField::compile(bool inertiaPreFilter) {
    twoStages_ = std::getenv("FX_PHYSICS_TWO_STAGE") != nullptr;
    if (twoStages_) {
        if (!physics_.compile("fields/physics.frag", kPhysicsUniforms)) return false;
    } else {
        // The define and the longer table go together: this form has flowTex and neighbourTex,
        // which runOneDraw() binds. The preparation program is compiled only here, since
        // runTwoStages() does without it.
        if (!physics_.compile("fields/physics.frag", kPreparedPhysicsUniforms,
                              "#define FX_FLOW_PREPARED 1\n") ||
            !flowPrep_.compile("fields/flow_prep.frag", kFlowPrepUniforms))
            return false;
    }
    return !inertiaPreFilter || preFilter_.compile("fields/inertia_pre.frag", kPreFilterUniforms);
}

void PhysicsField::release() {
    physics_.release();
    flowPrep_.release();
    preFilter_.release();
    flow_.release();
    neighbours_.release();
    prepared_ = GlFramebuffer();
    bothPairs_ = GlFramebuffer();
    field_.release();
    velocity_.release();
    inertia_.release();
    size_ = TargetSize{};
}

bool PhysicsField::createTargets(TargetSize size, bool inertia) {
    // Cleared first, so a creation that fails halfway leaves 0 × 0 and not the size of targets
    // already released.
    size_ = TargetSize{};
    for (std::size_t i = 0; i < 2; ++i) {
        RenderTarget& field = field_.targets[i];
        RenderTarget& velocity = velocity_.targets[i];
        field.release();
        velocity.release();
        if (!field.create(size.width, size.height, GL_RGBA16F) ||
            !velocity.create(size.width, size.height, GL_RGBA16F))
            return false;
        // The inertia field is a single texture, not a pair, so it is made on the first turn of
        // the loop only.
        if (i == 0 && inertia) {
            inertia_.release();
            if (!inertia_.create(size.width, size.height, GL_RGBA16F)) return false;
        }
        // New texture storage has undefined contents, and the first run() reads one side of each
        // pair as the previous frame.
        field.clear(0, 0, 0, 0);
        velocity.clear(0, 0, 0, 0);
    }
    size_ = size;
    warm_.restart();
    return true;
}

// Needs a successful createTargets() before it, since the texel size divides by size_. A 320 × 180
// field gives a fieldTexel of 0.003125 × 0.00556.
void PhysicsField::run(const ScreenQuad& quad, GLuint maskField, float dt, float inertia) {
    ScopedProgram keep;
    physics_.use();
    physics_.set(PhysicsUniform::FieldTexel, 1.0f / static_cast<float>(size_.width),
                 1.0f / static_cast<float>(size_.height));
    physics_.set(PhysicsUniform::Dt, dt);
    physics_.set(PhysicsUniform::Warm, warm_.warm());
    physics_.set(PhysicsUniform::Inertia, inertia);
    if (twoStages_)
        runTwoStages(quad, maskField);
    else if (!runOneDraw(quad, maskField))
        return; // nothing drawn: the newest field stays the newest
    // Flipped only after drawing, so that read() names what was just written and field() returns
    // this frame's result. Both must flip, or the next frame would pair a displacement with the
    // spring state of another frame.
    field_.flip();
    velocity_.flip();
    // A failed runOneDraw() returns before this, so a frame without a draw does not use up the
    // warm-up.
    warm_.countDown();
}

void PhysicsField::runTwoStages(const ScreenQuad& quad, GLuint maskField) {
    // Both stages read the previous frame's pairs, which are flipped together.
    passTimes::openPass(passTimes::FieldPass::Physics);
    ScopedTextures tex;
    physics_.bind(tex, PhysicsUniform::FieldTex, maskField);
    physics_.bind(tex, PhysicsUniform::PhysTex, field_.read().textureName());
    physics_.bind(tex, PhysicsUniform::PhysVTex, velocity_.read().textureName());
    physics_.set(PhysicsUniform::Stage, 0.0f);
    drawIntoTarget(quad, velocity_.write());
    // Nothing is flipped or bound again between the stages, so stage 1 does not see the spring
    // state stage 0 has just written.
    physics_.set(PhysicsUniform::Stage, 1.0f);
    drawIntoTarget(quad, field_.write());
}

bool PhysicsField::runOneDraw(const ScreenQuad& quad, GLuint maskField) {
    // Two extra texels on each side: a 320 × 180 field is prepared at 324 × 184.
    const int w = size_.width + 4, h = size_.height + 4;
    // Made on first use and again when the field size changes. Both are tested and released
    // together, so if only the second creation fails, the next frame makes the two afresh on one
    // grid.
    if (flow_.width() != w || flow_.height() != h || !flow_.isPresent() ||
        !neighbours_.isPresent()) {
        flow_.release();
        neighbours_.release();
        // Without them the pairs keep last frame's values.
        if (!flow_.create(w, h, GL_RGBA32F) || !neighbours_.create(w, h, GL_RGBA16F)) return false;
    }
    if (!prepared_) prepared_ = makeFramebuffer();
    if (!bothPairs_) bothPairs_ = makeFramebuffer();
    {
        passTimes::openPass(passTimes::FieldPass::FlowPrep);
        // run() has already made the physics program current and set its uniforms. This scope
        // brings it back after the preparation draw, which the Stage uniform set below relies on.
        ScopedProgram keepPhysics;
        flowPrep_.use();
        ScopedTextures tex;
        flowPrep_.bind(tex, FlowPrepUniform::FieldTex, maskField);
        flowPrep_.bind(tex, FlowPrepUniform::PhysVTex, velocity_.read().textureName());
        flowPrep_.bind(tex, FlowPrepUniform::PhysTex, field_.read().textureName());
        drawIntoTwo(quad, prepared_.name(), flow_.textureName(), neighbours_.textureName(), w, h);
    }
    passTimes::openPass(passTimes::FieldPass::Physics);
    // The one-draw form runs with the stage fixed at 1, and its single draw fills both pairs.
    physics_.set(PhysicsUniform::Stage, 1.0f);
    ScopedTextures tex;
    physics_.bind(tex, PhysicsUniform::FieldTex, maskField);
    physics_.bind(tex, PhysicsUniform::PhysTex, field_.read().textureName());
    physics_.bind(tex, PhysicsUniform::PhysVTex, velocity_.read().textureName());
    // The prepared textures are attached to prepared_, while the draw below goes through
    // bothPairs_, so no texture is read and written in the same draw.
    physics_.bind(tex, PhysicsUniform::FlowTex, flow_.textureName());
    physics_.bind(tex, PhysicsUniform::NeighbourTex, neighbours_.textureName());
    // Output 0 is the body velocity and displacement, output 1 the spring state.
    drawIntoTwo(quad, bothPairs_.name(), field_.write().textureName(),
                velocity_.write().textureName(), size_.width, size_.height);
    return true;
}

void PhysicsField::runPreFilter(const ScreenQuad& quad, float aspYX) {
    // The program is missing when compile() was told to leave the pre-filter out; inertia_ is then
    // left as it is.
    if (!preFilter_.isValid()) return;
    passTimes::openPass(passTimes::FieldPass::PreFilter);
    ScopedProgram keep;
    preFilter_.use();
    preFilter_.set(PreFilterUniform::AspYX, aspYX);
    ScopedTextures tex;
    // Reads the side that run() flipped to, so it has to be called after run() to filter this
    // frame's displacement.
    preFilter_.bind(tex, PreFilterUniform::PhysTex, field_.read().textureName());
    drawIntoTarget(quad, inertia_);
}

} // namespace fx

// Physics passes.
#include "fields/PhysicsField.h"

#include "framework/PassDraw.h"
#include "gl/ScopedState.h"

#include <cstdlib>

namespace fx {
bool PhysicsField::compile(bool inertiaPreFilter) {
    twoStages_ = std::getenv("FX_PHYSICS_TWO_STAGE") != nullptr;
    if (twoStages_) {
        if (!physics_.compile("fields/physics.frag", kPhysicsUniforms)) return false;
    } else {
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
    bothPairs_ = GlFramebuffer();
}

void PhysicsField::run(const ScreenQuad& quad, FieldTargets& t, float dt, float inertia) {
    ScopedProgram keep;
    physics_.use();
    glUniform1i(physics_.loc(PhysicsUniform::FieldTex), 0);
    glUniform1i(physics_.loc(PhysicsUniform::PhysTex), 1);
    glUniform1i(physics_.loc(PhysicsUniform::PhysVTex), 2);
    glUniform2f(physics_.loc(PhysicsUniform::FieldTexel),
                1.0f / static_cast<float>(t.fieldSize.width),
                1.0f / static_cast<float>(t.fieldSize.height));
    glUniform1f(physics_.loc(PhysicsUniform::Dt), dt);
    glUniform1f(physics_.loc(PhysicsUniform::Warm), t.physicsWarm.warm());
    glUniform1f(physics_.loc(PhysicsUniform::Inertia), inertia);
    if (twoStages_)
        runTwoStages(quad, t);
    else
        runOneDraw(quad, t);
    t.physField.flip();
    t.physVelocity.index = t.physField.index;
    t.physicsWarm.countDown();
}

void PhysicsField::runTwoStages(const ScreenQuad& quad, FieldTargets& t) {
    // Both stages read the previous frame's pairs; the pairs share one index.
    ScopedTextures tex{{0, t.maskField.read().textureName()},
                       {1, t.physField.read().textureName()},
                       {2, t.physVelocity.read().textureName()}};
    glUniform1f(physics_.loc(PhysicsUniform::Stage), 0.0f);
    drawIntoTarget(quad, t.physVelocity.write());
    glUniform1f(physics_.loc(PhysicsUniform::Stage), 1.0f);
    drawIntoTarget(quad, t.physField.write());
}

void PhysicsField::runOneDraw(const ScreenQuad& quad, FieldTargets& t) {
    const int w = t.fieldSize.width + 4, h = t.fieldSize.height + 4;
    if (flow_.width() != w || flow_.height() != h || !flow_.isPresent()) {
        flow_.release();
        if (!flow_.create(w, h, GL_RGBA32F)) return; // the pairs keep last frame's values
    }
    if (!bothPairs_) bothPairs_ = makeFramebuffer();
    {
        ScopedProgram keepPhysics;
        flowPrep_.use();
        glUniform1i(flowPrep_.loc(FlowPrepUniform::FieldTex), 0);
        glUniform1i(flowPrep_.loc(FlowPrepUniform::PhysVTex), 1);
        ScopedTextures tex{{0, t.maskField.read().textureName()},
                           {1, t.physVelocity.read().textureName()}};
        drawIntoTarget(quad, flow_);
    }
    glUniform1i(physics_.loc(PhysicsUniform::FlowTex), 3);
    glUniform1f(physics_.loc(PhysicsUniform::Stage), 1.0f);
    ScopedTextures tex{{0, t.maskField.read().textureName()},
                       {1, t.physField.read().textureName()},
                       {2, t.physVelocity.read().textureName()},
                       {3, flow_.textureName()}};
    // Output 0 is the body velocity and displacement, output 1 the spring state. The draw
    // buffers belong to this framebuffer, so the host's stay as they were.
    ScopedFramebuffer bound(bothPairs_.name());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           t.physField.write().textureName(), 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                           t.physVelocity.write().textureName(), 0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);
    ScopedViewport viewport;
    glViewport(0, 0, t.fieldSize.width, t.fieldSize.height);
    quad.draw();
}

void PhysicsField::runPreFilter(const ScreenQuad& quad, FieldTargets& t, float aspYX) {
    if (!preFilter_.isValid()) return;
    ScopedProgram keep;
    preFilter_.use();
    glUniform1i(preFilter_.loc(PreFilterUniform::PhysTex), 0);
    glUniform1f(preFilter_.loc(PreFilterUniform::AspYX), aspYX);
    ScopedTextures tex{{0, t.physField.read().textureName()}};
    drawIntoTarget(quad, t.inertiaField);
}

} // namespace fx

// Physics passes.
#include "fields/PhysicsField.h"

#include "framework/PassDraw.h"
#include "gl/ScopedState.h"

namespace fx {
bool PhysicsField::compile(bool inertiaPreFilter) {
    if (!physics_.compile("fields/physics.frag", kPhysicsUniforms)) return false;
    return !inertiaPreFilter || preFilter_.compile("fields/inertia_pre.frag", kPreFilterUniforms);
}

void PhysicsField::release() {
    physics_.release();
    preFilter_.release();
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
    {
        // Both stages read the previous frame's pairs; the pairs share one index.
        ScopedTextures tex{{0, t.maskField.read().textureName()},
                           {1, t.physField.read().textureName()},
                           {2, t.physVelocity.read().textureName()}};
        glUniform1f(physics_.loc(PhysicsUniform::Stage), 0.0f);
        drawIntoTarget(quad, t.physVelocity.write());
        glUniform1f(physics_.loc(PhysicsUniform::Stage), 1.0f);
        drawIntoTarget(quad, t.physField.write());
    }
    t.physField.flip();
    t.physVelocity.index = t.physField.index;
    t.physicsWarm.countDown();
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

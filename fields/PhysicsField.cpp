// Physics passes.
#include "fields/PhysicsField.h"

#include "framework/PassDraw.h"
#include "gl/ScopedState.h"

namespace fx {
namespace {
enum PhysU { PField, PPhys, PVel, PFieldTexel, PDt, PWarm, PInertia, PStage };
enum PreU { FPhys, FAsp };
} // namespace

bool PhysicsField::compile(bool inertiaPreFilter) {
    if (!physics_.compile("fields/physics.frag", {"fieldTex", "physTex", "physVTex", "fieldTexel",
                                                  "dt", "warm", "inertia", "stage"}))
        return false;
    return !inertiaPreFilter || preFilter_.compile("fields/inertia_pre.frag", {"physTex", "aspYX"});
}

void PhysicsField::release() {
    physics_.release();
    preFilter_.release();
}

void PhysicsField::run(const ScreenQuad& quad, FieldTargets& t, float dt, float inertia) {
    ScopedProgram keep;
    physics_.use();
    glUniform1i(physics_.loc(PField), 0);
    glUniform1i(physics_.loc(PPhys), 1);
    glUniform1i(physics_.loc(PVel), 2);
    glUniform2f(physics_.loc(PFieldTexel), 1.0f / static_cast<float>(t.fieldSize.width),
                1.0f / static_cast<float>(t.fieldSize.height));
    glUniform1f(physics_.loc(PDt), dt);
    glUniform1f(physics_.loc(PWarm), t.physicsWarm.warm());
    glUniform1f(physics_.loc(PInertia), inertia);
    {
        // Both stages read the previous frame's pairs; the pairs share one index.
        ScopedTextures tex{{0, t.maskField.read().textureName()},
                           {1, t.physField.read().textureName()},
                           {2, t.physVelocity.read().textureName()}};
        glUniform1f(physics_.loc(PStage), 0.0f);
        drawIntoTarget(quad, t.physVelocity.write());
        glUniform1f(physics_.loc(PStage), 1.0f);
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
    glUniform1i(preFilter_.loc(FPhys), 0);
    glUniform1f(preFilter_.loc(FAsp), aspYX);
    ScopedTextures tex{{0, t.physField.read().textureName()}};
    drawIntoTarget(quad, t.inertiaField);
}

} // namespace fx

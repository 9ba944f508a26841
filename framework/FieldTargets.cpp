// Creation of the analysis-field set and release of everything an instance owns.
#include "framework/FieldTargets.h"

namespace fx {

bool FieldTargets::ensureAnalysisFields(int w, int h, bool motion, bool inertia, bool* recreated) {
    if (recreated != nullptr) *recreated = false;
    const TargetSize size{w, h};
    // Only two textures are probed because fieldSize is recorded last and so vouches for the rest;
    // motion and inertia are not compared, so changing them alone rebuilds nothing.
    if (size == fieldSize && maskWork.isPresent() && blurScratch.isPresent()) return true;

    // Zeroed before anything is created, so a failed return below leaves 0 × 0 and the next call
    // for a real size misses the early exit and starts over.
    fieldSize = TargetSize{};
    maskWork.release();
    blurScratch.release();
    if (!maskWork.create(w, h, GL_RGBA16F) || !blurScratch.create(w, h, GL_RGBA16F)) return false;
    if (!maskField.recreate(w, h, GL_RGBA16F)) return false;
    maskWarm.restart();

    if (motion) {
        if (!motionField.recreate(w, h, GL_RGBA16F)) return false;
        // Both halves start at zero, so whichever one is read first as history shows no motion.
        motionField.targets[0].clear(0, 0, 0, 0);
        motionField.targets[1].clear(0, 0, 0, 0);
        motionWarm.restart();
    }
    for (int i = 0; i < 2; ++i) {
        RenderTarget& phys = physField.targets[static_cast<std::size_t>(i)];
        RenderTarget& vel = physVelocity.targets[static_cast<std::size_t>(i)];
        phys.release();
        vel.release();
        if (!phys.create(w, h, GL_RGBA16F) || !vel.create(w, h, GL_RGBA16F)) return false;
        // There is one inertia field for the two physics halves, hence the first round only.
        if (i == 0 && inertia) {
            inertiaField.release();
            if (!inertiaField.create(w, h, GL_RGBA16F)) return false;
        }
        phys.clear(0, 0, 0, 0);
        vel.clear(0, 0, 0, 0);
    }
    fieldSize = size;
    // From 2, warm() stays 0 until countDown() has run twice, then gives 1.
    physicsWarm.restart();
    if (recreated != nullptr) *recreated = true;
    return true;
}

void FieldTargets::releaseAll() {
    maskWork.release();
    blurScratch.release();
    maskField.release();
    motionField.release();
    physField.release();
    physVelocity.release();
    inertiaField.release();
    stabilisedInput.release();
    revealField.release();
    for (RenderTarget& t : echoFrames)
        t.release();
    preTarget.release();
    stateTex.release();
    releaseShared(scaledSlot);
    // With the sizes at zero, the next ensureAnalysisFields() builds the set again.
    fieldSize = stabilisationSize = echoSize = preSize = stateSize = scaledSize = TargetSize{};
}

} // namespace fx

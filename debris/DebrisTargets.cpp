// Creation, clearing and release of the debris state and atlas targets.
#include "debris/DebrisTargets.h"

namespace fx {

// Treats the layer's textures as one unit, so a caller gets a single yes or no instead of a
// partial state. create passes through release first, which lets it run again over live targets,
// and each of its failure paths ends in release too. isPresent walks the same targets and stops at
// the first missing one.
bool DebrisTargets::isPresent() const {
    for (const auto& set : state)
        for (const RenderTarget& t : set)
            if (!t.isPresent()) return false;
    return atlas[0].isPresent() && atlas[1].isPresent() && reach.isPresent();
}

bool DebrisTargets::create() {
    release();
    for (std::size_t set = 0; set < 2; ++set) {
        for (RenderTarget& t : state[set]) {
            if (!t.create(kDebrisPieces, 1, GL_RGBA32F)) {
                release();
                return false;
            }
        }
        if (!atlas[set].create(kDebrisAtlasWidth, kDebrisAtlasHeight, GL_RGBA8)) {
            release();
            return false;
        }
    }
    if (!reach.create(kDebrisPieces, kDebrisReachRows, GL_RGBA32F)) {
        release();
        return false;
    }
    // Every piece starts dead and every tile empty.
    reach.clear(0.0f, 0.0f, 0.0f, 0.0f);
    // Both sets are cleared, not just one: neither create nor release resets current, so either
    // set may be the first one read.
    for (auto& set : state)
        for (RenderTarget& t : set)
            t.clear(0.0f, 0.0f, 0.0f, 0.0f);
    for (RenderTarget& t : atlas)
        t.clear(0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

void DebrisTargets::release() {
    for (auto& set : state)
        for (RenderTarget& t : set)
            t.release();
    for (RenderTarget& t : atlas)
        t.release();
    reach.release();
}

} // namespace fx

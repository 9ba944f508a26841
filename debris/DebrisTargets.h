// The debris layer's own targets: two sets (A and B) of four 96 × 1 RGBA32F state stages and a
// 384 × 256 RGBA8 atlas, with the index of the set that holds the previous frame, and the table
// of where each piece can draw, made again every frame.
#pragma once

#include "gl/RenderTarget.h"

#include <array>

namespace fx {

constexpr int kDebrisPieces = 96;
constexpr int kDebrisStages = 4;
constexpr int kDebrisAtlasWidth = 384;
constexpr int kDebrisAtlasHeight = 256;
constexpr int kDebrisReachRows = 2;

struct DebrisTargets {
    std::array<std::array<RenderTarget, kDebrisStages>, 2> state; ///< [set][stage]
    std::array<RenderTarget, 2> atlas;                            ///< [set]
    RenderTarget reach; ///< kDebrisPieces × kDebrisReachRows RGBA32F: the reach pass's table
    int current = 0;    ///< the set read this frame; the other one is written, then they flip

    /// All eleven present.
    bool isPresent() const;
    /// Creates set A then set B (stages 0..3, then the atlas), then the reach table, and clears
    /// all eleven to transparent black. Stops at the first failure and releases whatever it had
    /// made, so the layer never holds a partial set. The caller's bindings and viewport are left as
    /// found.
    [[nodiscard]] bool create();
    void release();

    RenderTarget& read(int stage) { return state[static_cast<std::size_t>(current)][idx(stage)]; }
    RenderTarget& write(int stage) {
        return state[static_cast<std::size_t>(1 - current)][idx(stage)];
    }
    void flip() { current = 1 - current; }

private:
    static std::size_t idx(int stage) { return static_cast<std::size_t>(stage); }
};

} // namespace fx

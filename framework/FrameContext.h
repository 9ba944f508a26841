// What one frame carries from stage to stage: the input, the host's viewport, the render scale
// and the values every stage reads, computed once when the frame starts.
#pragma once

#include "gl/PassTimeLine.h"
#include "gl/RenderTarget.h"
#include "gl/TargetSizes.h"
#include "host/FfglAbi.h"

namespace fx {

/// The stages of a frame, in order; passTimes::kStageNames holds their pass-time labels.
enum class Stage { Stab, Fields, Hist, Pre, State, Main, Blit, Debris };
static_assert(static_cast<int>(Stage::Debris) + 1 == passTimes::kStageCount,
              "one pass-time label a stage");

/// Where the main pass draws.
enum class MainTargetKind {
    Direct,      ///< the host's framebuffer with the host's viewport
    Scaled,      ///< the shared scaled target, blitted to the host afterwards
    DebrisCanvas ///< the debris layer's canvas, composited by the debris stage
};

struct MainTarget {
    MainTargetKind kind = MainTargetKind::Direct;
    RenderTarget* target = nullptr; ///< null for Direct
};

struct FrameContext {
    FFGLTextureStruct input{}; ///< the first input texture of the call
    float maxU = 1.0f;         ///< image size / hardware size
    float maxV = 1.0f;
    GLint hostViewport[4] = {}; ///< x, y, width, height as read at the start of the frame
    float scale = 1.0f;         ///< render scale
    ScaledSize scaled;
    bool inertiaPreFilter = false; ///< the main pass reads the low-passed inertia field

    float maskMode = 0.0f; ///< a MaskMode value, or the Mask_Source option as the host set it
    float lumaKey = 0.0f;
    float edgeSmooth = 0.0f;
    float floorRate = 1.0f;   ///< smoothing floor from the previous frame's simulation step
    float motionDecay = 0.0f; ///< per-frame persistence of the motion and reveal fields
    bool revealRequested = false;
    bool scopeOn = false;
    float inertia = 0.0f; ///< read when the physics runs

    /// The host's input texture until the stabilisation replaces it by its newest copy.
    GLuint currentInput = 0;
    MainTarget main;

    int width() const { return hostViewport[2]; }
    int height() const { return hostViewport[3]; }
};

} // namespace fx

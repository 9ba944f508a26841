// Size rules of the offscreen targets and the render scale: pure arithmetic, no GL.
// Sizes round half away from zero; no NaN or infinity ever reaches an integer conversion.
#pragma once

#include <optional>

namespace fx {

/// Width of every analysis field, texels.
constexpr int fieldWidth = 480;

/// A target size in texels; 0 × 0 stands for "no target".
struct TargetSize {
    int width = 0;
    int height = 0;
};

inline bool operator==(const TargetSize& a, const TargetSize& b) {
    return a.width == b.width && a.height == b.height;
}
inline bool operator!=(const TargetSize& a, const TargetSize& b) { return !(a == b); }

/// The main pass's size at the render scale, texels.
struct ScaledSize {
    int width = 0;           ///< at least 16
    int height = 0;          ///< at least 16
    int unclampedHeight = 0; ///< before the minimum of 16; the pre size rule compares this one
};

/// Analysis-field height, texels, for a viewport of W × H pixels; from 16 to 4320 (a viewport
/// more than 9 times taller than wide gets fields of texels taller than wide).
int fieldHeight(int viewportWidth, int viewportHeight);

/// The options of `Render_Scale`, by index: "Auto", "Full", "75%", "50%".
enum class RenderScaleOption { Auto = 0, Full = 1, ThreeQuarters = 2, Half = 3 };

/// Main-pass scale factor in (0, 1] for a W × H pixel viewport. `renderScaleOption` is the raw
/// `Render_Scale` value (Full, "75%" or "50%" after rounding); Auto, any other value,
/// a non-finite one or none at all picks the automatic scale, which holds the pass to 3840 × 2160
/// pixels when the output is more than about 9.8 million.
float renderScale(int viewportWidth, int viewportHeight, std::optional<float> renderScaleOption);

/// Size of the main pass for a W × H pixel viewport drawn at `scale`.
ScaledSize scaledSize(int viewportWidth, int viewportHeight, float scale);

/// Stabilised-input size, texels: the input's allocated size (at least 1 × 1), limited to the
/// scaled size when the scale is below 0.999.
TargetSize stabilisationSize(int hardwareWidth, int hardwareHeight, float scale,
                             const ScaledSize& scaled);

/// Echo-frame size, texels: the viewport times `echoScale`, at least 8, then held to
/// 1920 × 1080 pixels.
TargetSize echoSize(int viewportWidth, int viewportHeight, float echoScale);

/// State-target size, texels: the viewport times `stateScale`, with the echo frames' limits.
TargetSize stateSize(int viewportWidth, int viewportHeight, float stateScale);

/// Pre-target size, texels: the scaled size times `preScale`, but never fewer than 720 lines (or
/// the output's lines when it is shorter), within max(4096, `preMaxPixels`) pixels, at least 8.
/// A `fixedSize` with width > 0 replaces the result.
TargetSize preSize(const ScaledSize& scaled, float preScale, int preMaxPixels,
                   TargetSize fixedSize);

} // namespace fx

// Size rules of the offscreen targets and the render scale.
#include "gl/TargetSizes.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace fx {

namespace {

/// Pixels of 3840 × 2160: the automatic render scale's budget for the main pass.
constexpr double mainPassMaxPixels = 8294400.0;
/// Pixels of 1920 × 1080: the budget of echo frames and state targets.
constexpr double echoStateMaxPixels = 2073600.0;
/// Smallest pixel budget a pre target may be given.
constexpr int preMinBudget = 4096;
constexpr int minFieldHeight = 16;
/// The fields' texels within the echo and state budget: 480 × 4320 = 2,073,600. Only a viewport
/// 9 times taller than wide or more meets it; the fields' texels are then taller than wide,
/// where square ones would make targets of hundreds of megabytes, and beyond the GL's texture
/// limit from 34 times taller than wide.
constexpr int maxFieldHeight = static_cast<int>(echoStateMaxPixels) / fieldWidth;
constexpr int minScaledSide = 16;
constexpr int minEchoPreStateSide = 8;

/// Rounds half away from zero, as lround does, held inside int; NaN gives 0. Floats promote
/// exactly, so a float argument rounds as lroundf would.
int roundToInt(double v) {
    if (std::isnan(v)) return 0;
    v = std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
    return static_cast<int>(std::llround(v));
}

/// Truncates towards zero, held inside int; NaN gives 0.
int truncateToInt(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(
        std::clamp(std::trunc(v), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

/// Shrinks both sides by the same factor until w·h fits `budget` pixels, truncating.
TargetSize limitPixels(TargetSize s, double budget) {
    const double ratio = static_cast<double>(s.width) * static_cast<double>(s.height) / budget;
    if (ratio > 1.0) {
        const double k = 1.0 / std::sqrt(ratio);
        s.width = std::max(minEchoPreStateSide, truncateToInt(s.width * k));
        s.height = std::max(minEchoPreStateSide, truncateToInt(s.height * k));
    }
    return s;
}

/// Viewport times `scale` (single precision), at least 8, within the echo and state budget.
TargetSize scaledWithinEchoBudget(int viewportWidth, int viewportHeight, float scale) {
    TargetSize s;
    s.width = std::max(minEchoPreStateSide, roundToInt(static_cast<float>(viewportWidth) * scale));
    s.height =
        std::max(minEchoPreStateSide, roundToInt(static_cast<float>(viewportHeight) * scale));
    return limitPixels(s, echoStateMaxPixels);
}

/// The index of a Render_Scale option, as the rounded parameter value is compared with it.
constexpr double renderScaleIndex(RenderScaleOption option) { return static_cast<double>(option); }

} // namespace

int fieldHeight(int viewportWidth, int viewportHeight) {
    const double w = std::max(viewportWidth, 1);
    const double h = std::max(viewportHeight, 1);
    const int height =
        std::max(minFieldHeight, roundToInt(h * static_cast<double>(fieldWidth) / w));
    return std::min(height, maxFieldHeight);
}

float renderScale(int viewportWidth, int viewportHeight, std::optional<float> renderScaleOption) {
    if (renderScaleOption && std::isfinite(*renderScaleOption)) {
        // Compared as a rounded float so that a huge value never meets an integer conversion.
        const double option = std::round(static_cast<double>(*renderScaleOption));
        if (option == renderScaleIndex(RenderScaleOption::Full)) return 1.0f;
        if (option == renderScaleIndex(RenderScaleOption::ThreeQuarters)) return 0.75f;
        if (option == renderScaleIndex(RenderScaleOption::Half)) return 0.5f;
    }
    const double pixels = static_cast<double>(std::max(viewportWidth, 0)) *
                          static_cast<double>(std::max(viewportHeight, 0));
    if (pixels > 1.0) {
        const double s = std::sqrt(mainPassMaxPixels / pixels);
        if (s < 0.92) return static_cast<float>(s);
    }
    return 1.0f;
}

ScaledSize scaledSize(int viewportWidth, int viewportHeight, float scale) {
    ScaledSize s;
    s.width = std::max(minScaledSide, roundToInt(static_cast<float>(viewportWidth) * scale));
    s.unclampedHeight = roundToInt(static_cast<float>(viewportHeight) * scale);
    s.height = std::max(minScaledSide, s.unclampedHeight);
    return s;
}

TargetSize stabilisationSize(int hardwareWidth, int hardwareHeight, float scale,
                             const ScaledSize& scaled) {
    TargetSize s{std::max(hardwareWidth, 1), std::max(hardwareHeight, 1)};
    if (scale < 0.999f) {
        s.width = std::min(s.width, scaled.width);
        s.height = std::min(s.height, scaled.height);
    }
    return s;
}

TargetSize echoSize(int viewportWidth, int viewportHeight, float echoScale) {
    return scaledWithinEchoBudget(viewportWidth, viewportHeight, echoScale);
}

TargetSize stateSize(int viewportWidth, int viewportHeight, float stateScale) {
    return scaledWithinEchoBudget(viewportWidth, viewportHeight, stateScale);
}

TargetSize preSize(const ScaledSize& scaled, float preScale, int preMaxPixels,
                   TargetSize fixedSize) {
    if (fixedSize.width > 0) return fixedSize;

    // At least 720 lines, or the whole output when it is shorter than that.
    const float shortHeight = static_cast<float>(scaled.height) * preScale;
    if (scaled.unclampedHeight > 720) {
        if (shortHeight < 720.0f) preScale = 720.0f / static_cast<float>(scaled.height);
    } else if (shortHeight < static_cast<float>(scaled.height)) {
        preScale = 1.0f;
    }

    TargetSize s;
    s.width =
        std::max(minEchoPreStateSide, roundToInt(preScale * static_cast<float>(scaled.width)));
    s.height =
        std::max(minEchoPreStateSide, roundToInt(static_cast<float>(scaled.height) * preScale));
    return limitPixels(s, static_cast<double>(std::max(preMinBudget, preMaxPixels)));
}

} // namespace fx

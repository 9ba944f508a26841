// Size rules of the offscreen targets and the render scale, checked as tables of cases.
#include "gl/TargetSizes.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace fx {
namespace {

// Checks the functions that turn a viewport, a scale and a pixel budget into texture sizes, mostly
// as tables of inputs and expected results. renderScale picks the scale and scaledSize applies it;
// the resulting ScaledSize is also the kind of input that stabilisationSize and preSize take. The
// remaining functions work straight from width and height. The tables stress the edges: minimum
// sides, rounding, budgets, empty viewports and scales that are not finite.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The heights follow 480 * h / w, rounded and held to 16..4320. 1080x1920 gives 853.3 and so 853;
// 960x33 gives exactly 16.5 and so 17; 1000x8998 gives 4319.04, just under the limit.
TEST(TargetSizes, FieldHeight) {
    struct Row {
        const char* name;
        int w, h, expected;
    } rows[] = {
        {"1920x1080", 1920, 1080, 270},
        {"portrait 1080x1920", 1080, 1920, 853},
        {"640x480", 640, 480, 360},
        {"100x2 held at 16", 100, 2, 16},
        {"16.5 rounds half away from zero", 960, 33, 17},
        {"zero viewport counts as 1x1", 0, 0, 480},
        {"negative viewport counts as 1x1", -5, -7, 480},
        {"9 times taller than wide: the whole budget", 100, 900, 4320},
        {"3x100 held to the budget", 3, 100, 4320},
        {"1x129 held to the budget", 1, 129, 4320},
        {"16x4096 held to the budget", 16, 4096, 4320},
        {"just below the budget", 1000, 8998, 4319},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fieldHeight(r.w, r.h), r.expected);
    }
}

// From the viewport and the Render_Scale value to the scale and the main pass's size.
TEST(TargetSizes, RenderScaleAndScaledSize) {
    // The automatic scale is the square root of 8294400 / (w * h), at most 1. For 5120x2880 the
    // ratio is 0.5625 and the scale 0.75. At 4000x2250 it would be 0.96, which is close enough to
    // 1 to stay full. Options round to the nearest whole number: 1 is full, 2 is 0.75, 3 is 0.5,
    // and any other listed value falls back to automatic.
    struct Row {
        const char* name;
        int w, h;
        std::optional<float> option;
        float scale;
        int scaledW, scaledH;
    } rows[] = {
        {"auto 1920x1080", 1920, 1080, 0.0f, 1.0f, 1920, 1080},
        {"auto 3840x2160", 3840, 2160, 0.0f, 1.0f, 3840, 2160},
        {"auto 4000x2250, s~0.96 stays full", 4000, 2250, 0.0f, 1.0f, 4000, 2250},
        {"auto 5120x2880", 5120, 2880, 0.0f, 0.75f, 3840, 2160},
        {"auto 7680x4320", 7680, 4320, 0.0f, 0.5f, 3840, 2160},
        {"no parameter is auto", 7680, 4320, std::nullopt, 0.5f, 3840, 2160},
        {"Full on 8K", 7680, 4320, 1.0f, 1.0f, 7680, 4320},
        {"75% on 1920x1080", 1920, 1080, 2.0f, 0.75f, 1440, 810},
        {"50% on 1920x1080", 1920, 1080, 3.0f, 0.5f, 960, 540},
        {"1.4 rounds to Full", 7680, 4320, 1.4f, 1.0f, 7680, 4320},
        {"2.5 rounds away from zero to 50%", 1920, 1080, 2.5f, 0.5f, 960, 540},
        {"0.4 rounds to Auto", 7680, 4320, 0.4f, 0.5f, 3840, 2160},
        {"unknown option 4 is auto", 7680, 4320, 4.0f, 0.5f, 3840, 2160},
        {"NaN is auto", 7680, 4320, nan, 0.5f, 3840, 2160},
        {"+inf is auto", 7680, 4320, inf, 0.5f, 3840, 2160},
        {"-inf is auto", 7680, 4320, -inf, 0.5f, 3840, 2160},
        {"huge value is auto", 7680, 4320, 3.0e38f, 0.5f, 3840, 2160},
        {"negative value is auto", 7680, 4320, -2.0f, 0.5f, 3840, 2160},
        {"50% of a tiny output held at 16", 20, 10, 3.0f, 0.5f, 16, 16},
        {"empty viewport renders full", 0, 0, 0.0f, 1.0f, 16, 16},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const float scale = renderScale(r.w, r.h, r.option);
        EXPECT_FLOAT_EQ(scale, r.scale);
        // Uses the scale just computed, not the expected one, so the sizes test both functions in
        // sequence.
        const ScaledSize s = scaledSize(r.w, r.h, scale);
        EXPECT_EQ(s.width, r.scaledW);
        EXPECT_EQ(s.height, r.scaledH);
    }
}

TEST(TargetSizes, AutomaticScaleHoldsTheMainPassToThe4kBudget) {
    // 8294400 / 100000000 is 0.082944, whose root is 0.288, giving 2880x2880. The 0.1% of slack
    // below leaves room for rounding the sides.
    const float scale = renderScale(10000, 10000, std::nullopt);
    EXPECT_NEAR(scale, 0.288f, 1e-6f);
    const ScaledSize s = scaledSize(10000, 10000, scale);
    EXPECT_LE(static_cast<double>(s.width) * s.height, 8294400.0 * 1.001);
}

TEST(TargetSizes, ScaledSizeKeepsTheUnclampedHeight) {
    // The 10 lines are raised to 16, but unclampedHeight keeps the 10, so the result still tells
    // that the minimum was applied.
    const ScaledSize s = scaledSize(100, 10, 1.0f);
    EXPECT_EQ(s.height, 16);
    EXPECT_EQ(s.unclampedHeight, 10);
}

// A scale that is not a number must not reach an integer conversion; infinities saturate.
TEST(TargetSizes, ScaledSizeOfNonFiniteScale) {
    // Converting NaN or an out-of-range float to int is undefined in C++, so the limits have to
    // act before the conversion. NaN and -inf end at the minimum of 16, +inf at the largest int.
    struct Row {
        const char* name;
        float scale;
        int expected;
    } rows[] = {
        {"NaN", nan, 16},
        {"-inf", -inf, 16},
        {"+inf", inf, std::numeric_limits<int>::max()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ScaledSize s = scaledSize(1920, 1080, r.scale);
        EXPECT_EQ(s.width, r.expected);
        EXPECT_EQ(s.height, r.expected);
    }
}

TEST(TargetSizes, StabilisationSize) {
    // The scaled size of 1920x1080 at 0.5. The rows at full scale ignore it; the others take the
    // smaller of texture and scaled size for each side separately, so the aspect ratio may change.
    const ScaledSize half{960, 540, 540};
    struct Row {
        const char* name;
        int hwW, hwH;
        float scale;
        TargetSize expected;
    } rows[] = {
        {"full scale keeps the whole allocated texture", 2048, 1024, 1.0f, {2048, 1024}},
        {"0.999 counts as full scale", 2048, 1024, 0.999f, {2048, 1024}},
        {"scaled: limited to the scaled size", 2048, 1080, 0.5f, {960, 540}},
        {"scaled: a smaller input is kept", 640, 480, 0.5f, {640, 480}},
        {"scaled: each side limited on its own", 640, 1080, 0.5f, {640, 540}},
        {"empty input texture is 1x1", 0, -3, 1.0f, {1, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(stabilisationSize(r.hwW, r.hwH, r.scale, half), r.expected);
    }
}

// Echo frames and state targets share one rule: scale, at least 8, then 1920 x 1080 pixels at most.
TEST(TargetSizes, EchoAndStateSizes) {
    // Over the limit of 2073600 pixels, both sides shrink by the same factor. 8192x4320 at 0.5 is
    // 4096x2160, or 8847360 pixels; the factor is about 0.4841, giving 1982.97 and 1045.7.
    // Truncating these to 1982x1045 keeps the product under the limit, where rounding up could
    // pass it.
    struct Row {
        const char* name;
        int w, h;
        float scale;
        TargetSize expected;
    } rows[] = {
        {"echo at 1920x1080", 1920, 1080, 0.5f, {960, 540}},
        {"echo at 4K is exactly the limit", 3840, 2160, 0.5f, {1920, 1080}},
        {"echo at 8K reduced to the budget", 7680, 4320, 0.5f, {1920, 1080}},
        {"DCI 4K: reduced sides are truncated", 4096 * 2, 2160 * 2, 0.5f, {1982, 1045}},
        {"tiny output held at 8", 10, 6, 0.5f, {8, 8}},
        {"NaN scale held at 8", 1920, 1080, nan, {8, 8}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(echoSize(r.w, r.h, r.scale), r.expected);
        EXPECT_EQ(stateSize(r.w, r.h, r.scale), r.expected);
    }
    EXPECT_EQ(stateSize(1280, 720, 1.0f), (TargetSize{1280, 720}));
    EXPECT_EQ(stateSize(3840, 2160, 1.0f), (TargetSize{1920, 1080}));

    // An infinite scale saturates and is then brought back within the budget.
    const TargetSize huge = echoSize(1920, 1080, inf);
    EXPECT_GE(huge.width, 8);
    // Multiplied as double: if the limit failed, two saturated sides would overflow an int.
    EXPECT_LE(static_cast<double>(huge.width) * huge.height, 2073600.0);
}

TEST(TargetSizes, PreSize) {
    // Half of the 2073600 pixels that echoSize allows.
    constexpr int defaultBudget = 1036800;
    // The size starts at preScale times the output, but with at least 720 lines, or the full
    // output if that is shorter. Then both sides shrink together to fit the budget and are
    // truncated. 3000x1000 is raised to 2160x720, 1555200 pixels; the factor 0.8165 gives
    // 1763x587. A preScale of 2 may exceed the output: 640x480 becomes 1280x960, then 1175x881.
    struct Row {
        const char* name;
        ScaledSize scaled;
        float preScale;
        int maxPixels;
        // Left empty, the rule applies; a given size is returned as it is, without regard to
        // preScale.
        TargetSize fixed;
        TargetSize expected;
    } rows[] = {
        {"1080 lines: raised to 720", {1920, 1080, 1080}, 0.5f, defaultBudget, {}, {1280, 720}},
        {"4K: half is 1080 lines, then the budget",
         {3840, 2160, 2160},
         0.5f,
         defaultBudget,
         {},
         {1357, 763}},
        {"wide output: 720 lines, then the budget",
         {3000, 1000, 1000},
         0.5f,
         defaultBudget,
         {},
         {1763, 587}},
        {"720 lines exactly: full output", {1280, 720, 720}, 0.5f, defaultBudget, {}, {1280, 720}},
        {"short output: full output", {640, 480, 480}, 0.5f, defaultBudget, {}, {640, 480}},
        {"larger preScale kept, then the budget",
         {640, 480, 480},
         2.0f,
         defaultBudget,
         {},
         {1175, 881}},
        {"budget below 4096 counts as 4096", {640, 480, 480}, 0.5f, 100, {}, {73, 55}},
        {"clamped scaled height used for the lines",
         {100, 16, 10},
         0.5f,
         defaultBudget,
         {},
         {100, 16}},
        {"fixed size replaces the rule",
         {1920, 1080, 1080},
         0.5f,
         defaultBudget,
         {256, 64},
         {256, 64}},
        {"NaN preScale held at 8", {1920, 1080, 1080}, nan, defaultBudget, {}, {8, 8}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(preSize(r.scaled, r.preScale, r.maxPixels, r.fixed), r.expected);
    }
}

} // namespace
} // namespace fx

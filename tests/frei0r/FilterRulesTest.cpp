// The frei0r face's rules on their own: the time's unit by caller, times that are no times,
// what follows what, and the parameters' scale and option texts.
#include "frei0r/Continuity.h"
#include "frei0r/FilterParameters.h"
#include "frei0r/HostTime.h"
#include "tools/render/AlphaConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace fx::frei0r {
namespace {

// The table pins that the file name alone decides, whatever its folder or version suffix. A folder
// called libavfilter-tools does not turn libmine.so into a millisecond caller, and an empty path
// falls back to seconds.
TEST(FilterRules, TimeUnitFollowsTheCallingLibrary) {
    const struct {
        const char* caller;
        TimeUnit unit;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libavfilter.so.8", TimeUnit::Milliseconds},
        {"libavfilter.so.9.12.100", TimeUnit::Milliseconds},
        {"/opt/static/bin/ffmpeg", TimeUnit::Milliseconds},
        {"/usr/lib/x86_64-linux-gnu/mlt-7/libmltfrei0r.so", TimeUnit::Seconds},
        {"/usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstfrei0r.so", TimeUnit::Seconds},
        {"/usr/bin/melt", TimeUnit::Seconds},
        {"/home/me/libavfilter-tools/libmine.so", TimeUnit::Seconds},
        {"", TimeUnit::Seconds},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeUnitOfCaller(c.caller), c.unit) << c.caller;
    // A caller in this test program counts as any other host: seconds.
    EXPECT_EQ(timeUnitAt(reinterpret_cast<const void*>(&timeUnitOfCaller)), TimeUnit::Seconds);
    // Milliseconds are divided by 1000, so 40 becomes 0.04, while seconds pass through unchanged.
    EXPECT_DOUBLE_EQ(toSeconds(40.0, TimeUnit::Milliseconds), 0.04);
    EXPECT_DOUBLE_EQ(toSeconds(0.04, TimeUnit::Seconds), 0.04);
}

// One FrameTimes serves the whole test, so the order of the calls matters: the four bad times in a
// row must give 0, 1, 2 and 3 frames at 25 per second.
TEST(FilterRules, TimesThatAreNoTimesAreCountedAtTheFallbackRate) {
    FrameTimes times;
    // About -7.2e14, which is a finite number, so a check for NaN and infinity alone would let it
    // through as a time.
    const double unset = -9223372036854775808.0 / 12800.0; // ffmpeg's unset stamp, as ms
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(times.next(unset), 0.0);
    EXPECT_DOUBLE_EQ(times.next(std::nan("")), 1.0 / 25.0);
    EXPECT_DOUBLE_EQ(times.next(inf), 2.0 / 25.0);
    EXPECT_DOUBLE_EQ(times.next(-inf), 3.0 / 25.0);
    EXPECT_DOUBLE_EQ(times.next(12.5), 12.5); // real times pass unchanged
    // A slightly negative time is still a real one, so the sign by itself must not send it to the
    // fallback count.
    EXPECT_DOUBLE_EQ(times.next(-0.08), -0.08);
}

TEST(FilterRules, ContinuityCutsOnJumpsAndRepeatsTheSameMoment) {
    using Step = Continuity::Step;
    const struct {
        const char* what;
        std::vector<double> times;
        std::vector<bool> same;
        std::vector<Step> steps;
    } cases[] = {
        {"consecutive frames",
         {0.0, 0.04, 0.08, 0.12},
         {false, false, false, false},
         {Step::Cut, Step::Next, Step::Next, Step::Next}},
        {"rounded milliseconds at 29.97",
         {0.0, 0.033, 0.067, 0.1},
         {false, false, false, false},
         {Step::Cut, Step::Next, Step::Next, Step::Next}},
        {"a jump back",
         {0.0, 0.04, 0.08, 0.04},
         {false, false, false, false},
         {Step::Cut, Step::Next, Step::Next, Step::Cut}},
        {"a gap of two frames",
         {0.0, 0.04, 0.12, 0.16},
         {false, false, false, false},
         {Step::Cut, Step::Next, Step::Cut, Step::Next}},
        {"every other frame, then one",
         {0.0, 0.08, 0.12, 0.2},
         {false, false, false, false},
         {Step::Cut, Step::Next, Step::Next, Step::Cut}},
        {"a seek as first step",
         {0.0, 3.0, 3.04},
         {false, false, false},
         {Step::Cut, Step::Cut, Step::Next}},
        {"the last frame again",
         {0.0, 0.04, 0.04, 0.04},
         {false, false, true, true},
         {Step::Cut, Step::Next, Step::Repeat, Step::Repeat}},
        {"the same moment, another picture",
         {0.0, 0.04, 0.04},
         {false, false, false},
         {Step::Cut, Step::Next, Step::Cut}},
        {"a time that is no number",
         {0.0, std::nan(""), 0.04},
         {false, false, false},
         {Step::Cut, Step::Cut, Step::Cut}},
    };
    for (const auto& c : cases) {
        // A new object for each row, because next() depends on the times it was given earlier; the
        // row's frames must go in in order.
        Continuity continuity;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            EXPECT_EQ(continuity.next(c.times[i], c.same[i]), c.steps[i])
                << c.what << ", frame " << i;
    }
}

headless::ParameterInfo range(float min, float max, float value) {
    headless::ParameterInfo info;
    info.name = "Levels";
    info.type = ffgl::kParamRange;
    info.min = min;
    info.max = max;
    info.defaultValue = value;
    return info;
}

headless::ParameterInfo option() {
    headless::ParameterInfo info;
    info.name = "Palette";
    info.type = ffgl::kParamOption;
    // The highest index, not the count: four labels take the indices 0 to 3.
    info.max = 3;
    info.optionLabels = {"Wildfire", "Sunset", "Teal", "Sepia"};
    return info;
}

// The slider's 0 to 1 maps linearly onto min to max, so 0.5 gives 2 + 0.5 * 4 = 4. Anything
// outside is held at the nearer end, including 1e308, whose product with the span of 4 overflows a
// double. NaN has no nearer end and gives no value.
TEST(FilterRules, SlidersSpanTheRangeAndHoldHostileValues) {
    const headless::ParameterInfo levels = range(2.0f, 6.0f, 5.0f);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double slider;
        std::optional<float> value;
    } cases[] = {{0.0, 2.0f},  {0.5, 4.0f},   {1.0, 6.0f},
                 {-3.0, 2.0f}, {7.0, 6.0f},   {inf, 6.0f},
                 {-inf, 2.0f}, {1e308, 6.0f}, {std::nan(""), std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(valueOfSlider(levels, c.slider), c.value) << c.slider;
    // The inverse mapping: (5 - 2) / (6 - 2) = 0.75.
    EXPECT_DOUBLE_EQ(sliderOf(levels, 5.0f), 0.75);
    // With min equal to max the same formula would divide zero by zero, so the slider is expected
    // to rest at 0.
    EXPECT_DOUBLE_EQ(sliderOf(range(1.0f, 1.0f, 1.0f), 1.0f), 0.0); // an empty range
}

// Labels match whole, ignoring case and surrounding spaces, so "  sepia " is 3 but "Sun" is
// nothing. Digits count as an index only from 0 to 3; a sign, a fraction or a number too long for
// 64 bits is refused.
TEST(FilterRules, OptionsAreNamedByLabelOrIndex) {
    const headless::ParameterInfo palette = option();
    const struct {
        const char* text;
        std::optional<float> index;
    } cases[] = {{"Sunset", 1.0f},
                 {"  sepia ", 3.0f},
                 {"TEAL", 2.0f},
                 {"0", 0.0f},
                 {"3", 3.0f},
                 {"4", std::nullopt},
                 {"", std::nullopt},
                 {"   ", std::nullopt},
                 {"Sun", std::nullopt},
                 {"-1", std::nullopt},
                 {"1.5", std::nullopt},
                 {"99999999999999999999", std::nullopt},
                 {nullptr, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(optionOfText(palette, c.text), c.index) << (c.text ? c.text : "(null)");
    EXPECT_EQ(labelOf(palette, 2.0f), "Teal");
    // Past the last label, or with NaN, the result is an empty text and no label is read.
    EXPECT_EQ(labelOf(palette, 9.0f), "");
    EXPECT_EQ(labelOf(palette, std::nanf("")), "");
}

// Frames cross with the renderer's conversions: every alpha and colour gives the rounding
// they promise (nearest step, held at 255, transparent as black).
TEST(FilterRules, AlphaConversionsRoundEveryValue) {
    // One pixel for each pair of colour and alpha: the row is the alpha and the column the red
    // value, 65536 pairs in all.
    render::Image straight;
    straight.width = 256;
    straight.height = 256;
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c)
            straight.pixels.insert(straight.pixels.end(),
                                   {std::uint8_t(c), std::uint8_t(255 - c), 0, std::uint8_t(a)});
    const render::Image premultiplied = render::premultiplied(straight);
    render::Image asPremultiplied = straight;
    // The same bytes, now declared premultiplied. Many pixels have more colour than alpha, which
    // is what exercises the hold at 255.
    asPremultiplied.alpha = render::AlphaMode::Premultiplied;
    const render::Image straightened = render::straightened(asPremultiplied);
    for (std::size_t i = 0; i < straight.pixels.size(); i += 4) {
        const unsigned c = straight.pixels[i];
        const unsigned a = straight.pixels[i + 3];
        // Adding 127 before the division rounds to the nearest step: colour 200 at alpha 128 is
        // 25727 / 255, which gives 100.
        ASSERT_EQ(premultiplied.pixels[i], (c * a + 127) / 255) << c << " at alpha " << a;
        ASSERT_EQ(premultiplied.pixels[i + 3], a);
        // Half the alpha does the rounding here: 100 at alpha 128 gives 25564 / 128 = 199, while
        // 200 at alpha 100 would give 510 and is held at 255. Alpha 0 is answered first, as it
        // cannot divide.
        const unsigned back = a == 0 ? 0u : std::min((c * 255 + a / 2) / a, 255u);
        ASSERT_EQ(straightened.pixels[i], back) << c << " at alpha " << a;
    }
}

} // namespace
} // namespace fx::frei0r

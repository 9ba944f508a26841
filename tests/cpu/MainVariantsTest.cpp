// Specialised main programs without GL: the schedule of their compiles and the text they are
// compiled from.
#include "framework/MainVariants.h"
#include "effects/print/VORA_Corvane.h"
#include "framework/ShaderAssembly.h"
#include "gl/EmbeddedShaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fx::SpecialisationSchedule;
using State = SpecialisationSchedule::State;

TEST(SpecialisationSchedule, CompilesASetOnlyOnceItHasSettled) {
    SpecialisationSchedule s;
    // A knob swept back and forth changes the set every few frames: nothing is compiled.
    for (int f = 0; f < 200; ++f)
        EXPECT_EQ(s.frame((f / 7) % 2 == 0 ? 3 : 5, false), -1) << f;
    EXPECT_EQ(s.state(3), State::Unknown);
    // Left alone, the set is compiled on its kSettleFrames-th frame, and only then.
    for (int f = 1; f < SpecialisationSchedule::kSettleFrames; ++f)
        EXPECT_EQ(s.frame(9, false), -1) << f;
    EXPECT_EQ(s.frame(9, false), 9);
    EXPECT_EQ(s.state(9), State::Compiling);
    s.finished(9, true);
    EXPECT_EQ(s.state(9), State::Ready);
    EXPECT_EQ(s.frame(9, false), -1); // ready sets are not compiled again
}

TEST(SpecialisationSchedule, OneCompileAtATimeAndFailuresAreNotRetried) {
    SpecialisationSchedule s;
    EXPECT_EQ(s.frame(1, true), 1);
    EXPECT_EQ(s.frame(2, true), -1) << "another compile is under way";
    EXPECT_EQ(s.compiling(), 1);
    s.finished(1, false);
    EXPECT_EQ(s.state(1), State::Failed);
    EXPECT_EQ(s.frame(2, true), 2);
    s.finished(2, true);
    for (int f = 0; f < 100; ++f)
        EXPECT_EQ(s.frame(1, false), -1) << "a failed set falls back for good";
    EXPECT_EQ(s.frame(-1, true), -1);
    EXPECT_EQ(s.frame(fx::MainFeatures::kCount, true), -1);
    s.reset();
    EXPECT_EQ(s.state(1), State::Unknown);
}

TEST(MainVariantsSource, HeaderSwitchesOffWhatTheFeaturesLeaveOut) {
    fx::VORA_Corvane effect;
    const std::string& general = effect.fragmentShaderBase();
    const std::string printSource = fx::shaderText("effects/print/print.frag");
    const fx::FrameworkSwitches on{true, true, true, false};
    const std::string print = general.substr(general.find("void fxMainQuarn()"));
    const struct {
        fx::MainFeatures features;
        const char* header;
    } rows[] = {
        {{false, false, false, fx::InertiaRide::Off},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n"
         "#define FX_BRAND 0\n#define FX_RIDE_PREFILTERED 0\n#define FX_RIDE_TAPPED 0\n"
         "#define Volume_3D 0.0\nvec2 fxUV;\n"},
        {{true, true, true, fx::InertiaRide::Prefiltered},
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n"
         "#define FX_BRAND 0\n#define FX_RIDE_PREFILTERED 1\n#define FX_RIDE_TAPPED 0\n"
         "vec2 fxUV;\n"},
        {{false, true, false, fx::InertiaRide::Tapped},
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n"
         "#define FX_BRAND 0\n#define FX_RIDE_PREFILTERED 0\n#define FX_RIDE_TAPPED 1\n"
         "#define Volume_3D 0.0\nvec2 fxUV;\n"},
    };
    for (const auto& row : rows) {
        const std::string src = fx::assembleSpecialisedSource(printSource, on, row.features);
        EXPECT_EQ(src.rfind(row.header, 0), 0u) << src.substr(0, 300);
        // Everything after the header is the general program's text.
        EXPECT_EQ(src.substr(src.find("void fxMainQuarn()")), print);
    }
    // A switch that is off for the effect stays off whatever the features say.
    const std::string noMotion = fx::assembleSpecialisedSource(
        printSource, {true, false, true, false}, {true, true, true, fx::InertiaRide::Tapped});
    EXPECT_NE(noMotion.find("#define FX_MOTION_REVEAL 0\n"), std::string::npos);
    // Distinct feature sets have distinct numbers within kCount.
    std::vector<bool> seen(fx::MainFeatures::kCount, false);
    for (int bits = 0; bits < 8; ++bits)
        for (fx::InertiaRide ride :
             {fx::InertiaRide::Off, fx::InertiaRide::Prefiltered, fx::InertiaRide::Tapped}) {
            const int i =
                fx::MainFeatures{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, ride}.index();
            ASSERT_GE(i, 0);
            ASSERT_LT(i, fx::MainFeatures::kCount);
            EXPECT_FALSE(seen[static_cast<std::size_t>(i)]);
            seen[static_cast<std::size_t>(i)] = true;
        }
}

} // namespace

// The built quarn_corvane.so driven as a frei0r host drives it: loaded with dlopen and called
// through its exported functions only, in contexts it makes for itself.
#include "tests/frei0r/Frei0rLibrary.h"
#include "tools/headless/EglContext.h"
#include "tools/headless/GlStateSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <variant>

namespace fx::test {
namespace {

using Pixels = std::vector<std::uint32_t>;
using Value = std::variant<double, const char*>;
using Settings = std::vector<std::pair<const char*, Value>>;

// Default frame size for both lastOf overloads: 2304 pixels, small enough to draw many frames per
// case. Tests that need another size pass it themselves.
constexpr unsigned kW = 64;
constexpr unsigned kH = 36;

// Applies the settings in list order, so a later entry for the same name wins. The type held by
// the variant picks the call: a number goes in as a slider position, a text as an option name.
// Parameters not listed keep what the instance already has.
void apply(const Frei0rLibrary& lib, f0r_instance_t instance, const Settings& settings) {
    for (const auto& [name, value] : settings) {
        if (std::holds_alternative<double>(value))
            lib.setDouble(instance, name, std::get<double>(value));
        else
            lib.setText(instance, name, std::get<const char*>(value));
    }
}

// Frames 0 … frames-1 of the moving picture at 25 frames a second; the last one drawn.
Pixels lastOf(const Frei0rLibrary& lib, f0r_instance_t instance, unsigned frames,
              unsigned width = kW, unsigned height = kH) {
    // One buffer serves every frame, so each update overwrites the one before and only the last is
    // returned. With frames at 0 the result is all zero pixels.
    Pixels out(std::size_t(width) * height);
    // Time restarts at 0 on every call: 4 frames run at 0, 0.04, 0.08 and 0.12 s. On a reused
    // instance this is a jump back, which drops the history of earlier runs;
    // EachParameterReachesThePicture depends on that.
    for (unsigned n = 0; n < frames; ++n) {
        const Pixels in = movingPicture(width, height, n);
        lib.update(instance, n / 25.0, in.data(), out.data());
    }
    return out;
}

// Draws with an instance of its own, made and destroyed inside the call, so the result depends on
// nothing but the settings, the frame count and the size.
Pixels lastOf(const Frei0rLibrary& lib, const Settings& settings, unsigned frames,
              unsigned width = kW, unsigned height = kH) {
    f0r_instance_t instance = lib.construct(width, height);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
    // so cannot be used in a function that returns pixels.
    EXPECT_NE(instance, nullptr);
    apply(lib, instance, settings);
    const Pixels out = lastOf(lib, instance, frames, width, height);
    lib.destruct(instance);
    return out;
}

TEST(FilterPlugin, DescribesTwentyThreeParametersAHostCanShow) {
    Frei0rLibrary lib;
    f0r_plugin_info_t info{};
    lib.pluginInfo(&info);
    EXPECT_STREQ(info.name, "Quarn Corvane");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    // Fatal, because the index table and the loop below both assume that indices 0 to 22 exist.
    ASSERT_EQ(info.num_params, 23);
    // A sample of the list, pinning index, name and type together. The explanation is compared as
    // a substring, so text around the quoted part may change, but the ranges and option lists may
    // not.
    const struct {
        int index;
        const char* name;
        int type;
        const char* explains;
    } expected[] = {
        {0, "Palette", F0R_PARAM_STRING,
         "One of: Wildfire, Sunset, Teal, Sepia (default Wildfire)"},
        {1, "Levels", F0R_PARAM_DOUBLE, "0 … 1 spans 2 … 6 (default 5)"},
        {11, "Motion_Decay", F0R_PARAM_DOUBLE, "0 … 1 spans 0 … 0.99 (default 0.92)"},
        {16, "Material", F0R_PARAM_STRING, "Leaf Paper"},
        {18, "Inertia", F0R_PARAM_DOUBLE, "0 … 1 spans 0 … 2 (default 1)"},
        {22, "Render_Scale", F0R_PARAM_STRING, "One of: Auto, Full, 75%, 50% (default Auto)"},
    };
    for (const auto& e : expected) {
        f0r_param_info_t param{};
        lib.paramInfo(&param, e.index);
        EXPECT_STREQ(param.name, e.name);
        EXPECT_EQ(param.type, e.type) << e.name;
        // Checked first and fatal, since strstr on a null pointer is undefined.
        ASSERT_NE(param.explanation, nullptr);
        EXPECT_NE(std::strstr(param.explanation, e.explains), nullptr) << param.explanation;
    }
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t param{};
        lib.paramInfo(&param, i);
        // Only these two types may appear: the helpers here set and read nothing but numbers and
        // texts, and EachParameterReachesThePicture treats whatever is not a string as a double.
        EXPECT_TRUE(param.type == F0R_PARAM_DOUBLE || param.type == F0R_PARAM_STRING) << i;
        EXPECT_GT(std::strlen(param.explanation), 20u) << param.name;
    }
    // A fresh instance answers its defaults on frei0r's scales.
    f0r_instance_t instance = lib.construct(kW, kH);
    EXPECT_EQ(lib.getText(instance, "Palette"), "Wildfire");
    // Levels spans 2 to 6 with default 5, so the slider stands at (5 - 2) / (6 - 2) = 0.75. That
    // is exact in binary, whereas 0.12 below is not and gets a tolerance.
    EXPECT_DOUBLE_EQ(lib.getDouble(instance, "Levels"), 0.75);
    EXPECT_NEAR(lib.getDouble(instance, "Luma_Key"), 0.12, 1e-6);
    EXPECT_EQ(lib.getText(instance, "Mask_Source"), "Alpha (QuarnAlpha)");
    // Option names match without regard to case, and reading back gives the listed spelling:
    // "teal" goes in, "Teal" comes out.
    lib.setText(instance, "Palette", "teal");
    lib.setDouble(instance, "Inertia", 0.25);
    EXPECT_EQ(lib.getText(instance, "Palette"), "Teal");
    EXPECT_DOUBLE_EQ(lib.getDouble(instance, "Inertia"), 0.25);
    lib.destruct(instance);
}

// Every parameter, set through frei0r, changes the picture (with the settings that let it show).
TEST(FilterPlugin, EachParameterReachesThePicture) {
    Frei0rLibrary lib;
    // Contexts that make a parameter visible at all. They apply to both the baseline and the
    // changed picture, so the parameter under test stays the only difference between the two.
    const Settings motion = {{"Motion_Mode", "Motion"}};
    const Settings person = {{"Scope", "Person"}};
    const Settings luma = {{"Scope", "Person"}, {"Mask_Source", "Luma Key"}};
    const Settings debris = {{"Scope", "Person"}, {"Material", "Sand Dust"}, {"Debris", 1.0}};
    // One row for each of the 23 parameters; a new parameter needs its own row. The value must
    // differ from what the defaults plus the context leave behind: Debris goes to 0 because its
    // context sets it to 1, and Material goes to Sparks because its context chose Sand Dust.
    // Effects that build up over time get more frames.
    const struct {
        const char* name;
        Value value;
        Settings context;
        unsigned frames;
    } cases[] = {
        {"Palette", "Sunset", {}, 2},
        {"Levels", 0.0, {}, 2},
        {"Grain", 1.0, {}, 2},
        {"Halftone", 1.0, {}, 2},
        {"Misreg", 1.0, {}, 2},
        {"Ink", 0.0, {}, 2},
        {"Volume_3D", 1.0, {}, 2},
        {"Mix", 0.0, {}, 2},
        {"Motion_Mode", "Motion", {}, 4},
        {"Motion", 0.0, motion, 4},
        {"Motion_Sens", 0.0, motion, 4},
        {"Motion_Decay", 0.0, motion, 4},
        {"Studio_3D", 1.0, {}, 2},
        {"Debris", 0.0, debris, 8},
        {"Collide", 0.0, debris, 8},
        {"Ground", 0.0, debris, 8},
        {"Material", "Sparks", debris, 8},
        {"Edge_Smooth", 0.0, {}, 4},
        {"Inertia", 0.0, person, 6},
        {"Scope", "Person", {}, 4},
        {"Mask_Source", "Luma Key", person, 4},
        {"Luma_Key", 1.0, luma, 4},
        {"Render_Scale", "50%", {}, 2},
    };
    // One instance for every case: each starts from the defaults at time 0, a cut.
    f0r_instance_t instance = lib.construct(kW, kH);
    f0r_plugin_info_t info{};
    lib.pluginInfo(&info);
    // Indexed like the plugin's parameters. A text parameter fills the second member; a number
    // leaves it empty, and reset tells the two apart by that.
    std::vector<std::pair<double, std::string>> defaults;
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t param{};
        lib.paramInfo(&param, i);
        if (param.type == F0R_PARAM_STRING)
            defaults.emplace_back(0.0, lib.getText(instance, param.name));
        else
            defaults.emplace_back(lib.getDouble(instance, param.name), "");
    }
    // Puts every parameter back by index. setParam takes a pointer to the value, which for a text
    // is a pointer to the char pointer, hence &text. An empty text is taken as a number, so this
    // relies on text parameters having a non-empty default.
    auto reset = [&] {
        for (int i = 0; i < info.num_params; ++i) {
            double value = defaults[std::size_t(i)].first;
            f0r_param_string text = defaults[std::size_t(i)].second.data();
            lib.setParam(instance, text[0] != '\0' ? static_cast<void*>(&text) : &value, i);
        }
    };
    std::map<std::string, Pixels> baselines; // by context and frames, shared by the cases
    for (const auto& c : cases) {
        reset();
        apply(lib, instance, c.context);
        // The key holds the frame count and the names in the context, not their values: the luma
        // context at 4 frames gives "4 Scope Mask_Source". Two contexts with the same names but
        // different values would share one baseline, so keep them distinct by name.
        std::string key = std::to_string(c.frames);
        for (const auto& [name, value] : c.context)
            key += std::string(" ") + name;
        // The baseline has to be drawn before the case's own value is applied below, while the
        // instance holds just defaults and context.
        if (baselines.count(key) == 0) baselines[key] = lastOf(lib, instance, c.frames);
        const Pixels& before = baselines[key];
        apply(lib, instance, {{c.name, c.value}});
        // Replays the same input frames from time 0, so leftovers from the baseline run do not
        // count as a difference.
        const Pixels after = lastOf(lib, instance, c.frames);
        EXPECT_GT(differingShare(before, after, 3), 0.001)
            << c.name << " leaves the picture as it was";
    }
    lib.destruct(instance);
}

TEST(FilterPlugin, HostileValuesLeaveParametersSoundAndFramesDrawn) {
    Frei0rLibrary lib;
    f0r_instance_t instance = lib.construct(kW, kH);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // Infinite and out-of-range values clamp to the nearer end of 0 to 1, while NaN has no nearer
    // end and leaves the previous value in place.
    const struct {
        double value;
        double after;
    } sliders[] = {{nan, 0.75}, {inf, 1.0}, {-inf, 0.0}, {7.0, 1.0}, {-2.0, 0.0}, {1e308, 1.0}};
    for (const auto& s : sliders) {
        // Gives each row a known starting point: the NaN row can show that 0.75 was kept, and a
        // clamp to 0 or 1 cannot be mistaken for the value of the row before.
        lib.setDouble(instance, "Levels", 0.75);
        lib.setDouble(instance, "Levels", s.value);
        EXPECT_DOUBLE_EQ(lib.getDouble(instance, "Levels"), s.after) << s.value;
    }
    testing::internal::CaptureStderr();
    // Sunset is not the default, so the check below can tell "kept its value" from "fell back to
    // Wildfire".
    lib.setText(instance, "Palette", "Sunset");
    // Numbers in text form are not taken as option indices, and a text that merely begins with an
    // option name does not match it.
    for (const char* text : {"Magenta", "", " ", "5", "-1", "Sunset Teal"})
        lib.setText(instance, "Palette", text);
    lib.setText(instance, "Palette", nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lib.getText(instance, "Palette"), "Sunset");
    EXPECT_NE(said.find("\"Magenta\" is no option of Palette: it keeps its value (options: "
                        "Wildfire, Sunset, Teal, Sepia)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("\"\" is no option of Palette"), std::string::npos) << said;
    // A host setting the same unusable text before every frame is told once.
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame)
        lib.setText(instance, "Palette", "Magenta");
    // Magenta was already refused earlier in this test, yet a message is expected again here: only
    // immediate repeats are silenced, not every text seen before. First and last occurrence being
    // equal means it was printed once.
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_NE(again.find("Magenta"), std::string::npos) << again;
    EXPECT_EQ(again.find("Magenta"), again.rfind("Magenta")) << again;
    // Indices outside the list, null pointers and a null instance are ignored.
    double value = 0.5;
    // Valid indices end at 22, so 23 is the first one past the list.
    for (int index : {-1, 23, 1000, std::numeric_limits<int>::min()}) {
        lib.setParam(instance, &value, index);
        lib.getParam(instance, &value, index);
        f0r_param_info_t param{"untouched", 9, nullptr};
        lib.paramInfo(&param, index);
        EXPECT_STREQ(param.name, "untouched");
    }
    // These calls have no result to compare; they pass by returning. The frames drawn afterwards
    // on the same instance show that it still works.
    lib.setParam(instance, nullptr, 1);
    lib.getParam(instance, nullptr, 1);
    lib.setParam(nullptr, &value, 1);
    lib.getParam(nullptr, &value, 1);
    lib.pluginInfo(nullptr);
    lib.paramInfo(nullptr, 0);
    const Pixels in = movingPicture(kW, kH, 0);
    Pixels out(in.size(), 0);
    lib.update(nullptr, 0.0, in.data(), out.data());
    lib.update(instance, 0.0, in.data(), nullptr);
    lib.update(instance, 0.0, nullptr, out.data());
    lib.destruct(nullptr);
    // Non-finite times and a frame after all of it are drawn.
    for (double time : {nan, inf, -inf, -1e300, 0.04}) {
        std::fill(out.begin(), out.end(), 0u);
        lib.update(instance, time, in.data(), out.data());
        EXPECT_GT(differingShare(in, out), 0.05) << "not drawn at " << time;
    }
    lib.destruct(instance);
}

// Mix 0 hands back the source: the round trip through premultiplied GL keeps straight colour
// wherever alpha is 128 or more, at any size, odd ones included.
TEST(FilterPlugin, StraightAlphaInAndOutAtAnySize) {
    Frei0rLibrary lib;
    // The tall 17 x 29 size would expose a swap of width and height that a single orientation
    // could hide.
    const std::pair<unsigned, unsigned> sizes[] = {{1, 1}, {33, 17}, {17, 29}, {64, 36}};
    for (const auto& [w, h] : sizes) {
        f0r_instance_t instance = lib.construct(w, h);
        lib.setDouble(instance, "Mix", 0.0);
        const Pixels in = movingPicture(w, h, 1);
        Pixels out(in.size(), 0);
        lib.update(instance, 0.0, in.data(), out.data());
        lib.destruct(instance);
        int worst = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            // Alpha is the top byte of the pixel and must survive exactly, even where the colour
            // is not compared.
            const unsigned alpha = in[i] >> 24;
            EXPECT_EQ(out[i] >> 24, alpha) << w << "x" << h << " pixel " << i;
            // Premultiplying in 8 bits loses colour steps as alpha falls. At alpha 128, colour 101
            // becomes 101 * 128 / 255 = 51 rounded, and dividing back gives 102, one off; lower
            // alphas lose more, so they are left out.
            if (alpha < 128) continue;
            // Shifts 0, 8 and 16 visit the three colour bytes; alpha at 24 was compared above.
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(
                    worst, std::abs(int((in[i] >> shift) & 0xFF) - int((out[i] >> shift) & 0xFF)));
        }
        EXPECT_LE(worst, 1) << w << "x" << h;
    }
}

// A zero size has nothing to draw: construction and frames still work and harm nothing.
TEST(FilterPlugin, ZeroSizesPassThrough) {
    Frei0rLibrary lib;
    for (const auto& [w, h] : {std::pair<unsigned, unsigned>{0, 0}, {0, 16}, {16, 0}}) {
        testing::internal::CaptureStderr();
        f0r_instance_t instance = lib.construct(w, h);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(instance, nullptr);
        EXPECT_NE(said.find("has no pixels to draw"), std::string::npos) << said;
        // A single pixel each is enough, since a frame with a zero side holds none. The 7 is a
        // marker: it survives only if update writes nothing, also when the other side is 16.
        std::uint32_t in = 0x80402010u;
        std::uint32_t out = 7u;
        lib.update(instance, 0.0, &in, &out);
        EXPECT_EQ(out, 7u);
        lib.destruct(instance);
    }
}

// The last frame again, a jump back and a gap: a repeat gives the same picture, and a frame
// after a jump is the frame a fresh instance draws there, as after a cut.
TEST(FilterPlugin, JumpsStartTheTemporalStateAfresh) {
    Frei0rLibrary lib;
    // Both settings make a frame depend on earlier ones, so history carried over by mistake would
    // show in the picture.
    const Settings settings = {{"Motion_Mode", "Motion"}, {"Edge_Smooth", 1.0}};
    auto frameAt = [&](f0r_instance_t instance, unsigned n) {
        const Pixels in = movingPicture(kW, kH, n);
        Pixels out(in.size());
        lib.update(instance, n / 25.0, in.data(), out.data());
        return out;
    };
    // The reference: a new instance that has seen just the listed frames, at their own times, and
    // returns the last of them.
    auto fresh = [&](std::initializer_list<unsigned> frames) {
        f0r_instance_t instance = lib.construct(kW, kH);
        apply(lib, instance, settings);
        Pixels last;
        for (unsigned n : frames)
            last = frameAt(instance, n);
        lib.destruct(instance);
        return last;
    };
    f0r_instance_t instance = lib.construct(kW, kH);
    apply(lib, instance, settings);
    Pixels last;
    for (unsigned n = 0; n < 6; ++n)
        last = frameAt(instance, n);
    // Same time, same input, exact equality: a repeated frame must not advance the history a
    // second time.
    EXPECT_EQ(frameAt(instance, 5), last) << "the last frame drawn again differs";
    // Gives the comparisons below their meaning. If frame 5 looked the same with and without
    // frames 0 to 4 before it, equality with a fresh instance would prove nothing.
    EXPECT_GT(differingShare(last, fresh({5})), 0.001) << "the history shows nowhere";
    const Pixels back = frameAt(instance, 1);
    EXPECT_EQ(back, fresh({1})) << "a jump back carries history";
    // One ordinary step of 0.04 s after the cut, so history builds up again from frame 1 on and
    // must match an instance that saw only 1 and 2.
    const Pixels next = frameAt(instance, 2);
    EXPECT_EQ(next, fresh({1, 2})) << "the frame after the cut";
    // Forward from 0.08 s to 0.36 s, seven frames at once, which counts as a cut just like the
    // jump back.
    const Pixels gap = frameAt(instance, 9);
    EXPECT_EQ(gap, fresh({9})) << "a gap carries history";
    lib.destruct(instance);
}

// MLT's threads: instances made on one thread, drawn on others at once, destroyed on a third;
// each draws what a lone instance draws.
TEST(FilterPlugin, InstancesOnManyThreadsDrawAsAlone) {
    Frei0rLibrary lib;
    // Drawn on the test's own thread before the others start, as the reference for an exact
    // comparison.
    const Pixels alone = lastOf(lib, {{"Palette", "Teal"}}, 4);
    f0r_instance_t instances[2] = {nullptr, nullptr};
    std::thread maker([&] {
        for (auto& instance : instances) {
            instance = lib.construct(kW, kH);
            lib.setText(instance, "Palette", "Teal");
        }
    });
    // The join makes the handles written by the maker visible to the drawers, and ends the
    // creating thread before drawing begins.
    maker.join();
    Pixels results[2];
    std::vector<std::thread> drawers;
    // i is captured by value because the loop changes it while threads run. Each drawer touches
    // only its own instance and its own results slot, so no lock is needed.
    for (int i = 0; i < 2; ++i)
        drawers.emplace_back([&, i] {
            Pixels out(std::size_t(kW) * kH);
            for (unsigned n = 0; n < 4; ++n) {
                const Pixels in = movingPicture(kW, kH, n);
                lib.update(instances[i], n / 25.0, in.data(), out.data());
            }
            results[i] = out;
        });
    // Both drawers must have finished before the instances are destroyed and the results read.
    for (auto& drawer : drawers)
        drawer.join();
    std::thread destroyer([&] {
        for (auto instance : instances)
            lib.destruct(instance);
    });
    destroyer.join();
    EXPECT_EQ(results[0], alone);
    EXPECT_EQ(results[1], alone);
}

// A host with its own context current on the calling thread keeps it, state and all.
TEST(FilterPlugin, TheCallersContextStaysCurrentAndUntouched) {
    Frei0rLibrary lib;
    headless::EglContext host;
    std::string error;
    ASSERT_TRUE(host.create(&error)) << error;
    // Taken before construct, so the comparison covers creating, drawing and destroying the
    // instance, not the drawing alone.
    const headless::GlStateSnapshot before = headless::GlStateSnapshot::capture();
    f0r_instance_t instance = lib.construct(kW, kH);
    const Pixels in = movingPicture(kW, kH, 0);
    Pixels out(in.size());
    lib.update(instance, 0.0, in.data(), out.data());
    lib.destruct(instance);
    // Asked before the second snapshot, which reads whichever context is current and would
    // otherwise describe the wrong one.
    EXPECT_TRUE(host.isCurrent());
    const headless::GlStateSnapshot after = headless::GlStateSnapshot::capture();
    EXPECT_EQ(before, after) << before.describeDifference(after);
    // Shows that the plugin really drew; an instance that did nothing would leave the caller's
    // state untouched too.
    EXPECT_GT(differingShare(in, out), 0.05);
}

// Run with no EGL vendor library (see CMakeLists.txt): one clear line, frames unchanged.
TEST(FilterWithoutGl, PassesFramesThroughWithAMessage) {
    if (std::getenv("FX_EXPECT_NO_GL") == nullptr) GTEST_SKIP() << "runs without GL only";
    Frei0rLibrary lib;
    testing::internal::CaptureStderr();
    f0r_instance_t first = lib.construct(kW, kH);
    // A second instance inside the same capture, to show that the message is given once for the
    // process and not once per instance.
    f0r_instance_t second = lib.construct(kW, kH);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("quarn_corvane: no OpenGL 4.1 core context ("), std::string::npos) << said;
    EXPECT_NE(said.find("frames pass through unchanged"), std::string::npos) << said;
    // The search starts at the end of the first line, so the prefix turning up again means a
    // second message.
    EXPECT_EQ(said.find("quarn_corvane", said.find('\n')), std::string::npos)
        << "said more than once: " << said;
    const Pixels in = movingPicture(kW, kH, 0);
    for (f0r_instance_t instance : {first, second}) {
        // Starts at zero, so equality with the input shows that the frame was copied through,
        // alpha included, and not just left alone.
        Pixels out(in.size(), 0);
        lib.update(instance, 0.0, in.data(), out.data());
        EXPECT_EQ(out, in);
        lib.destruct(instance);
    }
}

} // namespace
} // namespace fx::test

// Values a host may send that no knob should produce: framework parameters at NaN or infinity
// and a host time that is not a number. The picture must stay the one the default gives, never
// a black or transparent frame. Driven through plugMain on the built plugin.
#include "tests/gl/GlTestEnvironment.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/headless/PluginLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace fx::test {
namespace {

using headless::HeadlessHost;
using headless::InputTexture;
using headless::OutputTarget;
using headless::PluginLibrary;
using headless::TargetFormat;

constexpr FFUInt32 kWidth = 64;
constexpr FFUInt32 kHeight = 36;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Settings = std::vector<std::pair<const char*, float>>;

/// An opaque subject with a soft alpha edge on a graded backdrop: premultiplied, rows bottom-up.
std::vector<std::uint8_t> subjectPicture() {
    std::vector<std::uint8_t> rgba(kWidth * kHeight * 4);
    for (FFUInt32 y = 0; y < kHeight; ++y) {
        for (FFUInt32 x = 0; x < kWidth; ++x) {
            const float dx = (float(x) - 32.0f) / 14.0f, dy = (float(y) - 18.0f) / 12.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float a = d < 0.8f ? 1.0f : (d < 1.2f ? (1.2f - d) / 0.4f : 0.35f);
            std::uint8_t* p = &rgba[(y * kWidth + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(a * float(x * 4)));
            p[1] = static_cast<std::uint8_t>(std::lround(a * float(y * 7)));
            p[2] = static_cast<std::uint8_t>(std::lround(a * 200.0f));
            p[3] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
        }
    }
    return rgba;
}

class HostileValuesGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library_.load(pluginPath(), &error)) << error;
        const std::vector<std::uint8_t> rgba = subjectPicture();
        ASSERT_TRUE(input_.create(rgba.data(), kWidth, kHeight, 0, 0, &error)) << error;
    }

    /// A fresh instance with `settings` (by name) and Grain 0, so the wall clock plays no part.
    FFInstanceID instantiate(const Settings& settings) {
        const FFInstanceID instance = host_.instantiate(kWidth, kHeight);
        EXPECT_NE(instance, nullptr);
        Settings all = {{"Grain", 0.0f}};
        all.insert(all.end(), settings.begin(), settings.end());
        for (const auto& [name, value] : all) {
            const std::optional<FFUInt32> index = host_.findParameter(name);
            EXPECT_TRUE(index.has_value()) << name;
            if (index) {
                EXPECT_EQ(host_.setParameter(instance, *index, value), ffgl::kSuccess);
            }
        }
        return instance;
    }

    /// Processes one frame at `hostTime` into `target` and reads it back.
    std::vector<float> frame(FFInstanceID instance, double hostTime, const OutputTarget& target) {
        EXPECT_EQ(host_.setTime(instance, hostTime), ffgl::kSuccess);
        EXPECT_EQ(host_.process(instance, input_, target), ffgl::kSuccess);
        return target.readRgbaFloat();
    }

    static OutputTarget makeTarget() {
        OutputTarget target;
        std::string error;
        EXPECT_TRUE(target.create(kWidth, kHeight, TargetFormat::Rgba32F, &error)) << error;
        return target;
    }

    PluginLibrary library_;
    HeadlessHost host_{library_};
    InputTexture input_;
};

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = a.size() == b.size() ? 0.0f : kInf;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::isnan(a[i]) ? kInf : std::fabs(a[i] - b[i]));
    return worst;
}

/// Share of the pixels that are not (nearly) transparent.
float visibleShare(const std::vector<float>& rgba) {
    std::size_t visible = 0;
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        visible += rgba[i] > 0.1f ? 1 : 0;
    return float(visible) / float(rgba.size() / 4);
}

// A framework parameter the host sets to a non-finite value reaches the shaders as its default,
// as the framework itself reads it (0 times infinity would make the frame NaN, hence black or
// transparent). Two instances see the same frames; the hostile one must draw the default picture.
TEST_F(HostileValuesGLTest, NonFiniteFrameworkParametersDrawTheDefaultPicture) {
    struct Row {
        const char* name;
        Settings common; ///< both instances
        const char* parameter;
        float value;
    };
    const Row rows[] = {
        {"Inertia +inf", {}, "Inertia", kInf},
        {"Inertia NaN", {}, "Inertia", kNaN},
        {"Motion +inf with the motion-only reveal", {{"Motion_Mode", 1.0f}}, "Motion", kInf},
        {"Studio_3D +inf on the subject", {{"Scope", 1.0f}}, "Studio_3D", kInf},
    };
    OutputTarget hostileTarget = makeTarget();
    OutputTarget defaultTarget = makeTarget();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Settings hostileSettings = row.common;
        hostileSettings.emplace_back(row.parameter, row.value);
        const FFInstanceID hostile = instantiate(hostileSettings);
        const FFInstanceID reference = instantiate(row.common);
        ASSERT_NE(hostile, nullptr);
        ASSERT_NE(reference, nullptr);
        std::vector<float> got, expected;
        for (int n = 0; n < 4; ++n) {
            got = frame(hostile, 1.0 + n / 60.0, hostileTarget);
            expected = frame(reference, 1.0 + n / 60.0, defaultTarget);
        }
        EXPECT_GT(visibleShare(expected), 0.9f) << "the reference shows a picture";
        EXPECT_LE(largestDifference(got, expected), 1e-5f);
        EXPECT_EQ(host_.deinstantiate(hostile), ffgl::kSuccess);
        EXPECT_EQ(host_.deinstantiate(reference), ffgl::kSuccess);
    }
    EXPECT_NO_GL_ERROR();
}

// With the host clock on, a NaN or infinite host time holds the last finite `time` (grain and
// the studio 3D rim read it): the frame equals one whose host time stood still. ctest runs this
// case in a process of its own with FX_DEMO_CLOCK set, since the switch is read once per process.
TEST_F(HostileValuesGLTest, NonFiniteHostTimeHoldsTheLastTime) {
    if (std::getenv("FX_DEMO_CLOCK") == nullptr)
        GTEST_SKIP() << "needs FX_DEMO_CLOCK; run by the HostClockedGLTest entry";
    const Settings settings = {{"Grain", 0.8f}, {"Scope", 1.0f}, {"Studio_3D", 1.0f}};
    OutputTarget hostileTarget = makeTarget();
    OutputTarget heldTarget = makeTarget();
    for (const double bad : {double(kNaN), double(kInf), -double(kInf)}) {
        SCOPED_TRACE(bad);
        const FFInstanceID hostile = instantiate(settings);
        const FFInstanceID held = instantiate(settings);
        ASSERT_NE(hostile, nullptr);
        ASSERT_NE(held, nullptr);
        for (int n = 0; n < 3; ++n) {
            frame(hostile, 1.5 + n / 30.0, hostileTarget);
            frame(held, 1.5 + n / 30.0, heldTarget);
        }
        const std::vector<float> got = frame(hostile, bad, hostileTarget);
        const std::vector<float> expected = frame(held, 1.5 + 2 / 30.0, heldTarget);
        EXPECT_GT(visibleShare(expected), 0.9f) << "the reference shows a picture";
        EXPECT_LE(largestDifference(got, expected), 1e-5f);
        EXPECT_GT(visibleShare(frame(hostile, 1.6, hostileTarget)), 0.9f) << "runs on after";
        EXPECT_EQ(host_.deinstantiate(hostile), ffgl::kSuccess);
        EXPECT_EQ(host_.deinstantiate(held), ffgl::kSuccess);
    }
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace fx::test

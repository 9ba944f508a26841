// The print look on real pixels, with the built plugin driven through plugMain as a host drives
// it: the inks of uniform and graded pictures, the tone count, pass-through at Mix 0, coverage of
// transparent input, the volume look on a flat field, valid output under hostile parameter values,
// the host's GL state, padded input textures and two instances side by side.
#include "tests/gl/GlTestEnvironment.h"
#include "tests/gl/PluginFixture.h"
#include "tools/headless/GlHandles.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/headless/PluginLibrary.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fx::test {
namespace {

using headless::GlStateSnapshot;
using headless::GlTexture;
using headless::HeadlessHost;
using headless::InputTexture;
using headless::OutputTarget;
using headless::PluginLibrary;
using headless::TargetFormat;

// A float target shows the shader's values without 8-bit rounding. 1e-3 is a quarter of one
// 8-bit step, yet far above single-precision error on values of order 1.
constexpr float kFloatTolerance = 1e-3f;

// One 8-bit step: what a round trip through an RGBA8 input and an RGBA8 target may add.
constexpr float kByteStep = 1.0f / 255.0f;

// The paper darkens every ink to 93 % when Grain is 0.
constexpr float kPaper = 0.93f;

// Six inks per palette, darkest first: Wildfire, Sunset, Teal, Sepia.
constexpr std::uint32_t kInks[4][6] = {
    {0x0a0a05, 0x0f120f, 0x141710, 0x302610, 0xac6d1d, 0xe6c21b},
    {0x1a0a14, 0x6a1a2a, 0xc2452d, 0xf08a24, 0xf7c860, 0xfbeed0},
    {0x061418, 0x0f4a52, 0x2a8a88, 0xd8b05a, 0xf0d890, 0xf6f0dc},
    {0x1a120a, 0x4a3420, 0x8a6a42, 0xc0a070, 0xe4cfa2, 0xf6ecd6},
};

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

float maxDifference(const Rgba& x, const Rgba& y) {
    return std::max(
        {std::fabs(x.r - y.r), std::fabs(x.g - y.g), std::fabs(x.b - y.b), std::fabs(x.a - y.a)});
}

/// An ink as printed on opaque input with Grain 0.
Rgba printedInk(int palette, int ink) {
    const std::uint32_t hex = kInks[palette][ink];
    return {kPaper * static_cast<float>((hex >> 16) & 255) / 255.0f,
            kPaper * static_cast<float>((hex >> 8) & 255) / 255.0f,
            kPaper * static_cast<float>(hex & 255) / 255.0f, 1.0f};
}

/// The ink of `palette` that `c` is printed in, or -1.
int inkOf(const Rgba& c, int palette) {
    for (int ink = 0; ink < 6; ++ink)
        if (maxDifference(c, printedInk(palette, ink)) <= kFloatTolerance) return ink;
    return -1;
}

/// Read-back picture, rows bottom-up, channels 0..1.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;
    Rgba at(int x, int y) const {
        const float* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

/// Premultiplied RGBA8 pixels, rows bottom-up, as InputTexture takes them.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    void set(int x, int y, int r, int g, int b, int a) {
        std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = static_cast<std::uint8_t>(r);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(b);
        p[3] = static_cast<std::uint8_t>(a);
    }
};

Picture blankPicture(int width, int height) {
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
}

Picture uniformPicture(int width, int height, int r, int g, int b, int a) {
    Picture p = blankPicture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.set(x, y, r, g, b, a);
    return p;
}

/// Opaque grey, column x holding grey level x: every tone from black to white.
Picture greyRamp(int height) {
    Picture p = blankPicture(256, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 256; ++x)
            p.set(x, y, x, x, x, 255);
    return p;
}

/// Gradients, a checker and three coverages: transparent on the left, half along the bottom,
/// opaque elsewhere. Valid premultiplied colour.
Picture testPicture(int width, int height) {
    Picture p = blankPicture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int a = x < width / 8 ? 0 : (y < height / 4 ? 128 : 255);
            const int r = x * 255 / (width - 1);
            const int g = y * 255 / (height - 1);
            const int b = ((x / 4 + y / 4) % 2) != 0 ? 220 : 30;
            auto pm = [a](int c) { return (c * a + 127) / 255; };
            p.set(x, y, pm(r), pm(g), pm(b), a);
        }
    }
    return p;
}

using Settings = std::vector<std::pair<std::string, float>>;

class PrintEffectGLTest : public PluginGLTest {
protected:
    FFUInt32 index(const std::string& name) {
        static std::map<std::string, FFUInt32> cache;
        auto it = cache.find(name);
        if (it == cache.end()) {
            const std::optional<FFUInt32> found = host.findParameter(name);
            EXPECT_TRUE(found.has_value()) << name;
            it = cache.emplace(name, found.value_or(ffgl::kFail)).first;
        }
        return it->second;
    }

    void apply(FFInstanceID instance, const Settings& settings) {
        for (const auto& [name, value] : settings)
            EXPECT_EQ(host.setParameter(instance, index(name), value), ffgl::kSuccess) << name;
    }

    /// Runs `frames` process calls into `output` as the host does, each checked for success, a
    /// clean glGetError and the host state as found; reads the last one back.
    Image processInto(FFInstanceID instance, const InputTexture& input, const OutputTarget& output,
                      int frames) {
        for (int frame = 0; frame < frames; ++frame)
            processCheckedFrame(host, instance, input, output);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        Image image{static_cast<int>(output.width()), static_cast<int>(output.height()),
                    output.readRgbaFloat()};
        return image;
    }

    /// A fresh instance of the picture's size with `settings` over the defaults. Three frames: the
    /// temporal passes warm up for two and run with history from the third, as on a still.
    Image render(const Settings& settings, const Picture& picture,
                 TargetFormat format = TargetFormat::Rgba32F, int hardwareWidth = 0,
                 int hardwareHeight = 0) {
        std::string error;
        InputTexture input;
        OutputTarget output;
        EXPECT_TRUE(input.create(picture.rgba.data(), picture.width, picture.height, hardwareWidth,
                                 hardwareHeight, &error))
            << error;
        EXPECT_TRUE(output.create(picture.width, picture.height, format, &error)) << error;
        FFInstanceID instance = host.instantiate(picture.width, picture.height);
        EXPECT_NE(instance, nullptr);
        if (instance == nullptr) return {};
        apply(instance, settings);
        Image image = processInto(instance, input, output, 3);
        EXPECT_EQ(host.deinstantiate(instance), ffgl::kSuccess);
        return image;
    }
};

/// Fails once with the number of pixels further than `tolerance` from `expected` and the first.
void expectEveryPixel(const Image& image, const Rgba& expected, float tolerance) {
    ASSERT_FALSE(image.rgba.empty());
    int bad = 0;
    std::ostringstream first;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Rgba c = image.at(x, y);
            if (!(maxDifference(c, expected) <= tolerance) && bad++ == 0)
                first << "first at (" << x << ", " << y << "): " << c;
        }
    }
    EXPECT_EQ(bad, 0) << "pixels off " << expected << ", " << first.str();
}

/// Fails once with the number of pixels that differ by more than `tolerance` and the first; only
/// pixels for which `compared(x, y)` holds count.
template <typename Where>
void expectSamePicture(const Image& actual, const Image& expected, float tolerance,
                       Where compared) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_FALSE(actual.rgba.empty());
    int bad = 0;
    float worst = 0.0f;
    std::ostringstream first;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (!compared(x, y)) continue;
            const float d = maxDifference(actual.at(x, y), expected.at(x, y));
            worst = std::max(worst, d);
            if (!(d <= tolerance) && bad++ == 0)
                first << "first at (" << x << ", " << y << "): " << actual.at(x, y) << " vs "
                      << expected.at(x, y);
        }
    }
    EXPECT_EQ(bad, 0) << "largest difference " << worst << ", " << first.str();
}

void expectSamePicture(const Image& actual, const Image& expected, float tolerance) {
    expectSamePicture(actual, expected, tolerance, [](int, int) { return true; });
}

// Effect settings under which an ink prints exactly: no grain, no screen, no volume, full print.
const Settings kPlainInk = {
    {"Grain", 0.0f}, {"Halftone", 0.0f}, {"Volume_3D", 0.0f}, {"Mix", 1.0f}};

Settings with(Settings base, const Settings& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// A uniform picture has no edges and no misregistration to show, so Misreg and Ink change
// nothing. Grey 128 has luma 0.502: 0.503 after the contrast boost, tone 2 of 5, ink 3. The
// screen at full strength pushes white above 0.999 and black below 0, and the tone is clamped
// before it picks an ink.
TEST_F(PrintEffectGLTest, UniformPicturePrintsOneInk) {
    struct Row {
        const char* name;
        int grey;
        int palette;
        float levels, halftone, misreg, ink;
        int expectedInk;
    };
    const Row rows[] = {
        {"mid grey, plain", 128, 0, 5, 0, 0, 0, 3},
        {"mid grey, default plates and lines", 128, 0, 5, 0, 0.3f, 0.6f, 3},
        {"mid grey, full plates and lines", 128, 0, 5, 0, 1, 1, 3},
        {"mid grey, Sunset", 128, 1, 5, 0, 0.3f, 0.6f, 3},
        {"mid grey, Teal", 128, 2, 5, 0, 0.3f, 0.6f, 3},
        {"mid grey, Sepia", 128, 3, 5, 0, 1, 1, 3},
        {"white under a full screen, six tones", 255, 0, 6, 1, 0.3f, 0.6f, 5},
        {"white under a full screen, three tones", 255, 2, 3, 1, 0.3f, 0.6f, 5},
        {"black under a full screen", 0, 1, 6, 1, 0.3f, 0.6f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Settings settings = with(kPlainInk, {{"Palette", static_cast<float>(row.palette)},
                                                   {"Levels", row.levels},
                                                   {"Halftone", row.halftone},
                                                   {"Misreg", row.misreg},
                                                   {"Ink", row.ink}});
        const Image image =
            render(settings, uniformPicture(48, 12, row.grey, row.grey, row.grey, 255));
        expectEveryPixel(image, printedInk(row.palette, row.expectedInk), kFloatTolerance);
    }
}

// The tone count is Levels rounded to the nearest whole number, and the tones are spread over the
// six inks. Along a ramp from black to white every tone appears, darkest first. With Misreg 0 the
// tone of a grey pixel is its grey level, boosted about 0.5, so grey 127 is below the middle and
// grey 128 above it.
TEST_F(PrintEffectGLTest, GreyRampPrintsTheInksOfTheToneCount) {
    struct Probe {
        int column;
        int ink;
    };
    struct Row {
        const char* name;
        int palette;
        float levels;
        std::vector<int> inks;
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        {"2 tones", 0, 2, {0, 5}, {{0, 0}, {127, 0}, {128, 5}, {255, 5}}},
        {"2.49 rounds down to 2", 0, 2.49f, {0, 5}, {{127, 0}, {128, 5}}},
        {"2.5 rounds up to 3", 0, 2.5f, {0, 3, 5}, {{128, 3}}},
        {"3 tones", 3, 3, {0, 3, 5}, {{0, 0}, {128, 3}, {255, 5}}},
        {"4 tones", 1, 4, {0, 2, 3, 5}, {}},
        {"5 tones", 0, 5, {0, 1, 3, 4, 5}, {{128, 3}}},
        {"5.49 rounds down to 5", 2, 5.49f, {0, 1, 3, 4, 5}, {}},
        {"5.5 rounds up to 6", 2, 5.5f, {0, 1, 2, 3, 4, 5}, {}},
        {"6 tones", 1, 6, {0, 1, 2, 3, 4, 5}, {{0, 0}, {255, 5}}},
    };
    const Picture ramp = greyRamp(4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Settings settings = with(kPlainInk, {{"Palette", static_cast<float>(row.palette)},
                                                   {"Levels", row.levels},
                                                   {"Misreg", 0.0f},
                                                   {"Ink", 0.0f}});
        const Image image = render(settings, ramp);
        ASSERT_EQ(image.width, 256);

        std::vector<int> columnInk(256, -1);
        for (int x = 0; x < 256; ++x) {
            for (int y = 0; y < image.height; ++y) {
                const int ink = inkOf(image.at(x, y), row.palette);
                if (y == 0) columnInk[x] = ink;
                EXPECT_TRUE(ink >= 0 && ink == columnInk[x])
                    << "grey " << x << " row " << y << " printed " << image.at(x, y);
            }
        }
        std::vector<int> sequence;
        for (int ink : columnInk)
            if (sequence.empty() || sequence.back() != ink) sequence.push_back(ink);
        EXPECT_EQ(sequence, row.inks) << "inks along the ramp, darkest first";
        for (const Probe& probe : row.probes)
            EXPECT_EQ(columnInk[probe.column], probe.ink) << "grey " << probe.column;
    }
}

// The print carries the source's coverage: nothing of it reaches transparent input, whatever the
// effect does. With Scope "Person" the subject is the alpha, so studio 3D has no body there
// either.
TEST_F(PrintEffectGLTest, TransparentInputStaysTransparent) {
    struct Row {
        const char* name;
        Settings settings;
    };
    const Row rows[] = {
        {"defaults", {}},
        {"full volume look", {{"Volume_3D", 1.0f}}},
        {"half mix", {{"Mix", 0.5f}}},
        {"source only", {{"Mix", 0.0f}}},
        {"two tones, full grain, screen and lines",
         {{"Levels", 2.0f}, {"Grain", 1.0f}, {"Halftone", 1.0f}, {"Ink", 1.0f}, {"Misreg", 1.0f}}},
        {"lightest palette, six tones", {{"Palette", 2.0f}, {"Levels", 6.0f}}},
        {"studio 3D on the alpha subject", {{"Studio_3D", 1.0f}, {"Scope", 1.0f}}},
        {"motion reveal", {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}}},
    };
    const Picture clear = uniformPicture(48, 12, 0, 0, 0, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectEveryPixel(render(row.settings, clear), Rgba{0, 0, 0, 0}, kFloatTolerance);
    }
}

// At Mix 0 the effect hands back the pixel it read, and a still input leaves the inertia ride at
// rest, so every pixel is the input's: unpremultiplying and premultiplying again costs at most one
// 8-bit step. The effect's own settings must not leak in.
TEST_F(PrintEffectGLTest, MixZeroPassesTheInputThrough) {
    const Picture picture = testPicture(64, 16);
    const Settings settings = {{"Mix", 0.0f},      {"Palette", 1.0f},  {"Levels", 2.0f},
                               {"Ink", 1.0f},      {"Misreg", 1.0f},   {"Grain", 1.0f},
                               {"Halftone", 1.0f}, {"Volume_3D", 1.0f}};
    const Image image = render(settings, picture, TargetFormat::Rgba8);
    Image expected{picture.width, picture.height, {}};
    for (std::uint8_t byte : picture.rgba)
        expected.rgba.push_back(byte / 255.0f);
    expectSamePicture(image, expected, kByteStep + 1e-6f);
}

// With the whole frame as subject and a picture of even luma the fields are flat, and the volume
// look keeps the print's colours at every amount. (The relief follows the picture's luma, so a
// graded picture would be shaded.) Grey 147 sits near a tone boundary, so grain and the default
// screen dither it between two inks and the print is far from uniform.
TEST_F(PrintEffectGLTest, VolumeLookLeavesAFlatFullFramePrintAlone) {
    const Picture grey = uniformPicture(64, 16, 147, 147, 147, 255);
    const Settings fullFrame = {{"Scope", 0.0f}, {"Palette", 1.0f}};
    const Image flat = render(with(fullFrame, {{"Volume_3D", 0.0f}}), grey);
    ASSERT_FALSE(flat.rgba.empty());
    int otherInk = 0;
    for (int y = 0; y < flat.height; ++y)
        for (int x = 0; x < flat.width; ++x)
            otherInk += maxDifference(flat.at(x, y), flat.at(0, 0)) > 0.05f;
    EXPECT_GT(otherInk, 0) << "a uniform print would prove little";

    for (float amount : {0.002f, 0.5f, 1.0f}) {
        SCOPED_TRACE(amount);
        expectSamePicture(render(with(fullFrame, {{"Volume_3D", amount}}), grey), flat,
                          kFloatTolerance);
    }
}

// Hosts send anything: every parameter, the framework's included, gets random values in and out
// of its range, NaN, infinities and huge numbers, on random input (some of it not even valid
// premultiplied colour). Every frame must succeed and every pixel be valid premultiplied colour.
TEST_F(PrintEffectGLTest, OutputIsValidPremultipliedUnderAnyParameters) {
    const std::vector<headless::ParameterInfo> params = host.parameters();
    ASSERT_EQ(params.size(), 23u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {nan, inf, -inf, 3e38f, -3e38f, -1.0f, 1e4f, -0.5f};
    const std::pair<int, int> sizes[] = {{64, 16}, {33, 9}, {24, 16}};

    std::mt19937 random(20240611u);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    FFInstanceID instance = host.instantiate(sizes[0].first, sizes[0].second);
    ASSERT_NE(instance, nullptr);
    std::pair<int, int> current = sizes[0];
    for (int trial = 0; trial < 32; ++trial) {
        const std::pair<int, int> size = sizes[below(3)];
        if (size != current) {
            EXPECT_EQ(host.resize(instance, size.first, size.second), ffgl::kSuccess);
            current = size;
        }
        std::ostringstream values;
        for (const headless::ParameterInfo& p : params) {
            float value = 0.0f;
            if (below(10) < 3)
                value = specials[below(8)];
            else if (p.type == ffgl::kParamOption)
                value = below(2) == 0 ? static_cast<float>(below(int(p.optionLabels.size())))
                                      : uniform(0.0f, float(p.optionLabels.size()));
            else
                value = uniform(p.min, p.max);
            EXPECT_EQ(host.setParameter(instance, p.index, value), ffgl::kSuccess);
            values << p.name << "=" << value << " ";
        }
        Picture picture = blankPicture(size.first, size.second);
        for (int y = 0; y < size.second; ++y) {
            for (int x = 0; x < size.first; ++x) {
                const int a = below(4) == 0 ? 0 : below(256);
                const int limit = below(8) == 0 ? 255 : a; // some pixels break rgb <= a
                picture.set(x, y, below(limit + 1), below(limit + 1), below(limit + 1), a);
            }
        }
        const TargetFormat format = trial % 2 == 0 ? TargetFormat::Rgba32F : TargetFormat::Rgba8;
        SCOPED_TRACE("trial " + std::to_string(trial) + " " + std::to_string(size.first) + "x" +
                     std::to_string(size.second) +
                     (format == TargetFormat::Rgba8 ? " rgba8 " : " rgba32f ") + values.str());

        std::string error;
        InputTexture input;
        OutputTarget output;
        ASSERT_TRUE(input.create(picture.rgba.data(), size.first, size.second, 0, 0, &error))
            << error;
        ASSERT_TRUE(output.create(size.first, size.second, format, &error)) << error;
        const Image image = processInto(instance, input, output, 2);
        int bad = 0;
        std::ostringstream first;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const Rgba c = image.at(x, y);
                const bool valid = std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) &&
                                   std::isfinite(c.a) && c.a >= 0.0f && c.a <= 1.0f &&
                                   c.r >= 0.0f && c.g >= 0.0f && c.b >= 0.0f &&
                                   std::max({c.r, c.g, c.b}) <= c.a + kByteStep;
                if (!valid && bad++ == 0) first << "first at (" << x << ", " << y << "): " << c;
            }
        }
        EXPECT_EQ(bad, 0) << "invalid premultiplied pixels, " << first.str();
    }
    EXPECT_EQ(host.deinstantiate(instance), ffgl::kSuccess);
    EXPECT_NO_GL_ERROR();
}

// A host draws the plugin into part of its framebuffer with its own textures bound. Every path of
// the frame (direct, scaled and blitted, stabilised input, history, studio 3D, volume) must leave
// that state as found and draw only inside the viewport. The host's clear colour is not
// transparent black, so a plugin that clears its own targets must put it back.
TEST_F(PrintEffectGLTest, HostStateSurvivesEveryPath) {
    struct Row {
        const char* name;
        Settings settings;
    };
    const Row rows[] = {
        {"direct", {}},
        {"half scale, blitted", {{"Render_Scale", 3.0f}}},
        {"alpha subject, stabilised input, studio 3D", {{"Scope", 1.0f}, {"Studio_3D", 1.0f}}},
        {"motion reveal with history", {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}}},
        {"volume look", {{"Volume_3D", 1.0f}}},
    };
    const FFGLViewportStruct viewport{16, 8, 64, 24};
    const Picture picture = uniformPicture(64, 24, 90, 140, 200, 255);
    std::string error;
    InputTexture input;
    ASSERT_TRUE(input.create(picture.rgba.data(), 64, 24, 0, 0, &error)) << error;

    auto hostTexture = [] {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const std::uint8_t texel[4] = {1, 2, 3, 4};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glBindTexture(GL_TEXTURE_2D, 0);
        return GlTexture(name);
    };
    const GlTexture unit0Texture = hostTexture();
    const GlTexture unit3Texture = hostTexture();

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OutputTarget output;
        ASSERT_TRUE(output.create(96, 40, TargetFormat::Rgba8, &error)) << error;
        output.clear(0.0f, 0.0f, 1.0f, 1.0f);
        FFInstanceID instance = host.instantiate(viewport);
        ASSERT_NE(instance, nullptr);
        apply(instance, row.settings);

        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, unit3Texture.name());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, unit0Texture.name());
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
        glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
        glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
        for (int frame = 0; frame < 3; ++frame) {
            const GlStateSnapshot before = GlStateSnapshot::capture();
            EXPECT_EQ(host.processFrame(instance, {input.record()}, output.framebuffer()),
                      ffgl::kSuccess);
            EXPECT_GL_STATE_UNCHANGED(before);
            EXPECT_NO_GL_ERROR();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(host.deinstantiate(instance), ffgl::kSuccess);

        const std::vector<std::uint8_t> pixels = output.readRgba8();
        int outsideTouched = 0;
        int insideUntouched = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 96; ++x) {
                const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * 96 + x) * 4];
                const bool blue = p[0] == 0 && p[1] == 0 && p[2] == 255 && p[3] == 255;
                const bool inside = x >= 16 && x < 80 && y >= 8 && y < 32;
                if (inside)
                    insideUntouched += blue;
                else
                    outsideTouched += !blue;
            }
        }
        EXPECT_EQ(outsideTouched, 0) << "pixels drawn outside the host viewport";
        EXPECT_EQ(insideUntouched, 0) << "pixels of the host viewport left undrawn";
    }
}

// A host texture larger than its image (maxUV below 1) holds transparent black beyond it. The
// print of a padded texture must look as that of an exact-size one. The band along the top and
// right edges, where reads are clamped to the image's edge, is checked on its own below.
struct PaddedCase {
    const char* name;
    Settings settings;
};

const PaddedCase kPaddedCases[] = {
    {"defaults", {}},
    {"full plates and lines, two tones", {{"Misreg", 1.0f}, {"Ink", 1.0f}, {"Levels", 2.0f}}},
    {"half mix with volume", {{"Mix", 0.5f}, {"Volume_3D", 1.0f}}},
};

// Ink lines read 1.5 pixels away, so pixels within 2 of the top or right edge read at the edge.
constexpr int kEdgeBand = 2;

TEST_F(PrintEffectGLTest, PaddedInputTexturePrintsAsAnExactOne) {
    const Picture picture = testPicture(64, 16);
    for (const PaddedCase& row : kPaddedCases) {
        SCOPED_TRACE(row.name);
        const Image exact = render(row.settings, picture, TargetFormat::Rgba8);
        const Image padded = render(row.settings, picture, TargetFormat::Rgba8, 128, 32);
        expectSamePicture(padded, exact, kByteStep + 1e-6f, [&](int x, int y) {
            return x < picture.width - kEdgeBand && y < picture.height - kEdgeBand;
        });
    }
}

// A read clamped exactly to the image's top or right edge would land on the seam between image
// and padding, where bilinear filtering mixes in the padding's transparent black; the ink-line
// ramp and the alpha-weighted mask luma amplify that into visible edge shading. Reads stop half a
// texel inside the image, so the border repeats as with an exact-size texture.
TEST_F(PrintEffectGLTest, PaddedInputTexturePrintsAsAnExactOneAlongTheTopAndRightEdges) {
    const Picture picture = testPicture(64, 16);
    for (const PaddedCase& row : kPaddedCases) {
        SCOPED_TRACE(row.name);
        const Image exact = render(row.settings, picture, TargetFormat::Rgba8);
        const Image padded = render(row.settings, picture, TargetFormat::Rgba8, 128, 32);
        expectSamePicture(padded, exact, kByteStep + 1e-6f, [&](int x, int y) {
            return x >= picture.width - kEdgeBand || y >= picture.height - kEdgeBand;
        });
    }
}

// Instances in one context share programs and, at the same scaled size, one scaled target. A
// second instance prints the same picture, and the survivor of two keeps printing it.
TEST_F(PrintEffectGLTest, SecondInstancePrintsTheSameAndSurvivesTheFirst) {
    struct Row {
        const char* name;
        Settings settings;
    };
    const Row rows[] = {
        {"full size", {}},
        {"shared half-scale target", {{"Render_Scale", 3.0f}}},
    };
    const Picture picture = testPicture(64, 16);
    std::string error;
    InputTexture input;
    ASSERT_TRUE(input.create(picture.rgba.data(), 64, 16, 0, 0, &error)) << error;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OutputTarget output;
        ASSERT_TRUE(output.create(64, 16, TargetFormat::Rgba8, &error)) << error;
        FFInstanceID first = host.instantiate(64, 16);
        FFInstanceID second = host.instantiate(64, 16);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        apply(first, row.settings);
        apply(second, row.settings);

        const Image fromFirst = processInto(first, input, output, 3);
        output.clear(0, 0, 0, 0);
        const Image fromSecond = processInto(second, input, output, 3);
        expectSamePicture(fromSecond, fromFirst, 0.0f);

        EXPECT_EQ(host.deinstantiate(first), ffgl::kSuccess);
        output.clear(0, 0, 0, 0);
        expectSamePicture(processInto(second, input, output, 2), fromFirst, 0.0f);
        EXPECT_EQ(host.deinstantiate(second), ffgl::kSuccess);
        EXPECT_NO_GL_ERROR();
    }
}

} // namespace
} // namespace fx::test

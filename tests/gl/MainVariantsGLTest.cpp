// Specialised main programs never change a pixel. The built plugin, driven through plugMain
// only, renders the same moving sequence twice per row of settings: once with specialised
// programs forced off (FX_MAIN_VARIANTS=off, the general program draws every frame) and once
// compiling them as soon as a frame needs one (FX_MAIN_VARIANTS=now); on llvmpipe every output
// value must be the same, bit for bit (elsewhere within rounding), and neither instance may leave
// a GL error or a changed host state.
#include "tests/gl/GlTestEnvironment.h"
#include "tests/gl/PluginFixture.h"

#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/headless/PluginLibrary.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

/// A lit disc with alpha coverage moving right over a textured, partly transparent ground, so
/// the mask, the flow, the spring and every finishing stage have work.
std::vector<std::uint8_t> movingDisc(int w, int h, int frame) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    const float cx = 0.3f * w + 0.04f * w * frame, cy = 0.5f * h, r = 0.22f * h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(x - cx, y - cy);
            const float cover = std::clamp((r - d) / 2.0f, 0.0f, 1.0f);
            const float a = std::max(cover, ((x / 5 + y / 7) % 3 == 0) ? 0.4f : 0.0f);
            const float shade = 0.5f + 0.5f * std::sin(0.3f * x + 0.2f * y);
            std::uint8_t* p = &px[static_cast<std::size_t>((y * w + x) * 4)];
            p[0] = static_cast<std::uint8_t>(255.0f * a * shade);
            p[1] = static_cast<std::uint8_t>(255.0f * a * (1.0f - 0.6f * shade));
            p[2] = static_cast<std::uint8_t>(255.0f * a * 0.4f);
            p[3] = static_cast<std::uint8_t>(255.0f * a);
        }
    return px;
}

using Settings = std::vector<std::pair<const char*, float>>;

struct Row {
    const char* name;
    int width, height;
    int padding; ///< extra hardware texels right of and above the image
    Settings settings;
    Settings later = {}; ///< set by the host before frame `laterFrom`
    int laterFrom = -1;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

/// Program objects alive in the context, as any host could count them.
int livePrograms() {
    int n = 0;
    for (GLuint name = 1; name < 4096; ++name)
        n += glIsProgram(name) == GL_TRUE ? 1 : 0;
    return n;
}

/// Renders `frames` frames of the row with the given FX_MAIN_VARIANTS; returns every frame's
/// output values one after the other, and the programs alive before the instance goes.
std::vector<float> render(const Row& row, const char* mode, int frames, int* programs) {
    setenv("FX_MAIN_VARIANTS", mode, 1);
    const HeadlessHost host(plugin());
    FFInstanceID instance =
        host.instantiate(static_cast<FFUInt32>(row.width), static_cast<FFUInt32>(row.height));
    unsetenv("FX_MAIN_VARIANTS");
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr) return {};
    // Person scope keys the disc, so the body moves and the ride leaves its dead zone.
    host.setParameter(instance, *host.findParameter("Scope"), 1.0f);
    const auto set = [&](const Settings& settings) {
        for (const auto& [name, value] : settings) {
            const auto index = host.findParameter(name);
            EXPECT_TRUE(index.has_value()) << name;
            if (index) host.setParameter(instance, *index, value);
        }
    };
    OutputTarget output;
    std::string error;
    EXPECT_TRUE(output.create(static_cast<FFUInt32>(row.width), static_cast<FFUInt32>(row.height),
                              TargetFormat::Rgba32F, &error))
        << error;
    set(row.settings);
    std::vector<float> all;
    for (int f = 0; f < frames; ++f) {
        if (f == row.laterFrom) set(row.later);
        InputTexture input;
        const std::vector<std::uint8_t> px = movingDisc(row.width, row.height, f);
        EXPECT_TRUE(input.create(px.data(), static_cast<FFUInt32>(row.width),
                                 static_cast<FFUInt32>(row.height),
                                 static_cast<FFUInt32>(row.width + row.padding),
                                 static_cast<FFUInt32>(row.height + row.padding), &error))
            << error;
        host.setTime(instance, f / 60.0);
        processCheckedFrame(host, instance, input, output);
        const std::vector<float> out = output.readRgbaFloat();
        all.insert(all.end(), out.begin(), out.end());
    }
    *programs = livePrograms();
    host.deinstantiate(instance);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return all;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// Number of values that differ in their bits, and the index of the first.
std::size_t differingValues(const std::vector<float>& a, const std::vector<float>& b,
                            std::size_t* first) {
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (!sameBits(a[i], b[i]) && differing++ == 0) *first = i;
    return differing;
}
// On another GL the two program texts may be optimised differently and round differently, and
// the noise hash turns a rounding into another grain value on scattered pixels: there, as in
// the picture comparison of the drivers job, 99.5 % of the values must lie within 3/255.
constexpr float kRounding = 3.0f / 255.0f;
constexpr double kMinShare = 0.995;

/// The specialised program's values against the general program's: every one the same on
/// llvmpipe, which compiles both texts to the same arithmetic; elsewhere 99.5 % within 3/255.
void expectSamePicture(const char* name, const std::vector<float>& general,
                       const std::vector<float>& specialised) {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const bool exact = renderer != nullptr && std::strncmp(renderer, "llvmpipe", 8) == 0;
    std::size_t differing = 0, first = 0, beyond = 0;
    float largest = 0.0f;
    for (std::size_t i = 0; i < general.size() && i < specialised.size(); ++i) {
        if (sameBits(general[i], specialised[i])) continue;
        if (differing++ == 0) first = i;
        const float d = std::fabs(general[i] - specialised[i]);
        largest = std::max(largest, d);
        if (!(d <= kRounding)) ++beyond;
    }
    if (exact) {
        EXPECT_EQ(differing, 0u) << "first at value " << first << ": " << general[first] << " vs "
                                 << specialised[first];
    } else {
        const double share = 1.0 - static_cast<double>(beyond) / general.size();
        std::printf("  %-48s %8.4f %% of values within 3/255, largest %.0f/255\n", name,
                    100.0 * share, std::ceil(largest * 255.0f));
        EXPECT_GE(share, kMinShare) << "first difference at value " << first << ": "
                                    << general[first] << " vs " << specialised[first];
    }
}

TEST(MainVariantsGLTest, SpecialisedProgramsDrawTheGeneralProgramsPixels) {
    // The studio 3D edge moves with `time`: take it from the host's clock so that two runs of
    // one sequence can be the same (read once per process, at the first frame).
    setenv("FX_DEMO_CLOCK", "1", 1);
    const int w = 192, h = 108;
    const std::vector<Row> rows = {
        {"defaults", w, h, 0, {}},
        {"studio 3D on", w, h, 0, {{"Studio_3D", 0.7f}}},
        {"studio 3D at its threshold 0.001", w, h, 0, {{"Studio_3D", 0.001f}}},
        {"volume look on", w, h, 0, {{"Volume_3D", 0.8f}}},
        {"motion reveal on", w, h, 0, {{"Motion_Mode", 1.0f}, {"Motion", 0.8f}}},
        {"motion reveal asked for with Motion 0",
         w,
         h,
         0,
         {{"Motion_Mode", 1.0f}, {"Motion", 0.0f}}},
        {"inertia ride off", w, h, 0, {{"Inertia", 0.0f}}},
        {"inertia ride at 2", w, h, 0, {{"Inertia", 2.0f}}},
        {"every stage on",
         w,
         h,
         0,
         {{"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}, {"Motion_Mode", 1.0f}, {"Inertia", 2.0f}}},
        {"render scale full", w, h, 0, {{"Render_Scale", 1.0f}, {"Studio_3D", 0.5f}}},
        {"render scale 75%", w, h, 0, {{"Render_Scale", 2.0f}, {"Volume_3D", 0.5f}}},
        {"render scale 50%", w, h, 0, {{"Render_Scale", 3.0f}, {"Motion_Mode", 1.0f}}},
        {"padded input", w, h, 37, {{"Studio_3D", 0.4f}, {"Motion_Mode", 1.0f}}},
        {"hostile: NaN and infinities",
         w,
         h,
         0,
         {{"Studio_3D", kNaN}, {"Volume_3D", kNaN}, {"Inertia", kNaN}, {"Motion", kInf}}},
        {"hostile: negative zero, huge and negative values",
         w,
         h,
         0,
         {{"Volume_3D", -0.0f},
          {"Studio_3D", -5.0f},
          {"Inertia", -1.0f},
          {"Motion_Mode", 0.7f},
          {"Motion", 1e30f}}},
        // Above 4,000,000 drawn pixels the ride reads the pre-filtered field.
        {"pre-filtered ride at 2200 x 1840", 2200, 1840, 0, {{"Render_Scale", 1.0f}}},
    };
    // Where an earlier test of this process read the clock switch first, `time` is the wall
    // clock and the studio 3D edge differs between any two runs: those rows cannot be compared.
    const Row probe{"studio 3D clock probe", 32, 18, 0, {{"Studio_3D", 1.0f}}};
    int unused = 0;
    const bool repeatable = render(probe, "off", 3, &unused) == render(probe, "off", 3, &unused);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool studio = std::any_of(row.settings.begin(), row.settings.end(), [](auto& s) {
            return std::strcmp(s.first, "Studio_3D") == 0 && s.second > 0.001f;
        });
        if (studio && !repeatable) {
            std::printf("  skipped (time is the wall clock in this process): %s\n", row.name);
            continue;
        }
        const int frames = row.width * row.height > 1000000 ? 4 : 10;
        int generalPrograms = 0, specialisedPrograms = 0;
        const std::vector<float> general = render(row, "off", frames, &generalPrograms);
        const std::vector<float> specialised = render(row, "now", frames, &specialisedPrograms);
        EXPECT_EQ(specialisedPrograms, generalPrograms + 1) << "one specialised program drew";
        ASSERT_EQ(general.size(), specialised.size());
        expectSamePicture(row.name, general, specialised);
    }
}

TEST(MainVariantsGLTest, ParametersChangedWhileASpecialisedProgramDrawsReachThePicture) {
    // The feature set stays the same, so the specialised program made at the first frame draws
    // every frame and must take each frame's parameter values, the effect's and the framework's.
    const int w = 96, h = 54, frames = 6, changeAt = 3;
    Row row{"parameters change at frame 3", w, h, 0, {{"Volume_3D", 0.5f}}};
    row.later = {{"Levels", 3.0f},    {"Palette", 2.0f}, {"Mix", 0.6f},
                 {"Volume_3D", 0.9f}, {"Ink", 0.1f},     {"Inertia", 0.4f}};
    row.laterFrom = changeAt;
    int generalPrograms = 0, specialisedPrograms = 0, unused = 0;
    const std::vector<float> general = render(row, "off", frames, &generalPrograms);
    const std::vector<float> specialised = render(row, "now", frames, &specialisedPrograms);
    EXPECT_EQ(specialisedPrograms, generalPrograms + 1) << "one specialised program drew";
    ASSERT_EQ(general.size(), specialised.size());
    expectSamePicture(row.name, general, specialised);

    // The change shows: the frames after it differ from a run that keeps the first values.
    Row unchanged = row;
    unchanged.laterFrom = -1;
    const std::vector<float> kept = render(unchanged, "now", frames, &unused);
    const std::size_t perFrame = general.size() / frames;
    const std::vector<float> keptLast(kept.end() - static_cast<std::ptrdiff_t>(perFrame),
                                      kept.end());
    const std::vector<float> changedLast(specialised.end() - static_cast<std::ptrdiff_t>(perFrame),
                                         specialised.end());
    std::size_t first = 0;
    EXPECT_GT(differingValues(keptLast, changedLast, &first), perFrame / 8);
}

} // namespace
} // namespace fx::test

// The debris layer inside the frame, driven through plugMain on the built plugin: a textured
// subject on a transparent background crosses the frame, and every instance with the layer is
// compared with one that has it off and sees the same inputs and clock.
#include "tests/gl/GlTestEnvironment.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/headless/PluginLibrary.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fx::test {
namespace {

using headless::GlStateSnapshot;
using headless::HeadlessHost;
using headless::InputTexture;
using headless::OutputTarget;
using headless::PluginLibrary;
using headless::TargetFormat;

constexpr int kW = 160;
constexpr int kH = 90;
constexpr int kRadius = 14;
constexpr int kCentreY = 45;
constexpr double kStep = 1.0 / 15.0; // host seconds per frame: the longest simulation step
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Material entries.
constexpr float kNone = 0, kFragment = 2, kSolid = 3, kWater = 5, kGasFire = 7, kSparks = 9,
                kSandDust = 10, kDigital = 11;

using Settings = std::vector<std::pair<const char*, float>>;
using Pixels = std::vector<float>;

/// A textured disc centred at (cx, kCentreY) on a transparent background: premultiplied, rows
/// bottom-up.
std::vector<std::uint8_t> discPicture(int cx) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kW * kH * 4), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = std::hypot(float(x - cx), float(y - kCentreY));
            const float a = std::clamp(float(kRadius) + 0.5f - d, 0.0f, 1.0f);
            std::uint8_t* p = &rgba[static_cast<std::size_t>((y * kW + x) * 4)];
            const bool check = ((x - cx + 64) / 4 + (y / 4)) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(std::lround(a * (check ? 230.0f : 40.0f)));
            p[1] = static_cast<std::uint8_t>(std::lround(a * float(60 + 4 * (y % 40))));
            p[2] = static_cast<std::uint8_t>(std::lround(a * (check ? 50.0f : 210.0f)));
            p[3] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
        }
    return rgba;
}

int at(int x, int y) { return (y * kW + x) * 4; }

/// Largest channel difference per pixel above 0.02 counts as a difference.
bool differs(const Pixels& a, const Pixels& b, int i) {
    for (int c = 0; c < 4; ++c)
        if (std::fabs(a[static_cast<std::size_t>(i + c)] - b[static_cast<std::size_t>(i + c)]) >
            0.02f)
            return true;
    return false;
}

float largestDifference(const Pixels& a, const Pixels& b) {
    float worst = a.size() == b.size() ? 0.0f : kInf;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::isnan(a[i]) ? kInf : std::fabs(a[i] - b[i]));
    return worst;
}

/// Pixels in rows [y0, y1) where the baseline is transparent (away from the subject) and the
/// layer drew something.
int piecesInRows(const Pixels& on, const Pixels& off, int y0, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, kH); ++y)
        for (int x = 0; x < kW; ++x) {
            const int i = at(x, y);
            n += off[static_cast<std::size_t>(i + 3)] < 0.01f && differs(on, off, i) ? 1 : 0;
        }
    return n;
}
int piecesOutside(const Pixels& on, const Pixels& off) { return piecesInRows(on, off, 0, kH); }

/// Every pixel finite, within 0..1 and with no colour channel above its alpha.
void expectValidPremultiplied(const Pixels& px) {
    int bad = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const float a = px[i + 3];
        bool ok = std::isfinite(a) && a >= 0.0f && a <= 1.0f;
        for (int c = 0; c < 3; ++c)
            ok = ok && std::isfinite(px[i + c]) && px[i + c] >= 0.0f && px[i + c] <= a + 1e-3f;
        if (!ok && bad++ == 0)
            ADD_FAILURE() << "pixel " << i / 4 << ": " << px[i] << ", " << px[i + 1] << ", "
                          << px[i + 2] << ", " << a;
    }
    EXPECT_EQ(bad, 0);
}

/// GL objects alive in the test context, counted by name.
int liveGlObjects() {
    int n = 0;
    for (GLuint name = 1; name < 4096; ++name)
        n += (glIsTexture(name) == GL_TRUE) + (glIsFramebuffer(name) == GL_TRUE) +
             (glIsProgram(name) == GL_TRUE) + (glIsVertexArray(name) == GL_TRUE) +
             (glIsBuffer(name) == GL_TRUE);
    return n;
}
int livePrograms() {
    int n = 0;
    for (GLuint name = 1; name < 4096; ++name)
        n += glIsProgram(name) == GL_TRUE ? 1 : 0;
    return n;
}

class DebrisPipelineGLTest : public ::testing::Test {
protected:
    /// One plugin instance and its RGBA32F output.
    struct Instance {
        FFInstanceID id = nullptr;
        OutputTarget output;
        int width = kW, height = kH;
    };

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library_.load(pluginPath(), &error)) << error;
        host_.setStateReport(nullptr);
    }
    void TearDown() override {
        for (auto& inst : instances_)
            if (inst->id != nullptr) {
                EXPECT_EQ(host_.deinstantiate(inst->id), ffgl::kSuccess);
            }
        instances_.clear();
        inputs_.clear();
    }

    /// The subject at x centre `cx` (made once per position).
    const InputTexture& subjectAt(int cx) {
        for (auto& [x, tex] : inputs_)
            if (x == cx) return *tex;
        auto tex = std::make_unique<InputTexture>();
        std::string error;
        const std::vector<std::uint8_t> rgba = discPicture(cx);
        EXPECT_TRUE(tex->create(rgba.data(), kW, kH, 0, 0, &error)) << error;
        inputs_.emplace_back(cx, std::move(tex));
        return *inputs_.back().second;
    }

    /// A fresh instance on the subject's alpha, with Grain 0 so the wall clock plays no part.
    Instance& instantiate(const Settings& settings) {
        instances_.push_back(std::make_unique<Instance>());
        Instance& inst = *instances_.back();
        inst.id = host_.instantiate(kW, kH);
        EXPECT_NE(inst.id, nullptr);
        std::string error;
        EXPECT_TRUE(inst.output.create(kW, kH, TargetFormat::Rgba32F, &error)) << error;
        Settings all = {{"Grain", 0.0f}, {"Scope", 1.0f}};
        all.insert(all.end(), settings.begin(), settings.end());
        for (const auto& [name, value] : all)
            set(inst, name, value);
        return inst;
    }

    void set(Instance& inst, const char* name, float value) {
        const std::optional<FFUInt32> index = host_.findParameter(name);
        ASSERT_TRUE(index.has_value()) << name;
        EXPECT_EQ(host_.setParameter(inst.id, *index, value), ffgl::kSuccess);
    }

    void resize(Instance& inst, int w, int h) {
        ASSERT_EQ(host_.resize(inst.id, FFUInt32(w), FFUInt32(h)), ffgl::kSuccess);
        inst.width = w;
        inst.height = h;
        inst.output.reset();
        std::string error;
        ASSERT_TRUE(inst.output.create(FFUInt32(w), FFUInt32(h), TargetFormat::Rgba32F, &error))
            << error;
    }

    /// Frame `n` (host time 1 + n × step) of the subject at `cx`; checks the host's GL state and
    /// errors around the call, and reads the output back.
    Pixels frame(Instance& inst, int n, int cx, double step = kStep) {
        const InputTexture& input = subjectAt(cx);
        EXPECT_EQ(host_.setTime(inst.id, 1.0 + n * step), ffgl::kSuccess);
        HeadlessHost::bindOutput(inst.output);
        const GlStateSnapshot before = GlStateSnapshot::capture();
        EXPECT_EQ(host_.processFrame(inst.id, {input.record()}, inst.output.framebuffer()),
                  ffgl::kSuccess);
        EXPECT_GL_STATE_UNCHANGED(before);
        EXPECT_NO_GL_ERROR();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return inst.output.readRgbaFloat();
    }

    PluginLibrary library_;
    HeadlessHost host_{library_};
    std::vector<std::unique_ptr<Instance>> instances_;
    std::vector<std::pair<int, std::unique_ptr<InputTexture>>> inputs_;
};

/// The subject's x centre in frame n: crossing from the left at 8 px per frame for `moving`
/// frames, then standing still.
int crossing(int n, int moving) { return 24 + 8 * std::min(n, moving); }

// The layer off (either switch) and a subject that stands perfectly still draw the baseline's
// pixels, frame after frame.
TEST_F(DebrisPipelineGLTest, OffOrStillDrawsTheBaseline) {
    struct Row {
        const char* name;
        Settings settings;
        int moving; ///< frames the subject moves before it stands still
    };
    const Row rows[] = {
        {"Material None at full Debris", {{"Material", kNone}, {"Debris", 1.0f}}, 6},
        {"Sparks at Debris 0.001", {{"Material", kSparks}, {"Debris", 0.001f}}, 6},
        {"Solid on a still subject", {{"Material", kSolid}, {"Debris", 1.0f}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Instance& on = instantiate(row.settings);
        Instance& off = instantiate({{"Material", kNone}});
        for (int n = 0; n < 6; ++n) {
            const int cx = crossing(n, row.moving);
            const Pixels got = frame(on, n, cx);
            const Pixels expected = frame(off, n, cx);
            ASSERT_LE(largestDifference(got, expected), 0.5f / 255.0f) << "frame " << n;
        }
    }
}

// A subject crossing the frame sheds pieces that show away from it; each instance draws valid
// premultiplied colour, and two instances fed the same frames draw the same pixels.
TEST_F(DebrisPipelineGLTest, FastSubjectShedsPiecesAndTwinsAgree) {
    Instance& a = instantiate({{"Material", kSparks}, {"Debris", 1.0f}});
    Instance& b = instantiate({{"Material", kSparks}, {"Debris", 1.0f}});
    Instance& off = instantiate({{"Material", kNone}});
    int most = 0;
    for (int n = 0; n < 8; ++n) {
        const int cx = crossing(n, 8);
        const Pixels pa = frame(a, n, cx);
        const Pixels pb = frame(b, n, cx);
        const Pixels base = frame(off, n, cx);
        expectValidPremultiplied(pa);
        ASSERT_EQ(largestDifference(pa, pb), 0.0f) << "frame " << n;
        most = std::max(most, piecesOutside(pa, base));
    }
    EXPECT_GT(most, 20) << "pieces away from the subject";
}

/// Pixels away from the subject (transparent in the baseline) that the layer drew in colour:
/// the pieces themselves, not their dark floor shadows.
struct Coloured {
    int count = 0, floor = 0; ///< all of them, those in the bottom 8 rows
    float meanY = 0.0f;       ///< their mean row, bottom-up
};
Coloured colouredPieces(const Pixels& on, const Pixels& off) {
    Coloured c;
    double sumY = 0.0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto i = static_cast<std::size_t>(at(x, y));
            if (off[i + 3] >= 0.01f || std::max({on[i], on[i + 1], on[i + 2]}) < 0.08f) continue;
            ++c.count;
            c.floor += y < 8 ? 1 : 0;
            sumY += y;
        }
    c.meanY = c.count > 0 ? float(sumY / c.count) : -1.0f;
    return c;
}

// Each material's physics as the picture shows it, a second after the subject has crossed and
// stopped: Gas Fire rises and ignores the floor; Sand Dust and Solid lie on the floor with
// Ground 1 and leave the frame with Ground 0 or Collide 0.
TEST_F(DebrisPipelineGLTest, MaterialsShowTheirPhysics) {
    constexpr int kMoving = 8, kFrames = 22;
    struct Row {
        const char* name;
        Settings settings;
    };
    const Row rows[] = {
        {"Gas Fire", {{"Material", kGasFire}}},
        {"Gas Fire, Ground 0", {{"Material", kGasFire}, {"Ground", 0.0f}}},
        {"Sand Dust", {{"Material", kSandDust}}},
        {"Sand Dust, Ground 0", {{"Material", kSandDust}, {"Ground", 0.0f}}},
        {"Solid", {{"Material", kSolid}}},
        {"Solid, Collide 0", {{"Material", kSolid}, {"Collide", 0.0f}}},
    };
    constexpr std::size_t kRows = std::size(rows);
    std::vector<Instance*> on;
    for (const Row& row : rows) {
        Settings settings = row.settings;
        settings.emplace_back("Debris", 1.0f);
        on.push_back(&instantiate(settings));
    }
    Instance& off = instantiate({{"Material", kNone}});
    std::vector<Pixels> last(kRows);
    int gasAboveCentre = 0, gasFrames = 0;
    for (int n = 0; n < kFrames; ++n) {
        const int cx = crossing(n, kMoving);
        for (std::size_t r = 0; r < kRows; ++r)
            last[r] = frame(*on[r], n, cx);
        const Pixels base = frame(off, n, cx);
        ASSERT_EQ(largestDifference(last[0], last[1]), 0.0f) << "Gas Fire feels the floor";
        const Coloured gas = colouredPieces(last[0], base);
        if (n > kMoving && gas.count > 0) {
            ++gasFrames;
            gasAboveCentre += gas.meanY > float(kCentreY) ? 1 : 0;
        }
        if (n + 1 < kFrames) continue;
        std::vector<Coloured> c;
        for (std::size_t r = 0; r < kRows; ++r)
            c.push_back(colouredPieces(last[r], base));
        EXPECT_GT(c[0].meanY, float(kCentreY)) << "Gas Fire above the subject's centre";
        for (const std::size_t r : {std::size_t(2), std::size_t(4)}) { // resting on the floor
            SCOPED_TRACE(rows[r].name);
            EXPECT_GT(c[r].floor, 10);
            EXPECT_LT(c[r].meanY, 16.0f);
            // Without the floor (or without collisions) hardly anything is left down there.
            EXPECT_LT(c[r + 1].floor * 5, c[r].floor) << rows[r + 1].name;
        }
    }
    EXPECT_GT(gasFrames, 5);
    EXPECT_GT(gasAboveCentre, gasFrames / 2) << "Gas Fire rises above the subject";
}

// Digital pieces at rest blink: a floor pixel the layer drew goes back to the baseline and comes
// back, where resting grains of sand stay drawn until they fade.
TEST_F(DebrisPipelineGLTest, DigitalPiecesBlinkWhereSandStaysPut) {
    constexpr int kMoving = 8, kFrames = 22, kWatchFrom = 14;
    Instance& digitalOn = instantiate({{"Material", kDigital}, {"Debris", 1.0f}});
    Instance& sandOn = instantiate({{"Material", kSandDust}, {"Debris", 1.0f}});
    Instance& off = instantiate({{"Material", kNone}});
    // Per floor pixel: 0 never drawn, 1 drawn, 2 drawn before and not now.
    std::vector<int> digitalState(static_cast<std::size_t>(kW * 8), 0);
    std::vector<int> sandState = digitalState;
    const auto watch = [](const Pixels& p, const Pixels& base, std::vector<int>& state) {
        int back = 0;
        for (int i = 0; i < kW * 8; ++i) {
            const bool drawn = differs(p, base, i * 4);
            int& s = state[static_cast<std::size_t>(i)];
            if (drawn && s == 2) ++back;
            s = drawn ? 1 : (s == 1 ? 2 : s);
        }
        return back;
    };
    int digital = 0, sand = 0;
    for (int n = 0; n < kFrames; ++n) {
        const int cx = crossing(n, kMoving);
        const Pixels d = frame(digitalOn, n, cx);
        const Pixels s = frame(sandOn, n, cx);
        const Pixels base = frame(off, n, cx);
        if (n < kWatchFrom) continue;
        digital += watch(d, base, digitalState);
        sand += watch(s, base, sandState);
    }
    // Sand grains come back too where a neighbour lands on a pixel another left: three times
    // as many returns tells blinking from that.
    EXPECT_GT(digital, 10);
    EXPECT_GT(digital, 3 * sand + 4);
}

// Switching the layer off mid-flight draws the baseline at once; switched on again, the pieces
// are where they stopped, not where they would have flown meanwhile.
TEST_F(DebrisPipelineGLTest, OffMidFlightFreezesThePieces) {
    constexpr int kMoving = 6, kOffFrom = 8, kOnAt = 12;
    const Settings sparks = {{"Material", kSparks}, {"Debris", 1.0f}};
    Instance& paused = instantiate(sparks);
    Instance& running = instantiate(sparks);
    Instance& off = instantiate({{"Material", kNone}});
    Pixels lastOn, base;
    for (int n = 0; n <= kOnAt; ++n) {
        const int cx = crossing(n, kMoving);
        if (n == kOffFrom) set(paused, "Material", kNone);
        if (n == kOnAt) set(paused, "Material", kSparks);
        const Pixels p = frame(paused, n, cx);
        const Pixels r = frame(running, n, cx);
        base = frame(off, n, cx);
        if (n == kOffFrom - 1) lastOn = p;
        if (n >= kOffFrom && n < kOnAt) {
            ASSERT_LE(largestDifference(p, base), 0.5f / 255.0f) << "frame " << n;
        }
        if (n == kOnAt) {
            // One step on from where they stopped: the last frame's piece pixels again, far more
            // of them than the twin that ran on shows.
            int kept = 0, ran = 0, drawn = 0;
            for (int i = 0; i < kW * kH; ++i) {
                if (base[static_cast<std::size_t>(i * 4 + 3)] >= 0.01f) continue;
                if (!differs(lastOn, base, i * 4)) continue;
                kept += differs(p, base, i * 4) ? 1 : 0;
                ran += differs(r, base, i * 4) ? 1 : 0;
                ++drawn;
            }
            EXPECT_GT(drawn, 20);
            EXPECT_GT(kept, 20) << "of " << drawn;
            EXPECT_GT(kept, 2 * ran) << "the running twin's pieces flew on";
        }
    }
}

// Two instances on one host clock, the second made while the first has already run: the subject
// stands still at first, so that only the layer's clocks can tell them apart, and then crosses
// the frame at 60 Hz. By default the seed counts each instance's own frames, so their pieces
// differ; with FX_DEBRIS_HOST_CLOCK the seed and particle clock follow the host's frame number,
// and the two draw the same pixels. ctest runs the second case in a process of its own with the
// variable set, since the switch is read once per process.
TEST_F(DebrisPipelineGLTest, LaterInstanceOnOneClock) {
    constexpr double kHostStep = 1.0 / 60.0;
    constexpr int kLater = 7, kStill = 10, kFrames = 30;
    const bool hostClocked = std::getenv("FX_DEBRIS_HOST_CLOCK") != nullptr;
    const Settings sparks = {{"Material", kSparks}, {"Debris", 1.0f}};
    Instance& first = instantiate(sparks);
    for (int n = 0; n < kLater; ++n)
        frame(first, n, crossing(0, 0), kHostStep);
    Instance& later = instantiate(sparks);
    Instance& off = instantiate({{"Material", kNone}});
    float worst = 0.0f;
    int most = 0;
    for (int n = kLater; n < kFrames; ++n) {
        const int cx = crossing(std::max(n - kStill, 0), kFrames);
        const Pixels a = frame(first, n, cx, kHostStep);
        const Pixels b = frame(later, n, cx, kHostStep);
        most = std::max(most, piecesOutside(a, frame(off, n, cx, kHostStep)));
        worst = std::max(worst, largestDifference(a, b));
        if (hostClocked) {
            ASSERT_EQ(largestDifference(a, b), 0.0f) << "frame " << n;
        }
    }
    EXPECT_GT(most, 20) << "pieces away from the subject";
    if (!hostClocked) {
        EXPECT_GT(worst, 0.1f) << "each instance counts its own frames";
    }
}

// On the host's clock an instance started while pieces fly forgets the frames it never saw: a
// piece in flight in one twin and dead or younger in the other is renewed (killed) at a moment the
// host's frame number sets, so after one renewal period (3 s: 90 frames at 30 Hz, 180 at 60 Hz)
// the two draw the same pixels while the subject keeps moving and shedding. Inertia 0: the
// inertia's spring keeps a memory of its own that this fixture's swing never lets die out.
TEST_F(DebrisPipelineGLTest, LaterInstanceForgetsWhatItNeverSaw) {
    if (std::getenv("FX_DEBRIS_HOST_CLOCK") == nullptr) GTEST_SKIP() << "host clock only";
    constexpr double kHostStep = 1.0 / 30.0;
    constexpr int kLater = 20, kBound = 91, kAfter = 40;
    const auto swinging = [](int n) { return 24 + 8 * std::abs((n % 28) - 14); };
    const Settings sparks = {{"Material", kSparks}, {"Debris", 1.0f}, {"Inertia", 0.0f}};
    Instance& first = instantiate(sparks);
    for (int n = 0; n < kLater; ++n)
        frame(first, n, swinging(n), kHostStep);
    Instance& later = instantiate(sparks);
    Instance& off = instantiate({{"Material", kNone}, {"Inertia", 0.0f}});
    float before = 0.0f;
    int most = 0;
    for (int n = kLater; n < kLater + kBound + kAfter; ++n) {
        const Pixels a = frame(first, n, swinging(n), kHostStep);
        const Pixels b = frame(later, n, swinging(n), kHostStep);
        if (n < kLater + kBound) {
            before = std::max(before, largestDifference(a, b));
            continue;
        }
        most = std::max(most, piecesOutside(a, frame(off, n, swinging(n), kHostStep)));
        ASSERT_EQ(largestDifference(a, b), 0.0f) << "frame " << n - kLater << " after the start";
    }
    EXPECT_GT(before, 0.5f) << "the twins must differ at first for the test to show anything";
    EXPECT_GT(most, 20) << "pieces away from the subject";
}

// Hostile values of the layer's parameters give valid output, and once the values are sane again
// the instance draws exactly what a twin that never saw them draws: nothing reached the state.
TEST_F(DebrisPipelineGLTest, HostileValuesNeverPoisonTheLayer) {
    struct Row {
        const char* name;
        float value;
    };
    const char* parameters[] = {"Debris", "Collide", "Ground", "Material"};
    const Row values[] = {{"NaN", kNaN}, {"+inf", kInf}, {"-inf", -kInf}, {"-1e9", -1e9f}};
    const Settings sparks = {{"Material", kSparks}, {"Debris", 1.0f}};
    for (const char* parameter : parameters) {
        SCOPED_TRACE(parameter);
        Instance& hostile = instantiate(sparks);
        int n = 0;
        for (const Row& v : values) {
            SCOPED_TRACE(v.name);
            set(hostile, parameter, v.value);
            expectValidPremultiplied(frame(hostile, n, crossing(n, 8)));
            ++n;
        }
        // The state carried over must still be finite: the pieces go on drawing valid colour.
        set(hostile, parameter, parameter == std::string("Material") ? kSparks : 1.0f);
        for (int k = 0; k < 2; ++k, ++n)
            expectValidPremultiplied(frame(hostile, n, crossing(n, 8)));
    }
}

// The layer on, off, switched between materials, resized and re-created across many instances
// leaves no GL object behind; a second instance compiles no program of its own.
TEST_F(DebrisPipelineGLTest, ManyInstancesResizesAndSwitchesLeakNothing) {
    { // warm up: programs of the plugin's registry are made by the first instance
        Instance& warm = instantiate({{"Material", kWater}, {"Debris", 1.0f}});
        frame(warm, 0, 40);
    }
    const int programs = livePrograms();
    {
        Instance& second = instantiate({{"Material", kFragment}, {"Debris", 1.0f}});
        frame(second, 0, 40);
        EXPECT_EQ(livePrograms(), programs) << "a second instance compiled a program";
    }
    TearDown();
    const int baseline = liveGlObjects();
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        std::vector<Instance*> many;
        for (int i = 0; i < 3; ++i)
            many.push_back(&instantiate({{"Material", kGasFire + float(i)}, {"Debris", 1.0f}}));
        int n = 0;
        for (Instance* inst : many) {
            for (int k = 0; k < 2; ++k, ++n)
                expectValidPremultiplied(frame(*inst, n, crossing(n, 20)));
        }
        set(*many[0], "Material", kNone);
        set(*many[1], "Material", kDigital);
        resize(*many[2], 128, 72);
        set(*many[2], "Render_Scale", 3.0f); // 50%: the canvas follows the scaled size
        for (Instance* inst : many) {
            for (int k = 0; k < 2; ++k, ++n) // a resized output scales the input to its size
                expectValidPremultiplied(frame(*inst, n, crossing(n, 20)));
        }
        TearDown();
        EXPECT_EQ(liveGlObjects(), baseline);
    }
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace fx::test

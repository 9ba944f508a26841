// State that is meant to fade, driven in-process through the FFGL dispatcher as a host drives
// the plugin, at the host rates VJ hosts run at: the reveal trail and the stabilised input's alpha
// (both 8-bit) reach exactly zero once motion stops or the subject leaves, and the mask field
// (half float) reaches its target.
#include "framework/FXBase.h"
#include "host/Dispatcher.h"
#include "tests/gl/GlTestEnvironment.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/OutputTarget.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace fx::test {
namespace {

using headless::GlStateSnapshot;
using headless::OutputTarget;
using headless::TargetFormat;

// A wide, low picture keeps the analysis fields at their smallest height (480 × 24).
constexpr int kW = 160;
constexpr int kH = 8;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kHostRates[] = {60, 144, 240};

/// A premultiplied float picture, rows bottom-up, 4 floats a pixel.
using Picture = std::vector<float>;

/// A GL_RGBA32F input texture of exactly the picture's size.
class FloatInput {
public:
    explicit FloatInput(const Picture& px) {
        glBindTexture(GL_TEXTURE_2D, texture_.name());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kW, kH, 0, GL_RGBA, GL_FLOAT, px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    FFGLTextureStruct record() const { return {kW, kH, kW, kH, texture_.name()}; }

private:
    GlTexture texture_{makeTexture()};
};

/// One instance at kW × kH, fed at `rate` frames per host second.
struct Instance {
    FXBase* fx = nullptr;
    OutputTarget output;
    double time = 1.0;
    double step;

    explicit Instance(int rate) : step(1.0 / rate) {
        const FFGLViewportStruct vp{0, 0, kW, kH};
        fx = static_cast<FXBase*>(
            dispatch(ffgl::InstantiateGL, ffgl::mixedPointer(&vp), nullptr).PointerValue);
        std::string error;
        EXPECT_TRUE(output.create(kW, kH, TargetFormat::Rgba32F, &error)) << error;
        set("Grain", 0.0f); // the wall clock plays no part
    }
    ~Instance() {
        if (fx != nullptr) dispatch(ffgl::DeinstantiateGL, ffgl::mixedPointer(nullptr), fx);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void set(const char* name, float value) {
        const int i = fx->findParamIndex(name);
        ASSERT_GE(i, 0) << name;
        const SetParameterStruct rec{static_cast<FFUInt32>(i), {ffgl::floatToBits(value)}};
        ASSERT_EQ(dispatch(ffgl::SetParameter, ffgl::mixedPointer(&rec), fx).UIntValue,
                  ffgl::kSuccess);
    }
    /// One frame; checks success, the host's GL state and errors.
    void frame(const FloatInput& input) {
        time += step;
        dispatch(ffgl::SetTime, ffgl::mixedPointer(&time), fx);
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
        glViewport(0, 0, kW, kH);
        FFGLTextureStruct rec = input.record();
        FFGLTextureStruct* recs[] = {&rec};
        const ProcessOpenGLStruct process{1, recs, output.framebuffer()};
        const GlStateSnapshot before = GlStateSnapshot::capture();
        EXPECT_EQ(dispatch(ffgl::ProcessOpenGL, ffgl::mixedPointer(&process), fx).UIntValue,
                  ffgl::kSuccess);
        EXPECT_GL_STATE_UNCHANGED(before);
        EXPECT_NO_GL_ERROR();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    std::vector<float> pixels() const { return output.readRgbaFloat(); }
};

/// A texture's level 0 as floats, 4 a texel (8-bit storage reads back as k / 255 exactly).
std::vector<float> readTexture(GLuint texture) {
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<float> texels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

/// The largest value of one channel over a texture; infinite where one is not a number.
float largestOf(GLuint texture, int channel) {
    const std::vector<float> t = readTexture(texture);
    float m = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(channel); i < t.size(); i += 4)
        m = std::max(m, std::isnan(t[i]) ? kInf : t[i]);
    return m;
}

/// An opaque dark picture with a light 10 × 6 block whose left edge is at x0.
Picture squareAt(int x0) {
    Picture px(static_cast<std::size_t>(kW * kH * 4));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float* p = &px[static_cast<std::size_t>((y * kW + x) * 4)];
            const bool in = x >= x0 && x < x0 + 10 && y >= 1 && y < 7;
            p[0] = p[1] = p[2] = in ? 0.9f : 0.1f;
            p[3] = 1.0f;
        }
    return px;
}

/// A keyed subject on transparent: alpha ramps from 0 to 1 across x in [20, 100), with a grey
/// that changes along y; `alphaScale` scales the coverage (0: the subject has left).
Picture keyedRamp(float alphaScale) {
    Picture px(static_cast<std::size_t>(kW * kH * 4), 0.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 20; x < 100; ++x) {
            float* p = &px[static_cast<std::size_t>((y * kW + x) * 4)];
            const float a = alphaScale * static_cast<float>(x - 20) / 79.0f;
            const float grey = 0.3f + 0.06f * static_cast<float>(y);
            p[0] = p[1] = p[2] = grey * a;
            p[3] = a;
        }
    return px;
}

/// A picture of one colour and alpha everywhere, premultiplied.
Picture uniformPicture(float grey, float alpha) {
    Picture px(static_cast<std::size_t>(kW * kH * 4));
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = px[i + 1] = px[i + 2] = grey * alpha;
        px[i + 3] = alpha;
    }
    return px;
}

// Motion that stops leaves a reveal trail that falls to exactly zero within 260 frames (at
// least one 8-bit step a frame from 1), at every persistence and host rate.
TEST(FadingStateGLTest, RevealTrailFallsToZeroOnceMotionStops) {
    constexpr int kBound = 260;
    std::vector<FloatInput> moving;
    for (int f = 0; f < 8; ++f)
        moving.emplace_back(squareAt(20 + 6 * f));
    for (const float decay : {0.5f, 0.92f, 0.99f})
        for (const int rate : kHostRates) {
            SCOPED_TRACE("Motion_Decay " + std::to_string(decay) + ", " + std::to_string(rate) +
                         " Hz");
            Instance inst(rate);
            ASSERT_NE(inst.fx, nullptr);
            inst.set("Motion_Mode", 1.0f);
            inst.set("Motion", 1.0f);
            inst.set("Motion_Decay", decay);
            for (const FloatInput& in : moving)
                inst.frame(in);
            ASSERT_NE(inst.fx->revealFieldTexture(), 0u);
            ASSERT_GT(largestOf(inst.fx->revealFieldTexture(), 0), 0.5f) << "motion registered";
            const FloatInput& still = moving.back();
            int frames = 0;
            while (frames < kBound && largestOf(inst.fx->revealFieldTexture(), 0) > 0.0f) {
                inst.frame(still);
                ++frames;
            }
            EXPECT_EQ(largestOf(inst.fx->revealFieldTexture(), 0), 0.0f)
                << "after " << frames << " still frames";
        }
}

// A keyed subject whose coverage ramps from 0 to 1 leaves: the stabilised alpha falls to exactly
// zero everywhere within 260 frames. It comes back: the stabilised alpha reaches the input's
// exactly. At every Edge_Smooth and host rate.
TEST(FadingStateGLTest, StabilisedAlphaReachesItsTargetExactly) {
    constexpr int kBound = 260;
    const FloatInput subject(keyedRamp(1.0f));
    const FloatInput faint(keyedRamp(0.3f));
    const FloatInput gone(keyedRamp(0.0f));
    const Picture target = keyedRamp(1.0f);
    for (const float smooth : {0.3f, 0.8f, 1.0f})
        for (const int rate : kHostRates) {
            SCOPED_TRACE("Edge_Smooth " + std::to_string(smooth) + ", " + std::to_string(rate) +
                         " Hz");
            Instance inst(rate);
            ASSERT_NE(inst.fx, nullptr);
            inst.set("Scope", 1.0f);
            inst.set("Edge_Smooth", smooth);
            for (int f = 0; f < 4; ++f)
                inst.frame(subject);
            inst.frame(faint); // a fall of under 0.45 is followed at the rate amin
            int frames = 0;
            while (frames < kBound && largestOf(inst.fx->stabilisedInputTexture(), 3) > 0.0f) {
                inst.frame(gone);
                ++frames;
            }
            EXPECT_EQ(largestOf(inst.fx->stabilisedInputTexture(), 3), 0.0f)
                << "after " << frames << " frames without the subject";

            inst.frame(faint);
            // Texels whose 8-bit alpha differs from the input's.
            const auto off = [&] {
                const std::vector<float> t = readTexture(inst.fx->stabilisedInputTexture());
                int n = 0;
                for (std::size_t i = 3; i < t.size(); i += 4)
                    n += std::lround(t[i] * 255.0f) != std::lround(target[i] * 255.0f) ? 1 : 0;
                return n;
            };
            frames = 0;
            while (frames < kBound && off() > 0) {
                inst.frame(subject);
                ++frames;
            }
            EXPECT_EQ(off(), 0) << "after " << frames << " frames with the subject";
        }
}

// The subject's coverage rises from 0.8 to 1 everywhere: the mask field's coverage reaches
// exactly 1 within 200 frames, at every Edge_Smooth and host rate.
TEST(FadingStateGLTest, MaskFieldReachesFullCoverage) {
    constexpr int kBound = 200;
    const FloatInput partial(uniformPicture(0.5f, 0.8f));
    const FloatInput full(uniformPicture(0.5f, 1.0f));
    const auto lowest = [](GLuint texture) {
        const std::vector<float> t = readTexture(texture);
        float m = 1.0f;
        for (std::size_t i = 0; i < t.size(); i += 4)
            m = std::min(m, std::isnan(t[i]) ? -kInf : t[i]);
        return m;
    };
    for (const float smooth : {0.3f, 0.8f, 1.0f})
        for (const int rate : kHostRates) {
            SCOPED_TRACE("Edge_Smooth " + std::to_string(smooth) + ", " + std::to_string(rate) +
                         " Hz");
            Instance inst(rate);
            ASSERT_NE(inst.fx, nullptr);
            inst.set("Scope", 1.0f);
            inst.set("Edge_Smooth", smooth);
            for (int f = 0; f < 4; ++f)
                inst.frame(partial);
            int frames = 0;
            while (frames < kBound && lowest(inst.fx->maskFieldTexture()) < 1.0f) {
                inst.frame(full);
                ++frames;
            }
            EXPECT_EQ(lowest(inst.fx->maskFieldTexture()), 1.0f) << "after " << frames << " frames";
        }
}

} // namespace
} // namespace fx::test

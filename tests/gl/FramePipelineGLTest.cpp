// The whole frame pipeline, in-process through the FFGL dispatcher: the host's GL state after
// every frame, the print through every render scale, shared scaled targets, the motion-only
// reveal, the stretch of a scaled main pass, GL re-initialisation, leaks, per-frame allocations and
// uniform look-ups, and framework parameters that the host sets to NaN.
#if defined(__GNUC__) && !defined(__clang__)
// The counting operator new below pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "framework/FXBase.h"
#include "gl/SharedTargets.h"
#include "gl/TargetSizes.h"
#include "host/Dispatcher.h"
#include "tests/gl/GlTestEnvironment.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

// Counts C++ allocations of this process while armed (the driver allocates with malloc and is
// not counted).
namespace {
// Both are atomic because operator new below can run on any thread of the process, not only on the
// one that arms the count. SteadyFramesAllocateNothingAndLookUpNoUniforms arms it around a single
// dispatch call.
std::atomic<bool> gCountAllocations{false};
std::atomic<int> gAllocations{0};
} // namespace

// Replaces the global operator new for the whole test binary. The library's default array and
// nothrow forms forward here, so they are counted too. A request for 0 bytes becomes 1, since
// malloc(0) may return null while operator new must return a valid pointer or throw.
void* operator new(std::size_t n) {
    if (gCountAllocations) ++gAllocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// The unsized and the sized form are both replaced, as the compiler may call either one, and
// memory that came from malloc above must go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace fx::test {
namespace {

using headless::GlStateSnapshot;
using headless::InputTexture;
using headless::OutputTarget;
using headless::TargetFormat;

/// One host instance driven through the dispatcher, with its output target.
struct Instance {
    // Null when instantiation failed, so tests assert on it before the first use. The object is
    // released through the dispatcher in the destructor and must not be deleted directly.
    FXBase* fx = nullptr;
    OutputTarget output;
    FFUInt32 width = 0, height = 0;
    double time = 0.0;

    // Instantiates the plugin as a host would, with a viewport at the origin; the instance pointer
    // comes back in the result's PointerValue. The check on the output is an EXPECT because
    // gtest's fatal assertions cannot be used in a constructor.
    Instance(FFUInt32 w, FFUInt32 h) : width(w), height(h) {
        const FFGLViewportStruct vp{0, 0, w, h};
        fx = static_cast<FXBase*>(
            dispatch(ffgl::InstantiateGL, ffgl::mixedPointer(&vp), nullptr).PointerValue);
        std::string error;
        EXPECT_TRUE(output.create(w, h, TargetFormat::Rgba32F, &error)) << error;
    }
    // The body runs before the members are destroyed, so the output target still exists while the
    // plugin instance is torn down. The GL context must still be current here.
    ~Instance() {
        if (fx != nullptr) dispatch(ffgl::DeinstantiateGL, ffgl::mixedPointer(nullptr), fx);
    }
    // Goes by name to the index and then through the dispatcher, with the float's bits carried in
    // an integer field. A failed ASSERT leaves only this function: the test is marked as failed
    // but carries on after the call.
    void set(const char* name, float value) {
        const int i = fx->findParamIndex(name);
        ASSERT_GE(i, 0) << name;
        const SetParameterStruct rec{static_cast<FFUInt32>(i), {ffgl::floatToBits(value)}};
        ASSERT_EQ(dispatch(ffgl::SetParameter, ffgl::mixedPointer(&rec), fx).UIntValue,
                  ffgl::kSuccess);
    }
    // Tells the plugin first, then replaces the output with one of the new size. The framebuffer
    // name may change, so frame() asks the output for it on every call. Input textures keep their
    // size, which lets a test feed an input that differs from the viewport.
    void resize(FFUInt32 w, FFUInt32 h) {
        const FFGLViewportStruct vp{0, 0, w, h};
        ASSERT_EQ(dispatch(ffgl::Resize, ffgl::mixedPointer(&vp), fx).UIntValue, ffgl::kSuccess);
        width = w;
        height = h;
        output.reset();
        std::string error;
        ASSERT_TRUE(output.create(w, h, TargetFormat::Rgba32F, &error)) << error;
    }
    /// One frame at 60 fps host time into the output target; checks GL state and errors.
    FFUInt32 frame(const InputTexture& input) {
        // The clock advances before the frame, so the first frame runs at 1/60 s and not at 0.
        time += 1.0 / 60.0;
        dispatch(ffgl::SetTime, ffgl::mixedPointer(&time), fx);
        // Framebuffer and viewport are set before the snapshot is taken, so they belong to the
        // state that the plugin has to leave as it found it.
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        FFGLTextureStruct rec = input.record();
        FFGLTextureStruct* recs[] = {&rec};
        const ProcessOpenGLStruct process{1, recs, output.framebuffer()};
        // Taken after SetTime and the bindings, directly before ProcessOpenGL, so that any
        // difference found afterwards comes from that one call.
        const GlStateSnapshot before = GlStateSnapshot::capture();
        const FFUInt32 r =
            dispatch(ffgl::ProcessOpenGL, ffgl::mixedPointer(&process), fx).UIntValue;
        EXPECT_GL_STATE_UNCHANGED(before);
        EXPECT_NO_GL_ERROR();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The result is returned and not checked here, so each caller decides whether a failed
        // frame ends its test.
        return r;
    }
    std::vector<float> pixels() const { return output.readRgbaFloat(); }
};

/// An exact-size input texture of premultiplied RGBA8 pixels, rows bottom-up.
InputTexture upload(const std::vector<std::uint8_t>& px, int w, int h) {
    InputTexture t;
    std::string error;
    EXPECT_TRUE(
        t.create(px.data(), static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), 0, 0, &error))
        << error;
    return t;
}

// Colour is multiplied by alpha because the input is premultiplied: grey 128 with alpha 128 stores
// 128 * 128 / 255 = 64, while the default alpha of 255 keeps 128 as it is.
InputTexture uniformInput(int w, int h, std::uint8_t grey, std::uint8_t alpha = 255) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = px[i + 1] = px[i + 2] = static_cast<std::uint8_t>(grey * alpha / 255);
        px[i + 3] = alpha;
    }
    return upload(px, w, h);
}

/// Black frame with a white square whose left edge is at x0.
InputTexture squareInput(int w, int h, int x0, int size) {
    // The square is centred vertically by integer halves: with h = 64 and size 16 it covers rows
    // 24 to 39. An odd size loses one row, since size / 2 rounds down. Columns run from x0 to x0 +
    // size - 1, and parts outside the picture are simply not drawn.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>((y * w + x) * 4);
            const bool in =
                x >= x0 && x < x0 + size && y >= h / 2 - size / 2 && y < h / 2 + size / 2;
            px[i] = px[i + 1] = px[i + 2] = in ? 255 : 0;
            px[i + 3] = 255;
        }
    return upload(px, w, h);
}

// Sets the two parameters to 0 that would otherwise vary the print from pixel to pixel. Tests that
// compare a whole frame with one colour through expectUniformColour call this first.
void flatPrint(Instance& inst) {
    inst.set("Grain", 0.0f);
    inst.set("Halftone", 0.0f);
}

// Ink 3 of "Wildfire" (0x302610) darkened to 0.93; 8-bit input and float output.
constexpr float kInk3[3] = {0.1751f, 0.1386f, 0.0584f};
// Just above one 8-bit step (1 / 255 = 0.0039), so a value that is one step off still passes. The
// ink's red shows the scale: 0x30 is 48, and 48 / 255 * 0.93 = 0.1751.
constexpr float kTol = 0.004f;

// Compares every pixel but prints only the first bad one, then reports how many there were, so a
// wholly wrong frame does not flood the log.
void expectUniformColour(const std::vector<float>& px, const float rgb[3], float alpha) {
    int bad = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // Written as "difference below the tolerance" so that a NaN channel makes the comparison
        // false and counts as bad. The test with non-finite parameters depends on this.
        const bool ok = std::fabs(px[i] - rgb[0]) < kTol && std::fabs(px[i + 1] - rgb[1]) < kTol &&
                        std::fabs(px[i + 2] - rgb[2]) < kTol && std::fabs(px[i + 3] - alpha) < kTol;
        if (!ok && bad++ == 0)
            ADD_FAILURE() << "pixel " << i / 4 << ": " << px[i] << ", " << px[i + 1] << ", "
                          << px[i + 2] << ", " << px[i + 3];
    }
    EXPECT_EQ(bad, 0);
}

// Render_Scale is an option index passed as a float; the stretch test below uses 0 for Auto, 2 for
// 75 % and 3 for 50 %. A flat input must give the same ink whatever size the main pass is drawn
// at.
TEST(FramePipelineGLTest, GreyPrintIsTheSameAtEveryRenderScale) {
    for (float option : {0.0f, 1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(option);
        // A new instance for each option, so no history or target from the previous scale can
        // influence the result.
        Instance inst(160, 90);
        ASSERT_NE(inst.fx, nullptr);
        flatPrint(inst);
        inst.set("Render_Scale", option);
        const InputTexture grey = uniformInput(160, 90, 128);
        for (int f = 0; f < 3; ++f)
            ASSERT_EQ(inst.frame(grey), ffgl::kSuccess);
        expectUniformColour(inst.pixels(), kInk3, 1.0f);
    }
}

TEST(FramePipelineGLTest, SeventyFivePercentDrawsTheMainPassSmallAndSharesTheTarget) {
    Instance a(1920, 1080);
    Instance b(1920, 1080);
    ASSERT_NE(a.fx, nullptr);
    ASSERT_NE(b.fx, nullptr);
    // Compared as a difference at the end, because targets shared by other instances may already
    // be alive. It is read before either instance has drawn a frame.
    const std::size_t sharedBefore = sharedTargetCount();
    const InputTexture grey = uniformInput(1920, 1080, 128);
    for (Instance* inst : {&a, &b}) {
        flatPrint(*inst);
        inst->set("Render_Scale", 2.0f);
        ASSERT_EQ(inst->frame(grey), ffgl::kSuccess);
    }
    // Uniform values stay in the program object after the frame, so the resolution the main pass
    // was given can be read back without making the program current. 75 % of 1920 x 1080 is 1440 x
    // 810.
    float res[2] = {0, 0};
    glGetUniformfv(a.fx->mainProgramName(),
                   glGetUniformLocation(a.fx->mainProgramName(), "resolution"), res);
    EXPECT_EQ(res[0], 1440.0f);
    EXPECT_EQ(res[1], 810.0f);
    // Two instances of equal size and scale add one target between them, and its useCount of 2
    // says that both hold it.
    EXPECT_EQ(sharedTargetCount(), sharedBefore + 1);
    ASSERT_NE(a.fx->scaledTarget(), nullptr);
    EXPECT_EQ(a.fx->scaledTarget(), b.fx->scaledTarget());
    EXPECT_EQ(a.fx->scaledTarget()->useCount, 2);
    EXPECT_EQ(a.fx->scaledTarget()->target.width(), 1440);
    // Instance a is read after b has drawn through the same scaled target: a's finished picture
    // lives in its own output and must not be disturbed by b.
    expectUniformColour(a.pixels(), kInk3, 1.0f);
}

/// A busy opaque picture: every print stage has edges to draw, so a stretch that samples half
/// a texel off shows.
InputTexture busyInput(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The casts keep the low 8 bits, which makes red and green jump between neighbours. At
            // (40, 10) red is 280 ^ 30 = 262, stored as 6, and green is 34 * 5 = 170. Blue rises
            // from 0 in the bottom row to 255 in the top row; max(h - 1, 1) avoids a division by
            // zero for a picture of one row.
            std::uint8_t* p = &px[static_cast<std::size_t>((y * w + x) * 4)];
            p[0] = static_cast<std::uint8_t>((x * 7) ^ (y * 3));
            p[1] = static_cast<std::uint8_t>((x ^ y) * 5);
            p[2] = static_cast<std::uint8_t>(255 * y / std::max(h - 1, 1));
            p[3] = 255;
        }
    return upload(px, w, h);
}

/// The scaled target's texels, RGBA8 rows bottom-up.
std::vector<std::uint8_t> readTexture(GLuint texture, int w, int h) {
    // w and h must be the texture's real size: glGetTexImage takes no size and writes the whole of
    // level 0 into this buffer.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    // The binding, the pack alignment and the pack buffer are saved here and put back at the end,
    // so that reading a target does not alter the state around it.
    GLint previous = 0, packAlignment = 4, packBuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    // With a pixel pack buffer bound, GL would take the pointer given to glGetTexImage as an
    // offset into that buffer instead of as client memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    return px;
}

/// Channel `c` of the bilinear, edge-clamped sample of `src` (w x h) at the centre of output
/// pixel (x, y) of an out-wide, out-high stretch.
float stretched(const std::vector<std::uint8_t>& src, int w, int h, int outW, int outH, int x,
                int y, int c) {
    // Maps the centre of an output pixel to source texels, where the -0.5 puts whole numbers on
    // texel centres. Stretching 320 to 640, x = 1 gives 1.5 * 320 / 640 - 0.5 = 0.25, that is 0.75
    // of texel 0 and 0.25 of texel 1.
    const double u = (x + 0.5) * w / outW - 0.5, v = (y + 0.5) * h / outH - 0.5;
    // floor and not a plain cast, because u is negative at the edge: x = 0 in a stretch from 320
    // to 640 gives -0.25, and a cast would yield 0 with a negative weight. floor gives -1 with
    // weight 0.75, and the clamp below then turns texel -1 into texel 0.
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const double fx = u - x0, fy = v - y0;
    const auto texel = [&](int tx, int ty) {
        tx = std::clamp(tx, 0, w - 1);
        ty = std::clamp(ty, 0, h - 1);
        return src[static_cast<std::size_t>((ty * w + tx) * 4 + c)] / 255.0;
    };
    // The upper pair of texels is row y0 + 1, because rows are stored bottom-up.
    const double top = texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx;
    const double bottom = texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx;
    return static_cast<float>(bottom * (1 - fy) + top * fy);
}

// Drives the dispatcher directly instead of through Instance, which puts its viewport at the
// origin and makes its output exactly that size. The expected picture is computed on the CPU from
// the scaled target the plugin really drew, so the test checks the stretch and not the look of the
// print.
TEST(FramePipelineGLTest, ScaledMainPassIsStretchedBilinearlyOverTheHostViewport) {
    struct Case {
        const char* name;
        int width, height; ///< the host viewport's size
        float renderScale; ///< Render_Scale option
        int x, y;          ///< the host viewport's corner in a framebuffer this much larger
    };
    // The third case has a 368 x 212 framebuffer, 24 and 16 pixels of margin on each side of the
    // 320 x 180 viewport. In the strip, 0.9 of each side is 9216 x 900, which is exactly 8,294,400
    // pixels.
    const Case cases[] = {
        {"50 %, twice the size", 640, 360, 3.0f, 0, 0},
        {"75 %, not a whole ratio", 600, 338, 2.0f, 0, 0},
        {"50 %, viewport off the corner", 320, 180, 3.0f, 24, 16},
        // The automatic scale (0.9 here) of an output well above 8,294,400 pixels, as a strip.
        {"Auto above the pixel budget", 10240, 1000, 0.0f, 0, 0},
    };
    // The colour of the margin. The values are exact in binary and the output is a float target,
    // so pixels the plugin leaves alone read back unchanged.
    const float kOutside[3] = {0.25f, 0.5f, 0.75f};
    // The GL filters 8-bit texels in fixed point (llvmpipe rounds to 8 bits again): its result
    // may stray a little more than 1/255 from the exact stretch. Sampling half a texel off
    // would stray by tens of 255ths on this picture.
    const double kTolerance = 1.5 / 255.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The corner offset counts twice, which leaves a margin of the same width on the opposite
        // side and lets the test catch drawing past any edge of the viewport.
        const int fbW = c.width + 2 * c.x, fbH = c.height + 2 * c.y;
        const FFGLViewportStruct vp{static_cast<FFUInt32>(c.x), static_cast<FFUInt32>(c.y),
                                    static_cast<FFUInt32>(c.width),
                                    static_cast<FFUInt32>(c.height)};
        auto* fx = static_cast<FXBase*>(
            dispatch(ffgl::InstantiateGL, ffgl::mixedPointer(&vp), nullptr).PointerValue);
        ASSERT_NE(fx, nullptr);
        OutputTarget output;
        std::string error;
        ASSERT_TRUE(output.create(static_cast<FFUInt32>(fbW), static_cast<FFUInt32>(fbH),
                                  TargetFormat::Rgba32F, &error))
            << error;
        output.clear(kOutside[0], kOutside[1], kOutside[2], 1.0f);
        const int scaleIndex = fx->findParamIndex("Render_Scale");
        const SetParameterStruct scale{static_cast<FFUInt32>(scaleIndex),
                                       {ffgl::floatToBits(c.renderScale)}};
        ASSERT_EQ(dispatch(ffgl::SetParameter, ffgl::mixedPointer(&scale), fx).UIntValue,
                  ffgl::kSuccess);
        const InputTexture input = busyInput(c.width, c.height);
        FFGLTextureStruct rec = input.record();
        FFGLTextureStruct* recs[] = {&rec};
        const ProcessOpenGLStruct process{1, recs, output.framebuffer()};
        // Bound once for both frames: ProcessOpenGL must leave the host's framebuffer and viewport
        // as they were, and the snapshots in the loop check that it does.
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
        glViewport(c.x, c.y, c.width, c.height);
        for (int f = 0; f < 2; ++f) {
            const double time = (f + 1) / 60.0;
            dispatch(ffgl::SetTime, ffgl::mixedPointer(&time), fx);
            const GlStateSnapshot before = GlStateSnapshot::capture();
            ASSERT_EQ(dispatch(ffgl::ProcessOpenGL, ffgl::mixedPointer(&process), fx).UIntValue,
                      ffgl::kSuccess);
            EXPECT_GL_STATE_UNCHANGED(before);
            EXPECT_NO_GL_ERROR();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        // The stretch of what the main pass drew, read back from the scaled target.
        ASSERT_NE(fx->scaledTarget(), nullptr);
        // A reference into the shared target that the instance uses, so everything read from it
        // has to be done before DeinstantiateGL at the end of the loop body.
        const RenderTarget& scaled = fx->scaledTarget()->target;
        // Option 0 means the automatic scale and is passed as no option at all. The size comes
        // from the same helper functions as declared in gl/TargetSizes.h, so this checks that the
        // target agrees with them, not the formula itself.
        const ScaledSize expectedSize =
            scaledSize(c.width, c.height,
                       renderScale(c.width, c.height,
                                   c.renderScale == 0.0f ? std::nullopt
                                                         : std::optional<float>(c.renderScale)));
        EXPECT_EQ(scaled.width(), expectedSize.width);
        EXPECT_EQ(scaled.height(), expectedSize.height);
        // Makes sure the case really scales: at full width there would be no horizontal stretch to
        // compare.
        EXPECT_LT(scaled.width(), c.width);
        const std::vector<std::uint8_t> src =
            readTexture(scaled.textureName(), scaled.width(), scaled.height());
        const std::vector<float> out = output.readRgbaFloat();
        int bad = 0, inside = 0;
        double worst = 0.0;
        for (int y = 0; y < fbH; ++y)
            for (int x = 0; x < fbW; ++x) {
                const float* p = &out[static_cast<std::size_t>((y * fbW + x) * 4)];
                const bool in = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
                inside += in ? 1 : 0;
                for (int k = 0; k < 4; ++k) {
                    // Coordinates are taken relative to the viewport's corner, since the scaled
                    // picture covers the viewport and not the framebuffer. Outside it, the clear
                    // colour is expected, with alpha 1.
                    const float want = in ? stretched(src, scaled.width(), scaled.height(), c.width,
                                                      c.height, x - c.x, y - c.y, k)
                                          : (k < 3 ? kOutside[k] : 1.0f);
                    const double err = std::fabs(static_cast<double>(p[k]) - want);
                    worst = std::max(worst, err);
                    // The counter is increased only for values beyond the tolerance, as && stops
                    // before it otherwise. The first one is printed, and the total and the worst
                    // error follow after the loop.
                    if (err > kTolerance && bad++ == 0)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": "
                                      << p[k] << ", the stretch gives " << want;
                }
            }
        EXPECT_EQ(bad, 0) << "largest difference " << worst * 255.0 << " / 255";
        EXPECT_EQ(inside, c.width * c.height);
        dispatch(ffgl::DeinstantiateGL, ffgl::mixedPointer(nullptr), fx);
    }
}

TEST(FramePipelineGLTest, MotionRevealShowsTheSourceWhereNothingMoves) {
    constexpr int W = 96, H = 64;
    Instance inst(W, H);
    ASSERT_NE(inst.fx, nullptr);
    flatPrint(inst);
    inst.set("Motion_Mode", 1.0f);
    inst.set("Motion", 1.0f);

    // A still picture: after the warm-up the untouched source shows everywhere.
    const InputTexture still = squareInput(W, H, 40, 16);
    for (int f = 0; f < 6; ++f)
        ASSERT_EQ(inst.frame(still), ffgl::kSuccess);
    std::vector<float> px = inst.pixels();
    // Captures px by reference, so after px is assigned again further down, the same lambda reads
    // the newer frame.
    const auto at = [&](int x, int y, int c) {
        return px[static_cast<std::size_t>((y * W + x) * 4 + c)];
    };
    // The square covers columns 40 to 55 and rows 24 to 39, so (48, 32) lies inside it and (5, 5)
    // well outside.
    EXPECT_NEAR(at(48, H / 2, 0), 1.0f, 0.01f); // inside the square: white source
    EXPECT_NEAR(at(5, 5, 0), 0.0f, 0.01f);      // background: black source
    EXPECT_NEAR(at(5, 5, 3), 1.0f, 0.01f);

    // A moving square: where it moves, the print shows (ink colours, not white or black).
    for (int f = 0; f < 6; ++f)
        ASSERT_EQ(inst.frame(squareInput(W, H, 20 + 4 * f, 16)), ffgl::kSuccess);
    px = inst.pixels();
    // The square's left edge moves from 20 to 40 in steps of 4. Column 40 is black in the first
    // two of these frames and white from the third on, so it has recently changed and is white in
    // the last input.
    const float r = at(40, H / 2, 0), g = at(40, H / 2, 1), b = at(40, H / 2, 2);
    // The untouched source is grey here, with all three channels equal, so nearly equal channels
    // mean that the print is not showing. The ink colours differ between channels.
    EXPECT_FALSE(std::fabs(r - g) < 0.02f && std::fabs(g - b) < 0.02f)
        << "expected an ink colour where the square moved, got grey " << r;
    EXPECT_NEAR(at(3, 3, 0), 0.0f, 0.01f); // the far corner never moved
}

TEST(FramePipelineGLTest, ReinitialisationRendersAgainAndLeaksNothing) {
    // Counts the textures and framebuffers alive in the context by probing names 1 to 4095. Other
    // kinds of object are not counted, and a name above that range would not be seen.
    const auto liveObjects = [] {
        int n = 0;
        for (GLuint name = 1; name < 4096; ++name)
            n += (glIsTexture(name) == GL_TRUE) + (glIsFramebuffer(name) == GL_TRUE);
        return n;
    };
    // Both inputs are created before the baseline is taken and outlive the loop, so their textures
    // are part of both counts.
    const InputTexture grey = uniformInput(128, 72, 128);
    const InputTexture smallGrey = uniformInput(96, 54, 128);
    { // warm up the process-wide pieces first (programs of other tests may linger)
        Instance first(128, 72);
        flatPrint(first);
        first.frame(grey);
    }
    // Taken after the warm-up instance has been destroyed, so it holds only what stays alive
    // between instances.
    const int baseline = liveObjects();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        Instance inst(128, 72);
        ASSERT_NE(inst.fx, nullptr);
        flatPrint(inst);
        for (int f = 0; f < 4; ++f)
            ASSERT_EQ(inst.frame(grey), ffgl::kSuccess);
        // Changes scale and viewport together while the input stays at 128 x 72, so size-dependent
        // targets have to be replaced in a running instance.
        inst.set("Render_Scale", 3.0f);
        inst.resize(100, 60);
        for (int f = 0; f < 3; ++f)
            ASSERT_EQ(inst.frame(grey), ffgl::kSuccess);
        expectUniformColour(inst.pixels(), kInk3, 1.0f);

        // Stabilised input and reveal history, with the input's size changing between frames.
        inst.set("Scope", 1.0f);
        inst.set("Motion_Mode", 1.0f);
        for (int f = 0; f < 4; ++f)
            ASSERT_EQ(inst.frame(f % 2 == 0 ? smallGrey : grey), ffgl::kSuccess);
        // Both options go back to 0 before the flat ink is expected again below.
        inst.set("Scope", 0.0f);
        inst.set("Motion_Mode", 0.0f);

        // GL de-initialisation and initialisation on the same instance object.
        const FFGLViewportStruct vp{0, 0, 100, 60};
        // Called on the object itself, so the instance and its parameters live on while its GL
        // side is torn down and built again. No parameter is set afterwards: the flat ink expected
        // below needs Grain and Halftone to have kept their 0.
        ASSERT_EQ(inst.fx->deInitGL(), ffgl::kSuccess);
        ASSERT_EQ(inst.fx->initGL(&vp), ffgl::kSuccess);
        for (int f = 0; f < 2; ++f)
            ASSERT_EQ(inst.frame(grey), ffgl::kSuccess);
        expectUniformColour(inst.pixels(), kInk3, 1.0f);
        inst.output.reset();
    }
    // Each cycle's Instance has been destroyed by now, including its output target, so any surplus
    // is an object left behind by the plugin.
    EXPECT_EQ(liveObjects(), baseline);
}

TEST(FramePipelineGLTest, SteadyFramesAllocateNothingAndLookUpNoUniforms) {
    Instance inst(128, 72);
    ASSERT_NE(inst.fx, nullptr);
    inst.set("Motion_Mode", 1.0f);
    inst.set("Scope", 1.0f);
    const InputTexture grey = uniformInput(128, 72, 128);
    // Warm-up frames: whatever is created or looked up on first use must be finished before the
    // measured frame.
    for (int f = 0; f < 3; ++f)
        ASSERT_EQ(inst.frame(grey), ffgl::kSuccess);

    // Static because the replacement functions are lambdas without captures, the only kind that
    // converts to a plain function pointer, and these can reach only variables of static storage.
    static int lookups = 0;
    static PFNGLGETUNIFORMLOCATIONPROC real = nullptr;
    // With GLEW this name stands for a function pointer variable, so assigning to it redirects
    // every caller in the process that goes through GLEW. The real entry is kept for forwarding
    // and for restoring it afterwards.
    real = glGetUniformLocation;
    glGetUniformLocation = [](GLuint program, const GLchar* name) -> GLint {
        ++lookups;
        return real(program, name);
    };
    // Sampler units are written into each program once, after linking: a steady frame writes
    // none, neither through glProgramUniform1i nor on the current program.
    static int samplerWrites = 0;
    static PFNGLUNIFORM1IPROC realUniform1i = nullptr;
    static PFNGLPROGRAMUNIFORM1IPROC realProgramUniform1i = nullptr;
    realUniform1i = glUniform1i;
    realProgramUniform1i = glProgramUniform1i;
    // glUniform1i also sets plain integers, so the hook finds out what the location belongs to: it
    // walks the current program's active uniforms and counts the write only if a sampler2D has
    // that location. It asks through `real`, so its own queries do not count as look-ups.
    glUniform1i = [](GLint location, GLint value) {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        GLint active = 0;
        glGetProgramiv(static_cast<GLuint>(program), GL_ACTIVE_UNIFORMS, &active);
        for (GLuint i = 0; i < static_cast<GLuint>(active); ++i) {
            // A buffer on the stack, because the hook runs while allocations are being counted and
            // must not add any.
            char name[128] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(static_cast<GLuint>(program), i, sizeof name, nullptr, &size, &type,
                               name);
            // Location -1 is left out: GL ignores writes to it, and it could otherwise match a
            // uniform that has no location.
            if (type == GL_SAMPLER_2D && location != -1 &&
                real(static_cast<GLuint>(program), name) == location)
                ++samplerWrites;
        }
        realUniform1i(location, value);
    };
    glProgramUniform1i = [](GLuint program, GLint location, GLint value) {
        // Counted without looking at the type, so here any integer write counts, to a sampler or
        // not.
        ++samplerWrites;
        realProgramUniform1i(program, location, value);
    };
    // The call is put together by hand, since frame() also takes snapshots and runs gtest checks
    // that could allocate. All of it is prepared before counting starts; the viewport is still the
    // one that the last frame() set.
    FFGLTextureStruct rec = grey.record();
    FFGLTextureStruct* recs[] = {&rec};
    const ProcessOpenGLStruct process{1, recs, inst.output.framebuffer()};
    glBindFramebuffer(GL_FRAMEBUFFER, inst.output.framebuffer());
    gAllocations = 0;
    gCountAllocations = true;
    // Only this call runs while counting is armed. Its result is kept and checked later, because
    // the checks themselves may allocate.
    const FFUInt32 r =
        dispatch(ffgl::ProcessOpenGL, ffgl::mixedPointer(&process), inst.fx).UIntValue;
    gCountAllocations = false;
    // The real entry points are put back before any check runs, so later tests never see the
    // hooks, whatever the outcome here.
    glGetUniformLocation = real;
    glUniform1i = realUniform1i;
    glProgramUniform1i = realProgramUniform1i;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(r, ffgl::kSuccess);
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(samplerWrites, 0);
}

TEST(FramePipelineGLTest, NonFiniteFrameworkParametersDoNotPoisonTheFields) {
    Instance inst(96, 54);
    ASSERT_NE(inst.fx, nullptr);
    flatPrint(inst);
    const InputTexture grey = uniformInput(96, 54, 128);
    const char* names[] = {"Motion_Sens", "Motion_Decay", "Edge_Smooth",  "Inertia",     "Luma_Key",
                           "Scope",       "Mask_Source",  "Render_Scale", "Motion_Mode", "Motion"};
    // The same instance takes all three values in turn, so anything non-finite that reached a
    // stored field would be carried on into the following frames.
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        for (const char* n : names)
            inst.set(n, bad);
        for (int f = 0; f < 3; ++f)
            ASSERT_EQ(inst.frame(grey), ffgl::kSuccess);
    }
    // Back to sane values: the carried-over fields hold no NaN, so the print is clean at once.
    inst.set("Inertia", 1.0f);
    inst.set("Edge_Smooth", 0.8f);
    inst.set("Motion_Sens", 0.6f);
    inst.set("Motion_Decay", 0.92f);
    inst.set("Luma_Key", 0.12f);
    inst.set("Motion", 1.0f);
    // One frame only, so a NaN kept in a field has no time to fade; expectUniformColour treats a
    // NaN pixel as bad.
    ASSERT_EQ(inst.frame(grey), ffgl::kSuccess);
    expectUniformColour(inst.pixels(), kInk3, 1.0f);
}

/// Luma of column k of a pattern of random, slightly smoothed columns (8-bit steps).
float columnLuma(int k) {
    // A hash of the column number, so the same k gives the same value on every call and the test
    // can compute the expected luma without storing the pattern. Unsigned arithmetic wraps, which
    // makes negative column numbers valid as well.
    const auto raw = [](int i) {
        unsigned h = static_cast<unsigned>(i) * 2654435761u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return static_cast<float>(h & 0xFFFFu) / 65535.0f;
    };
    const float v = (raw(k - 1) + raw(k) + raw(k + 1)) / 3.0f;
    // Rounded to the 8-bit steps that columnsInput stores, so the input's quantisation adds no
    // error when output and pattern are compared.
    return std::round(v * 255.0f) / 255.0f;
}

/// The column pattern shifted right by `offset` pixels.
InputTexture columnsInput(int w, int h, int offset) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>((y * w + x) * 4);
            // Column k of the pattern lands at x = k + offset. The 0.5 rounds to the nearest step,
            // since a product such as 127.9999 would otherwise be cut to 127.
            px[i] = px[i + 1] = px[i + 2] =
                static_cast<std::uint8_t>(columnLuma(x - offset) * 255.0f + 0.5f);
            px[i + 3] = 255;
        }
    return upload(px, w, h);
}

TEST(FramePipelineGLTest, InertiaRideDisplacesThePictureByAtMostItsLimit) {
    // With Mix 0 the print passes the input through as read at the ride's position, so the
    // output is the input shifted by the ride's displacement.
    constexpr int W = 192, H = 108;
    constexpr float kInertia = 2.0f;
    Instance inst(W, H);
    ASSERT_NE(inst.fx, nullptr);
    inst.set("Mix", 0.0f);
    inst.set("Inertia", kInertia);
    int offset = 0;
    float largest = 0.0f;
    // 2 % of the width for each unit of Inertia, plus one pixel of slack: 0.02 * 2 * 192 + 1 =
    // 8.68, so a whole-pixel shift of up to 8 passes.
    const float limit = 0.02f * kInertia * static_cast<float>(W) + 1.0f;
    for (int f = 0; f < 40; ++f) {
        // Frames 0 to 19 move the pattern by 3 pixels each, to 60 in all. The other 20 frames hold
        // it still, so the limit is also checked after the sudden stop.
        if (f < 20) offset += 3; // moves right at constant speed, then stops
        ASSERT_EQ(inst.frame(columnsInput(W, H, offset)), ffgl::kSuccess);
        const std::vector<float> px = inst.pixels();
        // The shift s for which output(x) matches input(x + s) best, along the middle row.
        int best = 0;
        float bestError = 1e30f;
        // Searches well beyond the limit of 8.68, so too large a displacement is measured and not
        // hidden by the range. The 30 columns left out at each side keep x + s between 10 and 181,
        // inside the picture.
        for (int s = -20; s <= 20; ++s) {
            float err = 0.0f;
            for (int x = 30; x < W - 30; ++x)
                err += std::fabs(px[static_cast<std::size_t>(((H / 2) * W + x) * 4)] -
                                 columnLuma(x + s - offset));
            if (err < bestError) {
                bestError = err;
                best = s;
            }
        }
        largest = std::max(largest, std::fabs(static_cast<float>(best)));
        // An EXPECT, so the remaining frames are still measured after one exceeds the limit.
        EXPECT_LE(std::fabs(static_cast<float>(best)), limit) << "frame " << f;
    }
    // Without this check a ride that does nothing would pass, as a shift of 0 is within the limit
    // in every frame.
    EXPECT_GT(largest, 0.0f) << "the ride never moved the picture";
}

TEST(FramePipelineGLTest, BadProcessCallsFailAndDrawNothing) {
    Instance inst(32, 32);
    ASSERT_NE(inst.fx, nullptr);
    // A known colour in the output, so that the check at the end can tell whether any of the calls
    // drew something.
    inst.output.clear(0.25f, 0.5f, 0.75f, 1.0f);
    const InputTexture grey = uniformInput(32, 32, 128);
    FFGLTextureStruct rec = grey.record();
    // Each bad record is a copy of a valid one with a single field set to 0, so a failure can be
    // put down to that field alone.
    FFGLTextureStruct zero = rec;
    zero.Width = 0;
    FFGLTextureStruct zeroHw = rec;
    zeroHw.HardwareHeight = 0;
    FFGLTextureStruct* nullArray[] = {nullptr};
    FFGLTextureStruct* zeroArr[] = {&zero};
    FFGLTextureStruct* zeroHwArr[] = {&zeroHw};
    // In order: no inputs, a count of 1 without an array, an array with a null entry, an input of
    // zero width, and one of zero hardware height. The framebuffer is valid in each of them.
    const ProcessOpenGLStruct cases[] = {
        {0, nullptr, inst.output.framebuffer()},   {1, nullptr, inst.output.framebuffer()},
        {1, nullArray, inst.output.framebuffer()}, {1, zeroArr, inst.output.framebuffer()},
        {1, zeroHwArr, inst.output.framebuffer()},
    };
    glBindFramebuffer(GL_FRAMEBUFFER, inst.output.framebuffer());
    glViewport(0, 0, 32, 32);
    for (const ProcessOpenGLStruct& p : cases) {
        // A snapshot for each case, because a rejected call must leave the host's state alone just
        // as a successful frame does.
        const GlStateSnapshot before = GlStateSnapshot::capture();
        EXPECT_EQ(dispatch(ffgl::ProcessOpenGL, ffgl::mixedPointer(&p), inst.fx).UIntValue,
                  ffgl::kFail);
        EXPECT_GL_STATE_UNCHANGED(before);
        EXPECT_NO_GL_ERROR();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const float expected[3] = {0.25f, 0.5f, 0.75f};
    // Checked once after all the cases: had any of them drawn or cleared, the colour set at the
    // start would be gone.
    expectUniformColour(inst.pixels(), expected, 1.0f);
}

} // namespace
} // namespace fx::test

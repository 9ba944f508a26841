// The analysis-field, stabilisation and copy passes, each run alone on small textures in the
// test context and read back.
#include "fields/EchoFrames.h"
#include "fields/InputStabilisation.h"
#include "fields/MaskField.h"
#include "fields/MotionField.h"
#include "fields/PhysicsField.h"
#include "framework/MainInputs.h"
#include "tests/gl/FieldPassHarness.h"
#include "tests/gl/GlTestEnvironment.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fx::test {
namespace {

// Field targets are GL_RGBA16F as in the framework: 11 significant bits keep values up to 1
// within 5e-4, and llvmpipe's 8-bit bilinear weights add a little on taps between texel centres.
constexpr float kTol = 2e-3f;
// GL_RGBA8 targets (stabilised input, reveal field) store steps of 1/255: half a step plus noise.
constexpr float kByteTol = 0.6f / 255.0f;

// Prints six decimals, the fixed format of std::to_string, so two values closer than about 1e-6
// can look alike in a failure message.
std::string describe(const Rgba& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ", " + std::to_string(c.a) + ")";
}

// The bound is inclusive and the same for the four channels. The check is non-fatal, so a caller
// that loops over texels goes on and reports each one that is off; x and y serve the message
// alone.
void expectNear(const Rgba& got, const Rgba& want, float tol, int x = 0, int y = 0) {
    // Written as "difference within tolerance", so a NaN in the result fails: a comparison with
    // NaN is false.
    const bool near = std::fabs(got.r - want.r) <= tol && std::fabs(got.g - want.g) <= tol &&
                      std::fabs(got.b - want.b) <= tol && std::fabs(got.a - want.a) <= tol;
    EXPECT_TRUE(near) << "texel (" << x << ", " << y << "): got " << describe(got) << ", want "
                      << describe(want);
}

// For results that should be uniform. The loops run over the image's own size, so an image with no
// texels would pass without a check.
void expectAll(const Image& image, const Rgba& want, float tol) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            expectNear(image.at(x, y), want, tol, x, y);
}

// The weights add up to 1, so a grey maps to itself. The function is linear, so a premultiplied
// colour gives the straight luma times alpha.
float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// The value is stored as given and not multiplied by alpha, so callers pass it premultiplied:
// grey(0.08f, 0.5f) is a straight grey of 0.16 at half coverage.
Rgba grey(float v, float a = 1.0f) { return {v, v, v, a}; }

// Brackets each test with a check of the GL error state. An error left over from earlier work
// fails in SetUp, where a fatal failure skips the test body, and so is not blamed on the passes
// under test.
class FieldPassGLTest : public ::testing::Test {
protected:
    // Fatal, because errors already pending would make the check in TearDown meaningless.
    void SetUp() override { ASSERT_NO_GL_ERROR(); }
    void TearDown() override { EXPECT_NO_GL_ERROR(); }
};

// A macro rather than a function: ASSERT_TRUE returns from the enclosing function, which has to be
// the test itself, and the failure then points at the test's own line. It therefore fits only
// functions that return void. The pass's log is streamed when the check fails.
#define ASSERT_PASS(pass) ASSERT_TRUE((pass).isValid()) << (pass).log()

// The passes set their uniforms through their tables; a renamed or retyped uniform would
// silently keep its default, so each program must expose exactly its table.
TEST_F(FieldPassGLTest, ProgramsExposeTheUniformsOfTheirTables) {
    // A shader that is built with different defines appears once per variant, because the defines
    // change which uniforms stay active: mask.frag and physics.frag each have a second table for
    // theirs.
    const struct {
        const char* path;
        UniformTable table;
        const char* defines;
    } rows[] = {
        {"fields/mask.frag", kMaskUniforms, ""},
        {"fields/mask_blur.frag", kBlurUniforms, ""},
        {"fields/field_stab.frag", kFieldStabUniforms, ""},
        {"fields/mask.frag", kMaskMotionUniforms, "#define FX_MOTION 1\n"},
        {"fields/history.frag", kHistoryUniforms, ""},
        {"fields/input_stab.frag", kInputStabUniforms, ""},
        {"fields/echo_copy.frag", kEchoCopyUniforms, ""},
        {"fields/physics.frag", kPhysicsUniforms, ""},
        {"fields/physics.frag", kPreparedPhysicsUniforms, "#define FX_FLOW_PREPARED 1\n"},
        {"fields/flow_prep.frag", kFlowPrepUniforms, ""},
        {"fields/inertia_pre.frag", kPreFilterUniforms, ""},
        {"fields/blit.frag", kBlitUniforms, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + row.defines);
        Pass pass(row.path, row.table, row.defines);
        // A program that does not build ends the whole test here, so the rows after it are not
        // reached.
        ASSERT_PASS(pass);
        // Keyed by name, so the order of entries in the table plays no part in the comparison.
        std::map<std::string, GLenum> expected;
        for (std::size_t i = 0; i < row.table.count; ++i)
            expected[row.table.specs[i].name] = row.table.specs[i].type;
        const std::map<std::string, GLenum> active = activeUniforms(pass.program());
        // Equality catches both directions: a table entry the linked program no longer uses, and
        // an active uniform the table leaves out. A type that differs under the same name fails
        // too. Being non-fatal, it lets the remaining programs be compared.
        EXPECT_EQ(active, expected);
    }
}

// The harness sets a uniform only as its table declares it, so a test cannot set a vec2 as a
// float, or a name the program dropped, without failing.
TEST_F(FieldPassGLTest, HarnessRefusesUniformsTheTableDoesNotAllow) {
    // EXPECT_NONFATAL_FAILURE passes when its statement raises exactly one non-fatal failure whose
    // text contains the given words, so these lines also pin the harness's messages.
    Pass mask("fields/mask.frag", kMaskUniforms);
    ASSERT_PASS(mask);
    const PassTexture input(2, 2, GL_RGBA8);
    EXPECT_NONFATAL_FAILURE(mask.set(MaskUniform::MaxUV, 1.0f), "maxUV is a vec2");
    EXPECT_NONFATAL_FAILURE(mask.set(MaskUniform::MaskMode, 1.0f, 1.0f), "maskMode is a float");
    EXPECT_NONFATAL_FAILURE(mask.texture(MaskUniform::LumaKey, 0, input), "set as a sampler2D");
    // An enumerator of another pass's table compiles here, so the mismatch can be caught only at
    // run time, by comparing its index with the size of this pass's table.
    EXPECT_NONFATAL_FAILURE(mask.set(PhysicsUniform::Stage, 1.0f), "outside the pass's table");

    // A made-up table whose one name does not occur in the shader stands for a uniform that the
    // program dropped.
    enum class Unused { Dropped };
    constexpr UniformSpec kUnused[] = {{"dropped", GL_FLOAT}};
    Pass unused("fields/mask.frag", kUnused);
    // The pass still counts as valid: an entry without a matching uniform does not show when the
    // program is built, only when the uniform is set.
    ASSERT_PASS(unused);
    EXPECT_NONFATAL_FAILURE(unused.set(Unused::Dropped, 1.0f), "no active uniform dropped");
}

/// The mask pass with the motion field: draws into a mask target and `motion` at once and returns
/// the mask.
Image drawWithMotion(Pass& pass, const PassTexture& motion) {
    // Takes the size of the motion target, so that both attachments cover the same texels and one
    // viewport fits both.
    const PassTexture mask(motion.width(), motion.height(), GL_RGBA16F);
    const GlFramebuffer both = makeFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, both.name());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mask.texture(), 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, motion.texture(),
                           0);
    // A new framebuffer object draws to colour attachment 0 alone. Without this list the shader's
    // second output would be discarded and the motion texture would keep its old content.
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    pass.draw(both.name(), motion.width(), motion.height());
    // Read before returning, since the mask texture and the framebuffer live only as long as this
    // call. The motion texture belongs to the caller, who can read it afterwards.
    return mask.read();
}

// --- Mask field ------------------------------------------------------------------------------

TEST_F(FieldPassGLTest, MaskCoverageAndLumaPerSource) {
    // 0.299 * 0.3 + 0.587 * 0.2 + 0.114 * 0.1 = 0.2185. The field keeps this premultiplied value
    // as its luma.
    const float premultLuma = luma(0.3f, 0.2f, 0.1f); // straight luma times alpha 0.5
    // Mode 0 takes coverage from alpha, 1 from the luma key and 2 counts the full frame. In mode 1
    // the key is compared with the straight luma while the stored luma stays premultiplied: grey
    // 0.08 at alpha 0.5 has straight luma 0.16 and counts fully, yet is stored as 0.08. Opaque
    // grey 0.08 does not count.
    const struct {
        const char* name;
        float mode;
        float lumaKey;
        Rgba input; // premultiplied
        float coverage;
        float luma;
    } rows[] = {
        {"alpha: coverage is alpha", 0, 0.12f, {0.3f, 0.2f, 0.1f, 0.5f}, 0.5f, premultLuma},
        {"alpha: opaque counts fully", 0, 0.12f, grey(0.7f), 1.0f, 0.7f},
        {"alpha: transparent is no subject", 0, 0.12f, grey(0.0f, 0.0f), 0.0f, 0.0f},
        {"luma key: luma 0.16 counts fully", 1, 0.12f, grey(0.16f), 1.0f, 0.16f},
        {"luma key: straight luma 0.16 at alpha 0.5 counts fully", 1, 0.12f, grey(0.08f, 0.5f),
         1.0f, 0.08f},
        {"luma key: luma 0.08 does not count", 1, 0.12f, grey(0.08f), 0.0f, 0.08f},
        {"luma key: luma at the key counts half", 1, 0.12f, grey(0.12f), 0.5f, 0.12f},
        {"luma key 0: opaque black counts half", 1, 0.0f, grey(0.0f), 0.5f, 0.0f},
        {"luma key 0: transparent never counts", 1, 0.0f, grey(0.0f, 0.0f), 0.0f, 0.0f},
        {"full frame: transparent is subject", 2, 0.12f, grey(0.0f, 0.0f), 1.0f, 0.0f},
        {"full frame: dark and half covered is subject", 2, 0.12f, grey(0.02f, 0.5f), 1.0f, 0.02f},
    };
    Pass mask("fields/mask.frag", kMaskUniforms);
    // The same shader with a second output. Both variants run on the same rows, so a change to the
    // shared mask code that affects just one of them shows up.
    Pass withMotion("fields/mask.frag", kMaskMotionUniforms, "#define FX_MOTION 1\n");
    ASSERT_PASS(mask);
    ASSERT_PASS(withMotion);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A uniform input makes the averaging over input pixels irrelevant, so a wrong value here
        // points at the coverage rule and not at the sampling.
        PassTexture input(8, 8, GL_RGBA32F, row.input);
        PassTexture field(4, 4, GL_RGBA16F);
        mask.texture(MaskUniform::InputTexture, 0, input)
            .set(MaskUniform::MaxUV, 1.0f, 1.0f)
            .set(MaskUniform::FieldTexel, 0.25f, 0.25f)
            .set(MaskUniform::MaskMode, row.mode)
            .set(MaskUniform::LumaKey, row.lumaKey)
            .draw(field);
        // The mask pass writes coverage to r and luma to a. It leaves g and b at 0, the two
        // channels the blur passes fill.
        expectAll(field.read(), {row.coverage, 0.0f, 0.0f, row.luma}, kTol);

        // Drawing the motion field with it leaves the mask as it was.
        PassTexture prev(4, 4, GL_RGBA16F);
        PassTexture motion(4, 4, GL_RGBA16F);
        // Sens, Decay and Warm are not set, because the motion output is not compared here; the
        // motion tests below cover it.
        withMotion.texture(MotionUniform::InputTexture, 0, input)
            .texture(MotionUniform::PrevTex, 1, prev)
            .set(MotionUniform::MaxUV, 1.0f, 1.0f)
            .set(MotionUniform::FieldTexel, 0.25f, 0.25f)
            .set(MotionUniform::MaskMode, row.mode)
            .set(MotionUniform::LumaKey, row.lumaKey);
        expectAll(drawWithMotion(withMotion, motion), {row.coverage, 0.0f, 0.0f, row.luma}, kTol);
    }
}

// Each field texel is the mean of the 2 x 2 input pixels it covers, and only the visible part of
// a larger input texture counts.
TEST_F(FieldPassGLTest, MaskAveragesTheVisiblePictureOnly) {
    // 10 x 10 allocated, 8 x 8 visible: outside the picture the texture holds opaque white.
    std::vector<Rgba> texels(100, grey(1.0f));
    // Clears the visible corner to transparent, which leaves opaque white in columns and rows 8
    // and 9. A tap that strays past MaxUV picks up that white.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texels[static_cast<size_t>(y * 10 + x)] = grey(0.0f, 0.0f);
    // Field texel (1, 2) covers input columns 2 to 3 and rows 4 to 5, so pixel (2, 5) is one of
    // its four.
    texels[5 * 10 + 2] = grey(1.0f); // the one subject pixel, inside field texel (1, 2)
    PassTexture input(10, 10, GL_RGBA8, texels);
    PassTexture field(4, 4, GL_RGBA16F);
    Pass mask("fields/mask.frag", kMaskUniforms);
    ASSERT_PASS(mask);
    mask.texture(MaskUniform::InputTexture, 0, input)
        .set(MaskUniform::MaxUV, 0.8f, 0.8f)
        .set(MaskUniform::FieldTexel, 0.25f, 0.25f)
        .set(MaskUniform::MaskMode, 0.0f)
        .set(MaskUniform::LumaKey, 0.12f)
        .draw(field);
    const Image image = field.read();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // One white opaque pixel among four gives 1 / 4 for coverage and luma alike. The other
            // field texels must stay at 0, including those next to the white margin.
            const float v = (x == 1 && y == 2) ? 0.25f : 0.0f;
            expectNear(image.at(x, y), {v, 0.0f, 0.0f, v}, kTol, x, y);
        }
}

// Runs both blur passes over `work` as the pipeline does and returns the result.
Image blurTwice(Pass& blur, const PassTexture& work, int w, int h) {
    // The second pass must read the first one's result, and a pass cannot sample the texture it
    // draws into, hence two targets.
    PassTexture scratch(w, h, GL_RGBA16F);
    PassTexture out(w, h, GL_RGBA16F);
    // Dir is a step of one texel along one axis. Callers may leave g and b at 0 and still get
    // blurs of r in them, so the first pass has to start from r and the second has to go on with g
    // and b; PassIndex tells the two apart.
    blur.texture(BlurUniform::Src, 0, work)
        .set(BlurUniform::Dir, 1.0f / w, 0.0f)
        .set(BlurUniform::PassIndex, 0.0f)
        .draw(scratch);
    blur.texture(BlurUniform::Src, 0, scratch)
        .set(BlurUniform::Dir, 0.0f, 1.0f / h)
        .set(BlurUniform::PassIndex, 1.0f)
        .draw(out);
    return out.read();
}

// A single bright texel turns into the kernel itself, so each tap's place and weight can be read
// off the result. Because the two passes blur along x and then y, the expected value is the
// product of two 1D kernels.
TEST_F(FieldPassGLTest, BlurFootprintOfASingleTexel) {
    // The wide kernel reaches 21 texels to each side. From the centre 24 that is 3 to 45, inside 0
    // to 47, so the border plays no part here.
    const int n = 48, c = 24;
    std::vector<Rgba> texels(static_cast<size_t>(n * n), Rgba{0.0f, 0.0f, 0.0f, 0.3f});
    texels[static_cast<size_t>(c * n + c)].r = 1.0f;
    PassTexture work(n, n, GL_RGBA16F, texels);
    Pass blur("fields/mask_blur.frag", kBlurUniforms);
    ASSERT_PASS(blur);
    const Image image = blurTwice(blur, work, n, n);

    // Normalised 1D kernels: soft exp(-i^2/8) on i = -4..4, wide exp(-i^2/32) on 3i, i = -7..7.
    auto soft = [](int d) {
        // The nine terms add up to about 4.898, so the centre weight is about 0.204 and the centre
        // texel's g about 0.0417. In -i * i the minus applies first, but the product is still
        // minus i squared.
        if (std::abs(d) > 4) return 0.0;
        double sum = 0.0;
        for (int i = -4; i <= 4; ++i)
            sum += std::exp(-i * i / 8.0);
        return std::exp(-d * d / 8.0) / sum;
    };
    auto wide = [](int d) {
        // The wide kernel takes 15 taps three texels apart, so offsets that are not a multiple of
        // 3 get nothing. An offset of 6 is tap 2, with weight exp(-4/32) before normalising; an
        // offset of 4 is 0.
        if (d % 3 != 0 || std::abs(d) > 21) return 0.0;
        double sum = 0.0;
        for (int i = -7; i <= 7; ++i)
            sum += std::exp(-i * i / 32.0);
        return std::exp(-(d / 3) * (d / 3) / 32.0) / sum;
    };
    int softCount = 0, wideCount = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const Rgba& t = image.at(x, y);
            const double g = soft(x - c) * soft(y - c);
            const double b = wide(x - c) * wide(y - c);
            // Adds 1 for each texel that is not exactly zero. The comparison below accepts up to
            // 1e-7 where 0 is expected, so a tiny stray tap could pass it; the counts would still
            // catch that.
            softCount += t.g > 0.0f;
            wideCount += t.b > 0.0f;
            // Relative: the outer wide taps are near 5e-4, where half floats keep 11 bits too.
            EXPECT_NEAR(t.g, g, g * 4e-3 + 1e-7) << "g at (" << x << ", " << y << ")";
            EXPECT_NEAR(t.b, b, b * 4e-3 + 1e-7) << "b at (" << x << ", " << y << ")";
            // The coverage in r has to come through both passes untouched, as does the luma in a,
            // because later steps read them from the blurred field.
            EXPECT_NEAR(t.r, (x == c && y == c) ? 1.0f : 0.0f, kTol)
                << "r carried at (" << x << ", " << y << ")";
            EXPECT_NEAR(t.a, 0.3f, kTol) << "a carried at (" << x << ", " << y << ")";
        }
    EXPECT_EQ(softCount, 9 * 9);
    EXPECT_EQ(wideCount, 15 * 15);
}

// Kernels that add up to 1 turn a full field into a full field, provided that taps beyond the edge
// repeat the border texel. With a reach of 21 on a 24 x 16 field, each texel has taps outside, so
// a border read as 0 would darken the whole result.
TEST_F(FieldPassGLTest, BlurOfAFullFieldStaysOneUpToTheBorder) {
    PassTexture work(24, 16, GL_RGBA16F, Rgba{1.0f, 0.0f, 0.0f, 0.5f});
    Pass blur("fields/mask_blur.frag", kBlurUniforms);
    ASSERT_PASS(blur);
    expectAll(blurTwice(blur, work, 24, 16), {1.0f, 1.0f, 1.0f, 0.5f}, kTol);
}

TEST_F(FieldPassGLTest, FieldStabilisationFollowsJumpsAndLowPassesFlicker) {
    // Per channel: r jumps by 0.35, g flickers by 0.05, b falls by 0.4, a stays.
    const Rgba cur{0.35f, 0.55f, 0.6f, 0.2f};
    // Together with cur this gives changes of 0.35, 0.05, -0.4 and 0, one kind of change per
    // channel, so a single draw shows that the channels are treated independently.
    const Rgba prev{0.0f, 0.5f, 1.0f, 0.2f};
    // Each channel moves from prev towards cur by a rate that grows with the size of its change
    // and is at least amin. For g that is 0.5 + 0.28 * 0.05 = 0.514, while changes of 0.35 and 0.4
    // are taken whole. Warm 0 ignores prev, which holds nothing useful on a first frame.
    const struct {
        const char* name;
        Rgba cur, prev;
        float amin, warm;
        Rgba want;
    } rows[] = {
        {"jumps at once, flicker at amin", cur, prev, 0.28f, 1.0f, {0.35f, 0.514f, 0.6f, 0.2f}},
        {"a rise from 0 to 1 shows at once", grey(1.0f), grey(0.0f, 0.0f), 0.28f, 1.0f, grey(1.0f)},
        {"amin 0 holds changes under 0.06", cur, prev, 0.0f, 1.0f, {0.35f, 0.5f, 0.6f, 0.2f}},
        {"amin 1 passes the new field", cur, prev, 1.0f, 1.0f, cur},
        {"warm 0 passes the new field", cur, prev, 0.28f, 0.0f, cur},
    };
    Pass stab("fields/field_stab.frag", kFieldStabUniforms);
    ASSERT_PASS(stab);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Full float inputs keep the differences exact, so rounding arises only in the half-float
        // result.
        PassTexture curTex(4, 4, GL_RGBA32F, row.cur);
        PassTexture prevTex(4, 4, GL_RGBA32F, row.prev);
        PassTexture out(4, 4, GL_RGBA16F);
        stab.texture(FieldStabUniform::CurTex, 0, curTex)
            .texture(FieldStabUniform::PrevTex, 1, prevTex)
            .set(FieldStabUniform::Amin, row.amin)
            .set(FieldStabUniform::Warm, row.warm)
            .draw(out);
        expectAll(out.read(), row.want, kTol);
    }
}

// --- Motion field and reveal history ---------------------------------------------------------

TEST_F(FieldPassGLTest, MotionRegistersLumaChangesAboveTheThreshold) {
    // Thresholds: sens 0.6 registers from 0.0632, fully at 0.178; sens 1 from 0.012, fully at
    // 0.05; sens 0 from 0.14, fully at 0.37. The previous luma is 0.25.
    const struct {
        // The expected raw motion is 0 up to the lower threshold and 1 from the upper one. The
        // halfway row uses a change of 0.1206, the middle of 0.0632 and 0.178, where a ramp
        // symmetric about its middle gives 0.5.
        const char* name;
        float sens, change, warm, raw;
    } rows[] = {
        {"sens 0.6: below the threshold", 0.6f, 0.06f, 1.0f, 0.0f},
        {"sens 0.6: halfway", 0.6f, 0.5f * (0.0632f + 0.178f), 1.0f, 0.5f},
        {"sens 0.6: full", 0.6f, 0.18f, 1.0f, 1.0f},
        {"sens 0.6: a darkening counts too", 0.6f, -0.18f, 1.0f, 1.0f},
        {"sens 1: below", 1.0f, 0.011f, 1.0f, 0.0f},
        {"sens 1: full", 1.0f, 0.05f, 1.0f, 1.0f},
        {"sens 0: below", 0.0f, 0.139f, 1.0f, 0.0f},
        {"sens 0: full", 0.0f, 0.37f, 1.0f, 1.0f},
        {"warm 0 registers nothing", 0.6f, 0.5f, 0.0f, 0.0f},
    };
    Pass motion("fields/mask.frag", kMaskMotionUniforms, "#define FX_MOTION 1\n");
    ASSERT_PASS(motion);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The change is signed: -0.18 gives a current luma of 0.07. Motion uses its size alone.
        const float now = 0.25f + row.change;
        PassTexture input(8, 8, GL_RGBA32F, grey(now));
        // The previous motion field carries the last luma in b, which is what the new picture is
        // compared with. Its trail in r is 0, so the new trail can come only from this frame's
        // motion.
        PassTexture prev(4, 4, GL_RGBA16F, Rgba{0.0f, 0.0f, 0.25f, 1.0f});
        PassTexture out(4, 4, GL_RGBA16F);
        motion.texture(MotionUniform::InputTexture, 0, input)
            .texture(MotionUniform::PrevTex, 1, prev)
            .set(MotionUniform::MaxUV, 1.0f, 1.0f)
            .set(MotionUniform::FieldTexel, 0.25f, 0.25f)
            .set(MotionUniform::Sens, row.sens)
            .set(MotionUniform::Decay, 0.92f)
            .set(MotionUniform::Warm, row.warm);
        // The returned mask is dropped; the result of interest is in `out`. MaskMode and LumaKey
        // are left unset, as they steer the mask and not the motion.
        drawWithMotion(motion, out);
        // With no earlier trail, the trail in r equals the raw motion in g. The current luma goes
        // into b even with Warm 0, so that the next frame has a valid value to compare with.
        expectAll(out.read(), {row.raw, row.raw, now, 1.0f}, kTol);
    }
}

// A still picture: no raw motion, and the trail decays while half of it spreads to the four
// neighbours.
TEST_F(FieldPassGLTest, MotionTrailDecaysAndSpreadsOnAStillPicture) {
    // The previous luma equals the input's 0.4 everywhere, and one texel in the middle holds a
    // full trail.
    std::vector<Rgba> prevTexels(25, Rgba{0.0f, 0.0f, 0.4f, 1.0f});
    prevTexels[2 * 5 + 2].r = 1.0f;
    PassTexture input(10, 10, GL_RGBA32F, grey(0.4f));
    PassTexture prev(5, 5, GL_RGBA16F, prevTexels);
    PassTexture out(5, 5, GL_RGBA16F);
    Pass motion("fields/mask.frag", kMaskMotionUniforms, "#define FX_MOTION 1\n");
    ASSERT_PASS(motion);
    motion.texture(MotionUniform::InputTexture, 0, input)
        .texture(MotionUniform::PrevTex, 1, prev)
        .set(MotionUniform::MaxUV, 1.0f, 1.0f)
        .set(MotionUniform::FieldTexel, 0.2f, 0.2f)
        .set(MotionUniform::Sens, 0.6f)
        .set(MotionUniform::Decay, 0.92f)
        .set(MotionUniform::Warm, 1.0f);
    drawWithMotion(motion, out);
    const Image image = out.read();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // Distance in steps along the axes. Diagonal texels are at distance 2 and stay 0 after
            // one frame, because only the four direct neighbours exchange trail.
            const int d = std::abs(x - 2) + std::abs(y - 2);
            // Centre: mix(1, 0, 0.5) * 0.92; direct neighbours: mix(0, 1/4, 0.5) * 0.92.
            const float trail = d == 0 ? 0.46f : d == 1 ? 0.115f : 0.0f;
            expectNear(image.at(x, y), {trail, 0.0f, 0.4f, 1.0f}, kTol, x, y);
        }
}

TEST_F(FieldPassGLTest, HistoryCountsChangedTexelsInTheNeighbourhood) {
    // Offsets from the centre texel (4, 4), in the order they are switched on.
    const std::array<std::pair<int, int>, 5> around = {{{0, 0}, {1, 0}, {-1, 1}, {0, -1}, {1, 1}}};
    const Rgba luma1 = grey(1.0f);
    // The previous picture is opaque, so alpha goes from 1 to 0.8, which 8 bits store exactly as
    // 204. The rows at thr 0.15 and 0.17 show that an alpha change counts for less than its size,
    // since 0.2 would exceed both.
    const Rgba alpha08 = grey(0.0f, 0.8f); // an alpha change of 0.2 with no luma change
    const struct {
        const char* name;
        int changed;
        Rgba changedTo;
        float thr, warm, raw;
    } rows[] = {
        {"one texel is no motion", 1, luma1, 0.0632f, 1.0f, 0.0f},
        {"three texels", 3, luma1, 0.0632f, 1.0f, 0.104f},
        {"four texels", 4, luma1, 0.0632f, 1.0f, 0.648f},
        {"five texels count fully", 5, luma1, 0.0632f, 1.0f, 1.0f},
        {"alpha change 0.2 counts at thr 0.15", 5, alpha08, 0.15f, 1.0f, 1.0f},
        {"alpha change 0.2 does not count at thr 0.17", 5, alpha08, 0.17f, 1.0f, 0.0f},
        {"warm 0 registers nothing", 5, luma1, 0.0632f, 0.0f, 0.0f},
    };
    Pass history("fields/history.frag", kHistoryUniforms);
    ASSERT_PASS(history);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Rgba> now(64, grey(0.0f));
        // Switches on the first `changed` offsets, so the rows with three, four and five texels
        // build on one another.
        for (int i = 0; i < row.changed; ++i)
            now[static_cast<size_t>((4 + around[i].second) * 8 + 4 + around[i].first)] =
                row.changedTo;
        PassTexture cur(8, 8, GL_RGBA8, now);
        PassTexture prev(8, 8, GL_RGBA8, grey(0.0f));
        // No earlier trail, so the trail written to r equals the raw value in g.
        PassTexture hist(8, 8, GL_RGBA8);
        PassTexture out(8, 8, GL_RGBA8);
        history.texture(HistoryUniform::CurTex, 0, cur)
            .texture(HistoryUniform::PrevTex, 1, prev)
            .texture(HistoryUniform::HistTex, 2, hist)
            .set(HistoryUniform::Texel, 0.125f, 0.125f)
            .set(HistoryUniform::Thr, row.thr)
            .set(HistoryUniform::Decay, 0.92f)
            .set(HistoryUniform::Warm, row.warm)
            .draw(out);
        // Only the centre is checked: the texels around it see a different number of changed
        // neighbours and would need values of their own.
        expectNear(out.read().at(4, 4), {row.raw, row.raw, 0.0f, 1.0f}, kByteTol, 4, 4);
    }
}

// The reveal history spreads to texels two steps away along each axis, whereas the trail in the
// motion field spreads by one. The middle of a 9 x 9 texture leaves room for that without touching
// the border.
TEST_F(FieldPassGLTest, HistoryTrailDecaysAndSpreadsTwoTexels) {
    std::vector<Rgba> trail(81, Rgba{0.0f, 0.0f, 0.0f, 1.0f});
    trail[4 * 9 + 4].r = 1.0f;
    PassTexture still(9, 9, GL_RGBA8, grey(0.5f));
    PassTexture hist(9, 9, GL_RGBA8, trail);
    PassTexture out(9, 9, GL_RGBA8);
    Pass history("fields/history.frag", kHistoryUniforms);
    ASSERT_PASS(history);
    // One texture serves as current and previous picture, so their difference is exactly zero and
    // the result shows nothing but the trail.
    history.texture(HistoryUniform::CurTex, 0, still)
        .texture(HistoryUniform::PrevTex, 1, still)
        .texture(HistoryUniform::HistTex, 2, hist)
        .set(HistoryUniform::Texel, 1.0f / 9.0f, 1.0f / 9.0f)
        .set(HistoryUniform::Thr, 0.0632f)
        .set(HistoryUniform::Decay, 0.92f)
        .set(HistoryUniform::Warm, 1.0f)
        .draw(out);
    const Image image = out.read();
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const int dx = std::abs(x - 4), dy = std::abs(y - 4);
            const bool twoAway = (dx == 2 && dy == 0) || (dx == 0 && dy == 2);
            // Half of the trail stays and the other half is shared by four texels, then the decay
            // applies: 0.46 at the centre and 0.115 two steps away. The direct neighbours get
            // nothing.
            const float r = (dx == 0 && dy == 0) ? 0.5f * 0.92f : twoAway ? 0.125f * 0.92f : 0.0f;
            expectNear(image.at(x, y), {r, 0.0f, 0.0f, 1.0f}, kByteTol, x, y);
        }
}

// --- Input stabilisation and copies ----------------------------------------------------------

TEST_F(FieldPassGLTest, InputStabilisationSmoothsAlphaAndHoldsColour) {
    // Alpha is smoothed and the colour is then rebuilt to match it. In the flicker row alpha
    // becomes 0.5 + 0.28 * 0.05 = 0.514, and the straight colour (0.5, 0.2, 0.1) times 0.514 gives
    // the wanted values. When alpha is close to 0 its own colour is unreliable, so the previous
    // straight colour is used, or black if there is none.
    const struct {
        const char* name;
        Rgba cur, prev; // premultiplied
        float amin, warm;
        Rgba want;
    } rows[] = {
        {"opaque input is copied unchanged",
         {0.2f, 0.4f, 0.6f, 1.0f},
         {0.9f, 0.1f, 0.1f, 1.0f},
         0.28f,
         1.0f,
         {0.2f, 0.4f, 0.6f, 1.0f}},
        {"alpha flicker of 0.05 is followed at amin",
         {0.275f, 0.11f, 0.055f, 0.55f},
         {0.25f, 0.1f, 0.05f, 0.5f},
         0.28f,
         1.0f,
         {0.257f, 0.1028f, 0.0514f, 0.514f}},
        {"alpha jump from 0 to 1 is followed at once",
         {0.3f, 0.6f, 0.9f, 1.0f},
         grey(0.0f, 0.0f),
         0.28f,
         1.0f,
         {0.3f, 0.6f, 0.9f, 1.0f}},
        // amin 0 leaves the rate to the size of the change alone.
        {"alpha change of 0.45 is followed at once even at amin 0", grey(0.375f, 0.75f),
         grey(0.15f, 0.3f), 0.0f, 1.0f, grey(0.375f, 0.75f)},
        // Alpha 0.1 -> 0.01 smooths to 0.0748, coloured with the previous straight (1, 0.5, 0).
        {"alpha falling to 0.01 keeps the previous colour",
         {0.01f, 0.01f, 0.01f, 0.01f},
         {0.1f, 0.05f, 0.0f, 0.1f},
         0.28f,
         1.0f,
         {0.0748f, 0.0374f, 0.0f, 0.0748f}},
        {"almost transparent over nothing is black",
         {0.01f, 0.0f, 0.0f, 0.01f},
         grey(0.0f, 0.0f),
         0.28f,
         1.0f,
         {0.0f, 0.0f, 0.0f, 0.0028f}},
        {"warm 0 passes the input alpha",
         {0.25f, 0.25f, 0.25f, 0.5f},
         grey(0.45f, 0.45f),
         0.28f,
         0.0f,
         {0.25f, 0.25f, 0.25f, 0.5f}},
    };
    Pass stab("fields/input_stab.frag", kInputStabUniforms);
    ASSERT_PASS(stab);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The inputs are full floats because some rows hinge on alphas as small as 0.01, where
        // 8-bit steps would shift the straight colour.
        PassTexture input(4, 4, GL_RGBA32F, row.cur);
        PassTexture prev(4, 4, GL_RGBA32F, row.prev);
        PassTexture out(4, 4, GL_RGBA16F);
        stab.texture(InputStabUniform::InputTexture, 0, input)
            .texture(InputStabUniform::PrevTex, 1, prev)
            .set(InputStabUniform::Amin, row.amin)
            .set(InputStabUniform::Warm, row.warm)
            .draw(out);
        // In the nearly transparent row the wanted alpha 0.0028 is larger than the tolerance of
        // 0.002, so an alpha of 0, or a red left in at 0.0028, would still fail.
        expectAll(out.read(), row.want, kTol);
    }
}

TEST_F(FieldPassGLTest, EchoCopyTakesTheVisiblePictureAndBlitStretchesBilinearly) {
    {
        SCOPED_TRACE("echo copy of the visible 4 x 4 corner of an 8 x 8 texture");
        // White outside the visible corner, so that a copy which reads past MaxUV is noticed.
        std::vector<Rgba> texels(64, grey(1.0f));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                texels[static_cast<size_t>(y * 8 + x)] = {x / 4.0f, y / 4.0f, 0.0f, 0.5f};
        PassTexture input(8, 8, GL_RGBA32F, texels);
        PassTexture out(4, 4, GL_RGBA16F);
        Pass copy("fields/echo_copy.frag", kEchoCopyUniforms);
        ASSERT_PASS(copy);
        copy.texture(EchoCopyUniform::InputTexture, 0, input)
            .set(EchoCopyUniform::MaxUV, 0.5f, 0.5f)
            .draw(out);
        const Image image = out.read();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                expectNear(image.at(x, y), {x / 4.0f, y / 4.0f, 0.0f, 0.5f}, kTol, x, y);
    }
    {
        SCOPED_TRACE("blit of 2 x 1 texels over 4 x 1");
        PassTexture src(2, 1, GL_RGBA32F, {grey(0.0f, 0.0f), grey(1.0f)});
        PassTexture out(4, 1, GL_RGBA16F);
        Pass blit("fields/blit.frag", kBlitUniforms);
        ASSERT_PASS(blit);
        blit.texture(BlitUniform::Src, 0, src).draw(out);
        const Image image = out.read();
        // The four output centres fall at -0.25, 0.25, 0.75 and 1.25 when measured from the first
        // source texel's centre to the second's. The outer two lie beyond the centres and take the
        // border value; the inner two are blended.
        const float want[] = {0.0f, 0.25f, 0.75f, 1.0f}; // border held, then linear
        for (int x = 0; x < 4; ++x)
            expectNear(image.at(x, 0), grey(want[x], want[x]), kTol, x);
    }
}

// --- Physics field ---------------------------------------------------------------------------

// The physics pairs and the two stages of one frame, as the pipeline drives them.
class PhysicsRun {
public:
    /// Both elements of each pair start with the given texels (empty for zeros).
    PhysicsRun(Pass& pass, int w, int h, const std::vector<Rgba>& phys0 = {},
               const std::vector<Rgba>& physV0 = {})
        : pass_(pass), w_(w),
          h_(h), phys_{PassTexture(w, h, GL_RGBA16F, phys0), PassTexture(w, h, GL_RGBA16F, phys0)},
          physV_{PassTexture(w, h, GL_RGBA16F, physV0), PassTexture(w, h, GL_RGBA16F, physV0)} {}

    // Advances the state by one frame of 1/60 s. Both stages read the old element of each pair:
    // stage 0 writes the new physV, stage 1 the new phys. Stage 1 therefore cannot see what stage
    // 0 has just written.
    void step(const PassTexture& field, float warm, float inertia) {
        for (int stage = 0; stage < 2; ++stage) {
            pass_.texture(PhysicsUniform::FieldTex, 0, field)
                .texture(PhysicsUniform::PhysTex, 1, phys_[index_])
                .texture(PhysicsUniform::PhysVTex, 2, physV_[index_])
                .set(PhysicsUniform::FieldTexel, 1.0f / w_, 1.0f / h_)
                .set(PhysicsUniform::Dt, 1.0f / 60.0f)
                .set(PhysicsUniform::Warm, warm)
                .set(PhysicsUniform::Inertia, inertia)
                .set(PhysicsUniform::Stage, static_cast<float>(stage))
                .draw(stage == 0 ? physV_[1 - index_] : phys_[1 - index_]);
        }
        // Swapped after both stages. Swapping between them would give stage 1 a mix of old and new
        // state.
        index_ = 1 - index_;
    }
    // After a step this is the newest state: body velocity in r and g, skin displacement in b and
    // a, in uv units.
    Image phys() const { return phys_[index_].read(); }
    // Spring velocity in r and g; in b and a the field's soft mask and luma, kept for comparison
    // with the next frame's field.
    Image physV() const { return physV_[index_].read(); }

private:
    // Held by reference, so the pass has to outlive the run.
    Pass& pass_;
    int w_, h_;
    PassTexture phys_[2];
    PassTexture physV_[2];
    int index_ = 0;
};

// A soft disc in the mask field: g = soft mask, a = 0.6 g (the disc's luma). Centre in uv,
// radius and half edge width in texels.
std::vector<Rgba> discField(int w, int h, float cx, float cy, float radius, float edge) {
    // The mask falls smoothly from 1 at radius - edge to 0 at radius + edge. With radius 5 and
    // edge 2 it is 1 up to 3 texels from the centre, 0.5 at 5 and 0 from 7 on. The edge must be
    // greater than 0, as it is divided by.
    std::vector<Rgba> texels(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Measured from the texel's centre. On a width of 16, a centre of 0.5 lies at 8.0,
            // between texels 7 and 8.
            const float d = std::hypot(x + 0.5f - cx * w, y + 0.5f - cy * h);
            const float t = std::clamp((d - (radius - edge)) / (2.0f * edge), 0.0f, 1.0f);
            const float g = 1.0f - t * t * (3.0f - 2.0f * t);
            texels[static_cast<size_t>(y * w + x)] = {g, g, g, 0.6f * g};
        }
    return texels;
}

// The spring state a still field leaves behind: its signal in b and a, no spring velocity.
std::vector<Rgba> signalOf(const std::vector<Rgba>& field) {
    // Used as the previous state, this makes the stored signal equal to the new field. Nothing
    // appears to have changed between frames, so no flow arises.
    std::vector<Rgba> out(field.size());
    for (size_t i = 0; i < field.size(); ++i)
        out[i] = {0.0f, 0.0f, field[i].g, field[i].a};
    return out;
}

// Warm 0 has to clear whatever the state held. The field's mask and luma are stored all the same,
// because the next frame needs a previous signal; without it, the subject's mere presence would
// look like motion.
TEST_F(FieldPassGLTest, PhysicsWarmUpWritesZerosAndKeepsTheSignal) {
    const std::vector<Rgba> disc = discField(16, 16, 0.5f, 0.5f, 5.0f, 2.0f);
    PassTexture field(16, 16, GL_RGBA16F, disc);
    Pass physics("fields/physics.frag", kPhysicsUniforms);
    ASSERT_PASS(physics);
    // Starts from clearly non-zero values in each channel, so zeros in the result prove a reset
    // and not an untouched texture.
    PhysicsRun run(physics, 16, 16, std::vector<Rgba>(256, {0.5f, -0.3f, 0.02f, -0.01f}),
                   std::vector<Rgba>(256, {0.1f, 0.2f, 0.3f, 0.4f}));
    run.step(field, 0.0f, 1.0f);
    expectAll(run.phys(), {0.0f, 0.0f, 0.0f, 0.0f}, kTol);
    const Image v = run.physV();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const Rgba& f = disc[static_cast<size_t>(y * 16 + x)];
            expectNear(v.at(x, y), {0.0f, 0.0f, f.g, f.a}, kTol, x, y);
        }
}

// With no flow, the body velocity can only decay, and it does so more slowly inside the body than
// outside. A velocity of 0.5 inside becomes 0.5 * 0.97531 = 0.4877 after one frame.
TEST_F(FieldPassGLTest, PhysicsStillSubjectHasNoFlowAndVelocityDecays) {
    const int w = 24, h = 16;
    const Rgba moving{0.5f, -0.25f, 0.0f, 0.0f};
    const struct {
        const char* name;
        std::vector<Rgba> field;
        Rgba velocity; // body velocity before the frame, everywhere
        float keep;    // expected per-frame factor at 60 frames per second
    } rows[] = {
        {"still disc at rest stays at rest", discField(w, h, 0.5f, 0.5f, 5.0f, 2.0f), {}, 0.0f},
        {"inside the body velocity keeps exp(-1.5/60)",
         std::vector<Rgba>(w * h, Rgba{1.0f, 1.0f, 1.0f, 0.5f}), moving, 0.97531f},
        {"outside it keeps exp(-4/60)", std::vector<Rgba>(w * h, Rgba{}), moving, 0.93551f},
    };
    Pass physics("fields/physics.frag", kPhysicsUniforms);
    ASSERT_PASS(physics);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PassTexture field(w, h, GL_RGBA16F, row.field);
        PhysicsRun run(physics, w, h, std::vector<Rgba>(row.field.size(), row.velocity),
                       signalOf(row.field));
        run.step(field, 1.0f, 1.0f);
        const Image phys = run.phys();
        const Image physV = run.physV();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgba& p = phys.at(x, y);
                EXPECT_NEAR(p.r, row.velocity.r * row.keep, kTol) << x << ", " << y;
                EXPECT_NEAR(p.g, row.velocity.g * row.keep, kTol) << x << ", " << y;
                // The resting case gets a much tighter bound than kTol: even a tiny push each
                // frame would add up and make a still subject creep.
                if (row.velocity.r == 0.0f) {
                    expectNear(p, {}, 1e-6f, x, y);
                    EXPECT_NEAR(physV.at(x, y).r, 0.0f, 1e-6f) << x << ", " << y;
                    EXPECT_NEAR(physV.at(x, y).g, 0.0f, 1e-6f) << x << ", " << y;
                }
            }
    }
}

// One frame outside the body (keep = exp(-4/60)) with a uniform body velocity (v, -v) and no
// flow: vel = keep v, so acc = (keep - 1) v / dt per component, limited to 6 uv/s^2, and the
// spring starting at rest gets sv = -3 inertia acc dt and D = sv dt.
TEST_F(FieldPassGLTest, PhysicsSpringIsDrivenByTheLimitedAcceleration) {
    // For the limited row the drive is 3 * 6 / 60 = 0.3 and the displacement after one frame is
    // 0.3 / 60 = 0.005. Without the limit an acceleration of -15.5 would give more than twice
    // that.
    const struct {
        const char* name;
        float velocity, inertia, springVel;
    } rows[] = {
        {"acc -1.935 at inertia 1", 0.5f, 1.0f, 0.096740f},
        {"inertia 2 drives twice as hard", 0.5f, 2.0f, 0.19348f},
        {"acc -15.5 is limited to -6", 4.0f, 1.0f, 0.3f},
        {"inertia 0 does not drive", 4.0f, 0.0f, 0.0f},
    };
    const int w = 8, h = 8;
    PassTexture field(w, h, GL_RGBA16F, Rgba{});
    Pass physics("fields/physics.frag", kPhysicsUniforms);
    ASSERT_PASS(physics);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The x and y velocities are opposite, so a swapped component or a lost sign shows. The
        // previous signal is zero like the empty field, which rules out flow.
        PhysicsRun run(physics, w, h,
                       std::vector<Rgba>(w * h, {row.velocity, -row.velocity, 0.0f, 0.0f}));
        run.step(field, 1.0f, row.inertia);
        const float sv = row.springVel, d = row.springVel / 60.0f;
        // The spring velocity has the opposite sign to the acceleration: the skin resists the
        // change and keeps moving as the body slows down.
        expectAll(run.physV(), {sv, -sv, 0.0f, 0.0f}, kTol);
        // The body velocity itself is not limited: the row with 4 keeps 4 * 0.93551 = 3.742. The
        // limit applies to the acceleration that drives the spring.
        const float vel = row.velocity * 0.93551f;
        expectAll(run.phys(), {vel, -vel, d, -d}, kTol);
    }
}

// With Inertia 0 a displacement rings down undriven, even while the body velocity decays: a
// spring of 1.6 Hz and damping ratio 0.35 reaches its first opposite extreme after half a damped
// period (20 frames at 60 frames per second) at about 0.3 of the start (0.309 for the continuous
// spring, 0.298 for the semi-implicit step).
TEST_F(FieldPassGLTest, PhysicsDisplacementRingsDownAsTheSpring) {
    const int w = 16, h = 16;
    const std::vector<Rgba> body(w * h, Rgba{1.0f, 1.0f, 1.0f, 0.5f});
    PassTexture field(w, h, GL_RGBA16F, body);
    Pass physics("fields/physics.frag", kPhysicsUniforms);
    ASSERT_PASS(physics);
    // Starts displaced by 0.02 and -0.01 with the spring at rest. The body velocity of 0.5 is
    // there to show that its decay does not drive the spring at Inertia 0.
    PhysicsRun run(physics, w, h, std::vector<Rgba>(w * h, {0.5f, 0.0f, 0.02f, -0.01f}),
                   signalOf(body));
    int minFrame = -1;
    Rgba extreme{};
    // 40 frames are about one whole damped period, so the first swing to the opposite side, near
    // frame 20, falls well inside the loop.
    for (int frame = 1; frame <= 40; ++frame) {
        run.step(field, 1.0f, 0.0f);
        const Rgba d = run.phys().at(8, 8);
        // `extreme` starts at 0, so only displacement past the rest position is recorded. If the
        // spring never crossed over, minFrame would stay -1 and fail the range check.
        if (d.b < extreme.b) {
            extreme = d;
            minFrame = frame;
        }
    }
    EXPECT_GE(minFrame, 18);
    EXPECT_LE(minFrame, 21);
    // Relative to the start, so both components are held to the same ratio although they begin
    // with different sizes and signs: -0.30 means about -0.006 for b.
    EXPECT_NEAR(extreme.b / 0.02f, -0.30f, 0.03f);
    EXPECT_NEAR(extreme.a / -0.01f, -0.30f, 0.03f);
}

// A soft disc moves right at 1 uv/s for half a second, then stops. The body velocity follows
// the motion; the skin lags behind (displacement to the left) while the body moves, overshoots
// to the right after the stop, and the drive is strong enough to reach the 0.08 uv limit, which
// holds for every texel and frame.
TEST_F(FieldPassGLTest, PhysicsSubjectMovingThenStoppingLagsAndOvershoots) {
    // The disc travels from 0.25 to 0.75, that is from texel 24 to 72. With its soft edge it
    // reaches 19 texels from the centre, so it stays between 5 and 91 and does not touch the
    // border.
    const int w = 96, h = 64;
    const float speed = 1.0f; // uv per second: 1.6 texels per frame
    const int startFrame = 10, stopFrame = 40, lastFrame = 100;
    Pass physics("fields/physics.frag", kPhysicsUniforms);
    ASSERT_PASS(physics);
    PhysicsRun run(physics, w, h);
    float cx = 0.25f;
    float lagAtStop = 0.0f, maxLag = 0.0f, maxOvershoot = 0.0f, maxAbs = 0.0f;
    float maxSideways = 0.0f, bodyVel = 0.0f, bodyVelSideways = 0.0f;
    bool lagsWhileMoving = true;
    for (int frame = 0; frame < lastFrame; ++frame) {
        if (frame >= startFrame && frame < stopFrame) cx += speed / 60.0f;
        PassTexture field(w, h, GL_RGBA16F, discField(w, h, cx, 0.5f, 14.0f, 5.0f));
        // Each step fills one element of each pair, so two warm-up frames replace both of them.
        run.step(field, frame < 2 ? 0.0f : 1.0f, 1.0f); // two warm-up frames, as after creation
        const Image phys = run.phys();
        // The limit is checked on the whole image, as the largest displacement need not be at the
        // disc's centre.
        for (const Rgba& t : phys.texels)
            maxAbs = std::max({maxAbs, std::fabs(t.b), std::fabs(t.a)});
        // The probe moves with the disc: it samples the texel under the current centre, not a
        // fixed place in the picture.
        const Rgba& centre = phys.at(static_cast<int>(cx * w), h / 2);
        maxSideways = std::max(maxSideways, std::fabs(centre.a));
        // The first five moving frames are left out, giving the spring time to respond before the
        // lag is required to hold on each frame.
        if (frame >= startFrame + 5 && frame < stopFrame) {
            lagsWhileMoving = lagsWhileMoving && centre.b < 0.0f;
            maxLag = std::max(maxLag, -centre.b);
        }
        // The last frame in which the disc still moves, when the body velocity has had the longest
        // time to catch up.
        if (frame == stopFrame - 1) {
            lagAtStop = centre.b;
            bodyVel = centre.r;
            bodyVelSideways = centre.g;
        }
        if (frame >= stopFrame) maxOvershoot = std::max(maxOvershoot, centre.b);
    }
    EXPECT_NEAR(bodyVel, speed, 0.15f * speed);
    EXPECT_LT(std::fabs(bodyVelSideways), 0.05f * speed);
    EXPECT_TRUE(lagsWhileMoving) << "the skin lags opposite to the motion";
    EXPECT_GT(maxLag, 0.03f);
    EXPECT_LT(lagAtStop, 0.0f);
    EXPECT_GT(maxOvershoot, 0.05f) << "the skin overshoots in the direction of motion";
    // The disc is symmetric about the row through its centre, so motion along x should give almost
    // no displacement along y. The bound is relative to the lag found in the same run.
    EXPECT_LT(maxSideways, 0.1f * maxLag) << "motion along x barely moves the skin along y";
    // 0.08 is stored as 0.079956 or 0.080017 in a half float, depending on the rounding.
    EXPECT_GT(maxAbs, 0.0799f) << "the drive reaches the limit, so the limit is what holds";
    // Leaves just enough room for 0.080017, the larger of the two half-float values that 0.08 can
    // turn into.
    EXPECT_LE(maxAbs, 0.08002f);
}

// Reference for the pre-filter: the target's bilinear sampling with clamp to edge.
float sampleBilinear(const std::vector<float>& f, int w, int h, float u, float v) {
    // Subtracting 0.5 puts texel centres on whole numbers: with w = 40, u = 20.5 / 40 gives x = 20
    // and reads texel 20 alone.
    const float x = u * w - 0.5f, y = v * h - 0.5f;
    // Floor instead of a plain cast, which rounds towards zero: at u = 0, x is -0.5 and has to
    // give column -1, which the clamp below turns into column 0.
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    auto at = [&](int i, int j) {
        return f[static_cast<size_t>(std::clamp(j, 0, h - 1) * w + std::clamp(i, 0, w - 1))];
    };
    const float bottom = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const float top = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return bottom + (top - bottom) * fy;
}

// Single-texel spikes show every tap's position and weight; the one on the bottom row also shows
// that taps beyond the field repeat its border.
TEST_F(FieldPassGLTest, InertiaPreFilterIsTheNineTapWeightedMean) {
    const int w = 40, h = 24;
    const float aspYX = 1080.0f / 1920.0f;
    std::vector<float> dx(w * h, 0.0f), dy(w * h, 0.0f);
    // The two spikes sit in different channels, so their footprints cannot mix and a swap of x and
    // y would show.
    dx[12 * w + 20] = 1.0f;
    dy[0 * w + 8] = 1.0f;
    std::vector<Rgba> texels(w * h);
    // The body velocity in r and g is set to non-zero values that must not reach the output, which
    // holds the filtered displacement in r and g, 0 in b and 1 in a.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = {0.3f, -0.2f, dx[i], dy[i]};
    PassTexture phys(w, h, GL_RGBA16F, texels);
    PassTexture out(w, h, GL_RGBA16F);
    Pass pre("fields/inertia_pre.frag", kPreFilterUniforms);
    ASSERT_PASS(pre);
    pre.texture(PreFilterUniform::PhysTex, 0, phys).set(PreFilterUniform::AspYX, aspYX).draw(out);
    const Image image = out.read();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            float sx = 0.0f, sy = 0.0f;
            for (int k = 0; k < 9; ++k) {
                const float angle = 2.39996f * k;
                // The radius grows with the square root of k, which spreads the taps evenly over
                // the disc: k = 2 gives 0.02 and k = 8 the full 0.04. On this field that is less
                // than one texel, so the result rests on the bilinear blending.
                const float r = k == 0 ? 0.0f : 0.04f * std::sqrt(k / 8.0f);
                // The horizontal offset is scaled by 1080 / 1920, which makes the footprint round
                // on the picture although uv is stretched. The clamp keeps taps inside the field.
                const float tu = std::clamp(u + std::cos(angle) * r * aspYX, 0.0f, 1.0f);
                const float tv = std::clamp(v + std::sin(angle) * r, 0.0f, 1.0f);
                const float weight = k == 0 ? 2.0f : 1.0f;
                sx += weight * sampleBilinear(dx, w, h, tu, tv);
                sy += weight * sampleBilinear(dy, w, h, tu, tv);
            }
            // The centre tap counts twice and the other eight once, so the weights add up to 10.
            expectNear(image.at(x, y), {sx / 10.0f, sy / 10.0f, 0.0f, 1.0f}, kTol, x, y);
        }
}

} // namespace
} // namespace fx::test

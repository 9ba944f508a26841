// The physics field as the pipeline draws it now, one draw into both pairs with the flow read
// from the prepared differences and the ring of neighbours from the prepared neighbours, against
// the two-stage program with the full flow window and ring: over moving sequences every texel of
// both outputs stays within 1/255 of the two-stage values.
#include "fields/PhysicsField.h"
#include "gl/GlHandles.h"
#include "gl/ScreenQuad.h"
#include "gl/TargetSizes.h"
#include "tests/gl/FieldPassHarness.h"
#include "tests/gl/GlTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace fx::test {
namespace {

// About 0.0039, compared inclusively with the largest absolute difference in one channel.
constexpr float kWithin = 1.0f / 255.0f;

/// Velocity and spring-state pairs of one way of running the physics, as the pipeline keeps them.
struct PhysicsPairs {
    PhysicsPairs(int w, int h)
        : phys{PassTexture(w, h, GL_RGBA16F), PassTexture(w, h, GL_RGBA16F)},
          physV{PassTexture(w, h, GL_RGBA16F), PassTexture(w, h, GL_RGBA16F)} {}
    PassTexture phys[2];
    PassTexture physV[2];
    // The half that holds the latest finished frame. A frame reads half index, writes half 1 -
    // index and flips afterwards: at index 0 it reads phys[0], writes phys[1], then index becomes
    // 1.
    int index = 0;
};

class PhysicsOnePassGLTest : public ::testing::Test {
protected:
    // The three passes are members, so they are built before this runs and a GL error they raise
    // is reported here, ahead of the test body.
    void SetUp() override { ASSERT_NO_GL_ERROR(); }
    void TearDown() override { EXPECT_NO_GL_ERROR(); }

    Pass twoStage_{"fields/physics.frag", kPhysicsUniforms};
    Pass prep_{"fields/flow_prep.frag", kFlowPrepUniforms};
    // Same shader source as twoStage_; the define and the different uniform table select the form
    // that reads prepared textures.
    Pass onePass_{"fields/physics.frag", kPreparedPhysicsUniforms, "#define FX_FLOW_PREPARED 1\n"};
};

// Binds units 0 to 2 from the half at p.index, so it must run before that index is flipped. Stage,
// and the flow and neighbour textures of the one-draw form, are left to the caller.
void setCommon(Pass& pass, const PassTexture& field, const PhysicsPairs& p, int w, int h,
               float warm) {
    pass.texture(PhysicsUniform::FieldTex, 0, field)
        .texture(PhysicsUniform::PhysTex, 1, p.phys[p.index])
        .texture(PhysicsUniform::PhysVTex, 2, p.physV[p.index])
        .set(PhysicsUniform::FieldTexel, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h))
        .set(PhysicsUniform::Dt, 1.0f / 60.0f)
        .set(PhysicsUniform::Warm, warm)
        .set(PhysicsUniform::Inertia, 1.0f);
}

/// A mask field per frame: g soft mask, a luma.
using Sequence = std::function<std::vector<Rgba>(int frame, int w, int h)>;

// A soft disc of radius r texels centred at (cx, cy) in uv, with a luma pattern inside it so
// that texture carries motion too.
std::vector<Rgba> texturedDisc(int w, int h, float cx, float cy, float r, float shift) {
    std::vector<Rgba> texels(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Distance in texels from the texel's centre to the disc's centre. With cx 0.5 and w
            // 96 the centre is at 48, so x = 47 lies half a texel to its left.
            const float d = std::hypot(x + 0.5f - cx * w, y + 0.5f - cy * h);
            // The edge is a ramp eight texels wide around r. For r = 14, d = 10 gives 0, d = 14
            // gives 0.5 and d = 18 gives 1, which the next line turns into a smooth fall from 1 to
            // 0.
            const float t = std::clamp((d - (r - 4.0f)) / 8.0f, 0.0f, 1.0f);
            const float g = 1.0f - t * t * (3.0f - 2.0f * t);
            // Stays between 0.1 and 0.9. The shift slides this pattern along x while the disc's
            // outline stays put.
            const float luma = 0.5f + 0.4f * std::sin(0.7f * (x - shift)) * std::cos(0.5f * y);
            texels[static_cast<size_t>(y * w + x)] = {g, g, g, g * luma};
        }
    return texels;
}

// Runs both forms side by side on the same fields. Each feeds on its own previous output, so a
// small difference can build up over the 60 frames and still has to stay within the limit.
TEST_F(PhysicsOnePassGLTest, MatchesTheTwoStageProgramWithinOneStep) {
    ASSERT_TRUE(twoStage_.isValid()) << twoStage_.log();
    ASSERT_TRUE(prep_.isValid()) << prep_.log();
    ASSERT_TRUE(onePass_.isValid()) << onePass_.log();
    const int w = 96, h = 64;
    const struct {
        const char* name;
        Sequence field;
    } rows[] = {
        {"a disc moves right, then stops",
         [](int f, int fw, int fh) {
             // Still at 0.25 up to frame 10, then 1/60 of the width (1.6 texels of 96) per frame
             // until 0.75 at frame 40, then still again.
             const float cx = 0.25f + std::clamp(f - 10, 0, 30) / 60.0f;
             return texturedDisc(fw, fh, cx, 0.5f, 14.0f, 0.0f);
         }},
        {"a disc leaves the field across a corner",
         [](int f, int fw, int fh) {
             // Starts at frame 5 and reaches s = 0.66 at frame 59, where the centre (1.36, 1.26)
             // is far enough out that no part of the disc remains.
             const float s = std::max(f - 4, 0) * 0.012f;
             return texturedDisc(fw, fh, 0.7f + s, 0.6f + s, 18.0f, 0.0f);
         }},
        {"a textured full field slides and flickers",
         [](int f, int fw, int fh) {
             // A radius of 1000 texels covers the whole field, so the mask is 1 everywhere and
             // only the luma pattern moves, by 1.3 texels a frame.
             std::vector<Rgba> t = texturedDisc(fw, fh, 0.5f, 0.5f, 1000.0f, 1.3f * f);
             for (size_t i = 0; i < t.size(); i += 7)
                 t[i].a += (f % 2 ? 0.02f : -0.02f); // sensor noise on a few texels
             return t;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PhysicsPairs ref(w, h), fast(w, h);
        // The prepared textures are 100 by 68 here. The size must agree with the one given to the
        // prep_ draw below.
        PassTexture flow(w + 4, h + 4, GL_RGBA32F);
        PassTexture neighbours(w + 4, h + 4, GL_RGBA16F);
        const GlFramebuffer prepared = makeFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, prepared.name());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, flow.texture(),
                               0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                               neighbours.texture(), 0);
        // A new framebuffer object writes only to attachment 0 by default; without this list the
        // neighbours output would be dropped.
        const GLenum prepBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, prepBuffers);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
        // both[i] joins half i of the two fast pairs, so a single draw fills phys[i] and physV[i]
        // together.
        GlFramebuffer both[2] = {makeFramebuffer(), makeFramebuffer()};
        for (int i = 0; i < 2; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, both[i].name());
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   fast.phys[i].texture(), 0);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                                   fast.physV[i].texture(), 0);
            const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
            glDrawBuffers(2, buffers);
            ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        // Kept across frames, so both hold the extremes of the whole sequence so far.
        float worst = 0.0f, fastest = 0.0f;
        for (int frame = 0; frame < 60; ++frame) {
            const PassTexture field(w, h, GL_RGBA16F, row.field(frame, w, h));
            // Two frames with Warm at 0 are enough for each half of the pairs to be written once:
            // frame 0 fills half 1, frame 1 fills half 0.
            const float warm = frame < 2 ? 0.0f : 1.0f;
            for (int stage = 0; stage < 2; ++stage) {
                setCommon(twoStage_, field, ref, w, h, warm);
                // Stage 0 writes the spring state and stage 1 the velocity. Both read the old
                // half, because the index flips only after the second draw.
                twoStage_.set(PhysicsUniform::Stage, static_cast<float>(stage))
                    .draw(stage == 0 ? ref.physV[1 - ref.index] : ref.phys[1 - ref.index]);
            }
            ref.index = 1 - ref.index;

            // Must come before the one-draw pass, which samples flow and neighbours, and must read
            // the same half of the fast pairs as that pass does.
            prep_.texture(FlowPrepUniform::FieldTex, 0, field)
                .texture(FlowPrepUniform::PhysVTex, 1, fast.physV[fast.index])
                .texture(FlowPrepUniform::PhysTex, 2, fast.phys[fast.index])
                .draw(prepared.name(), w + 4, h + 4);
            setCommon(onePass_, field, fast, w, h, warm);
            onePass_.texture(PhysicsUniform::FlowTex, 3, flow)
                .texture(PhysicsUniform::NeighbourTex, 4, neighbours)
                .set(PhysicsUniform::Stage, 1.0f);
            onePass_.draw(both[1 - fast.index].name(), w, h);
            fast.index = 1 - fast.index;

            // Read after both flips, so these are the halves just written. Both rows list phys
            // first and physV second, so that index o compares like with like.
            const Image outs[2][2] = {
                {ref.phys[ref.index].read(), ref.physV[ref.index].read()},
                {fast.phys[fast.index].read(), fast.physV[fast.index].read()}};
            for (const Rgba& t : outs[0][0].texels)
                fastest = std::max({fastest, std::fabs(t.r), std::fabs(t.g)});
            for (int o = 0; o < 2; ++o)
                for (size_t i = 0; i < outs[0][o].texels.size(); ++i) {
                    const Rgba& a = outs[0][o].texels[i];
                    const Rgba& b = outs[1][o].texels[i];
                    const float d = std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g),
                                              std::fabs(a.b - b.b), std::fabs(a.a - b.a)});
                    worst = std::max(worst, d);
                }
            // Checked inside the loop so that a failure names the first frame that went over.
            ASSERT_LE(worst, kWithin) << "frame " << frame;
        }
        // Guards against an empty pass: two programs that both left the body at rest would agree
        // perfectly.
        EXPECT_GT(fastest, 0.3f) << "the sequence must move the body for the flow to matter";
        std::printf("  %s: largest difference %.3g\n", row.name, static_cast<double>(worst));
    }
}

// When the one-draw form's working targets cannot be made (here: pairs at the largest texture
// height, so the working targets, four texels taller, exceed it), the newest field stays the
// newest frame after frame instead of the pairs flipping between the last two frames.
TEST(PhysicsFieldGLTest, WorkingTargetFailureHoldsTheLastField) {
    if (std::getenv("FX_PHYSICS_TWO_STAGE") != nullptr) GTEST_SKIP() << "the two-stage form";
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ScreenQuad quad;
    ASSERT_TRUE(quad.create());
    PhysicsField physics;
    ASSERT_TRUE(physics.compile(false));
    // The height is exactly the limit, so the pairs can be made, while working targets of maxSize
    // + 4 cannot. A width of 4 keeps the textures small.
    ASSERT_TRUE(physics.createTargets(TargetSize{4, maxSize}, false));
    const PassTexture mask(4, maxSize, GL_RGBA16F, Rgba{1.0f, 1.0f, 1.0f, 0.5f});
    // The texture name before any run. If a failed run still flipped the pairs, frames 0 and 2
    // would report the other name.
    const GLuint newest = physics.field();
    for (int frame = 0; frame < 3; ++frame) {
        physics.run(quad, mask.texture(), 1.0f / 60.0f, 1.0f);
        EXPECT_EQ(physics.field(), newest) << "frame " << frame;
    }
    // Released before the error check so that errors from deleting the targets are counted too.
    physics.release();
    quad.release();
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace fx::test

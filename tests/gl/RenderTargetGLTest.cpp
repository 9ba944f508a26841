// Render targets, ping-pong pairs and the shared-target list against a real GL context.
#include "gl/RenderTarget.h"
#include "gl/SharedTargets.h"
#include "tests/gl/GlTestEnvironment.h"

#include <GL/glew.h>

#include <array>
#include <string>

namespace fx::test {
namespace {

/// The bindings a target may borrow, read back from GL.
struct Bindings {
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    std::array<GLint, 4> viewport{};
    GLint activeUnit = 0;
    // GL keeps this binding per texture unit and answers for the active one, so the value means
    // something only together with activeUnit.
    GLint texture = 0; ///< 2D texture on the active unit
    GLint unpackBuffer = 0;
    std::array<GLfloat, 4> clearColour{};

    static Bindings read() {
        Bindings b;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b.drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &b.readFramebuffer);
        glGetIntegerv(GL_VIEWPORT, b.viewport.data());
        glGetIntegerv(GL_ACTIVE_TEXTURE, &b.activeUnit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.texture);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &b.unpackBuffer);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, b.clearColour.data());
        return b;
    }
};

void expectSame(const Bindings& a, const Bindings& b) {
    EXPECT_EQ(a.drawFramebuffer, b.drawFramebuffer);
    EXPECT_EQ(a.readFramebuffer, b.readFramebuffer);
    EXPECT_EQ(a.viewport, b.viewport);
    EXPECT_EQ(a.activeUnit, b.activeUnit);
    EXPECT_EQ(a.texture, b.texture);
    EXPECT_EQ(a.unpackBuffer, b.unpackBuffer);
    // Exact float comparison works here because both sides are read back from the same GL state
    // rather than computed.
    EXPECT_EQ(a.clearColour, b.clearColour);
}

// Querying needs the texture bound, so the binding on the active unit is saved and put back;
// without that the helper itself would break the host bindings the tests compare.
GLint textureParameter(GLuint texture, GLenum name) {
    GLint saved = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    // The internal format belongs to a mip level, not to the texture as a whole, so it takes the
    // level query, here for level 0.
    if (name == GL_TEXTURE_INTERNAL_FORMAT)
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    else
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved));
    return value;
}

/// A host that leaves nothing at its default: separate draw and read framebuffers, an odd
/// viewport, a texture on unit 3 as the active unit, a clear colour, and a tiny pixel-unpack
/// buffer that a null upload would overrun.
class RenderTargetGLTest : public ::testing::Test {
protected:
    // Each value differs from GL's initial state, so code that resets to defaults instead of
    // restoring what it found is caught. The unit is selected before the texture is bound, which
    // puts hostTexture_ on unit 3.
    void SetUp() override {
        glGenFramebuffers(2, hostFramebuffers_);
        glGenTextures(1, &hostTexture_);
        glGenBuffers(1, &unpackBuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hostFramebuffers_[0]);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, hostFramebuffers_[1]);
        glViewport(3, 5, 17, 19);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, hostTexture_);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer_);
        // While an unpack buffer is bound, a null pixel pointer means offset 0 into that buffer. A
        // 40 x 24 RGBA8 upload would need 3840 bytes against the 4 here, so GL would raise an
        // error unless the target unbinds the buffer first.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, 4, nullptr, GL_STATIC_DRAW);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        ASSERT_NO_GL_ERROR();
        // Taken last, once the whole host state is in place, because expectHostBindings() compares
        // every later reading with this snapshot.
        host_ = Bindings::read();
    }

    // Returns to fixed plain values rather than saved ones. The texture is unbound before the
    // switch to unit 0, since the bind acts on the active unit, which a well-behaved test has left
    // at 3.
    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glViewport(0, 0, 1, 1);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glDeleteFramebuffers(2, hostFramebuffers_);
        glDeleteTextures(1, &hostTexture_);
        glDeleteBuffers(1, &unpackBuffer_);
        EXPECT_NO_GL_ERROR();
    }

    void expectHostBindings() { expectSame(Bindings::read(), host_); }

    GLuint hostFramebuffers_[2] = {0, 0};
    GLuint hostTexture_ = 0;
    GLuint unpackBuffer_ = 0;
    Bindings host_;
};

TEST_F(RenderTargetGLTest, CreateClearReleaseEachFormat) {
    struct Row {
        const char* name;
        GLenum format;
    } rows[] = {{"RGBA8", GL_RGBA8}, {"RGBA16F", GL_RGBA16F}, {"RGBA32F", GL_RGBA32F}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RenderTarget t;
        ASSERT_TRUE(t.create(40, 24, r.format));
        ASSERT_NO_GL_ERROR();
        expectHostBindings();
        EXPECT_TRUE(t.isPresent());
        EXPECT_EQ(t.width(), 40);
        EXPECT_EQ(t.height(), 24);
        EXPECT_EQ(t.internalFormat(), r.format);
        // Names are copied while the target is present: after release() the accessor gives 0, and
        // the old names are still needed to ask GL whether the objects are gone.
        const GLuint texture = t.textureName();
        const GLuint framebuffer = t.framebufferName();
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_INTERNAL_FORMAT),
                  static_cast<GLint>(r.format));
        // A filter without mipmaps matters for a single-level texture: GL's default minification
        // filter expects a mip chain and would leave the texture incomplete for sampling.
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

        // Outside the host's 17 x 19 viewport, so the clear must cover the whole target.
        t.clear(1.0f, 0.5f, 0.0f, 0.25f);
        ASSERT_NO_GL_ERROR();
        expectHostBindings();
        // Only the read binding is borrowed, and it goes back to the host's framebuffer straight
        // after the read so that the later binding checks still hold. Texel (39, 23) is the far
        // corner of the 40 x 24 target.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        GLfloat texel[4] = {};
        glReadPixels(39, 23, 1, 1, GL_RGBA, GL_FLOAT, texel);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, host_.readFramebuffer);
        // 8-bit quantisation is the worst case.
        EXPECT_NEAR(texel[0], 1.0f, 1.0f / 255);
        // In RGBA8, 0.5 becomes 127.5 steps and is stored as 127 or 128, about 0.002 off, which
        // fits within the allowed 1/255 (about 0.0039).
        EXPECT_NEAR(texel[1], 0.5f, 1.0f / 255);
        EXPECT_NEAR(texel[2], 0.0f, 1.0f / 255);
        EXPECT_NEAR(texel[3], 0.25f, 1.0f / 255);

        t.release();
        EXPECT_FALSE(t.isPresent());
        EXPECT_EQ(t.textureName(), 0u);
        EXPECT_EQ(t.width(), 0);
        EXPECT_EQ(t.height(), 0);
        EXPECT_FALSE(glIsTexture(texture));
        EXPECT_FALSE(glIsFramebuffer(framebuffer));
        t.release(); // absent: nothing to do
        EXPECT_NO_GL_ERROR();
        expectHostBindings();
    }
}

// A present target must be released before it is created again. The second request differs in
// width, height and format, so even a partly applied change would show in one of the checks.
TEST_F(RenderTargetGLTest, CreateOnPresentTargetFailsAndChangesNothing) {
    RenderTarget t;
    ASSERT_TRUE(t.create(16, 16, GL_RGBA8));
    const GLuint texture = t.textureName();
    const GLuint framebuffer = t.framebufferName();
    EXPECT_FALSE(t.create(32, 8, GL_RGBA16F));
    EXPECT_EQ(t.textureName(), texture);
    EXPECT_EQ(t.framebufferName(), framebuffer);
    EXPECT_EQ(t.width(), 16);
    EXPECT_EQ(t.height(), 16);
    EXPECT_EQ(t.internalFormat(), static_cast<GLenum>(GL_RGBA8));
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    t.release();
    EXPECT_NO_GL_ERROR();
    expectHostBindings();
}

// Requests GL would reject are answered before any GL call, so no error reaches the host.
TEST_F(RenderTargetGLTest, BadRequestFailsWithoutGlError) {
    GLint maxSize = 0;
    // The limit depends on the driver, so the oversized row is built from it at run time, one
    // texel past the maximum.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    struct Row {
        const char* name;
        int w, h;
        GLenum format;
    } rows[] = {
        {"zero width", 0, 16, GL_RGBA8},
        {"negative height", 16, -1, GL_RGBA8},
        {"wider than GL allows", maxSize + 1, 16, GL_RGBA16F},
        {"format we do not make", 16, 16, GL_RGB8},
    };
    // Every row gets a fresh target, so a failure comes from the request itself and not from the
    // target being present already.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RenderTarget t;
        EXPECT_FALSE(t.create(r.w, r.h, r.format));
        EXPECT_FALSE(t.isPresent());
        EXPECT_EQ(t.textureName(), 0u);
        EXPECT_EQ(t.width(), 0);
        EXPECT_NO_GL_ERROR();
        expectHostBindings();
    }
}

// The two sizes differ, 8 and 4, so the width shows whose texture survived. Assignment has to
// delete b's previous texture, because after the move no target holds that name any more.
TEST_F(RenderTargetGLTest, MoveLeavesTheSourceAbsentAndAssignmentFreesTheOld) {
    RenderTarget a;
    RenderTarget b;
    ASSERT_TRUE(a.create(8, 8, GL_RGBA8));
    ASSERT_TRUE(b.create(4, 4, GL_RGBA8));
    const GLuint aTexture = a.textureName();
    const GLuint bTexture = b.textureName();

    b = std::move(a);
    EXPECT_FALSE(a.isPresent());
    EXPECT_EQ(a.width(), 0);
    EXPECT_EQ(b.textureName(), aTexture);
    EXPECT_EQ(b.width(), 8);
    EXPECT_FALSE(glIsTexture(bTexture));

    RenderTarget c(std::move(b));
    EXPECT_FALSE(b.isPresent());
    EXPECT_EQ(c.textureName(), aTexture);
    // The one remaining texture went from a through b to c, so a single release ends it and the
    // two moved-from targets have nothing left to delete.
    c.release();
    EXPECT_NO_GL_ERROR();
}

// The index picks the target that read() returns, and write() returns the other. After one flip it
// is 1, so read() is targets[1] and write() is targets[0].
TEST_F(RenderTargetGLTest, PingPongRecreateKeepsTheIndex) {
    PingPong pair;
    ASSERT_TRUE(pair.recreate(8, 8, GL_RGBA16F));
    pair.flip();
    const GLuint newest = pair.read().textureName();
    EXPECT_EQ(newest, pair.targets[1].textureName());
    EXPECT_EQ(pair.write().textureName(), pair.targets[0].textureName());

    // Unlike create(), recreate() accepts a pair that is already present and replaces both
    // targets, while the index stays at 1.
    ASSERT_TRUE(pair.recreate(16, 4, GL_RGBA16F));
    EXPECT_EQ(pair.index, 1);
    EXPECT_TRUE(pair.isPresent());
    EXPECT_EQ(pair.read().width(), 16);

    // A failed recreate does not fall back to the old 16 x 4 targets: both end up absent, and only
    // the index survives.
    EXPECT_FALSE(pair.recreate(0, 4, GL_RGBA16F));
    EXPECT_FALSE(pair.targets[0].isPresent());
    EXPECT_FALSE(pair.targets[1].isPresent());
    EXPECT_EQ(pair.index, 1);
    EXPECT_NO_GL_ERROR();
    expectHostBindings();
}

using SharedTargetsGLTest = RenderTargetGLTest;

// A slot is a caller's pointer that starts null; acquiring fills it and releasing sets it back to
// null. Counts are compared with the starting value, so entries already in the list do not disturb
// the test.
TEST_F(SharedTargetsGLTest, SameSizeSharesOneEntryUntilTheLastRelease) {
    const std::size_t before = sharedTargetCount();
    SharedTarget* a = nullptr;
    SharedTarget* b = nullptr;
    ASSERT_TRUE(acquireShared(a, 64, 32));
    ASSERT_TRUE(acquireShared(b, 64, 32));
    ASSERT_NO_GL_ERROR();
    expectHostBindings();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->useCount, 2);
    EXPECT_EQ(sharedTargetCount(), before + 1);
    EXPECT_EQ(a->target.width(), 64);
    EXPECT_EQ(a->target.internalFormat(), static_cast<GLenum>(GL_RGBA8));

    // Asking again at the held size keeps the entry without counting another use.
    ASSERT_TRUE(acquireShared(a, 64, 32));
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->useCount, 2);

    // Saved now because the last release empties b and removes the entry, leaving no way to reach
    // the name through it.
    const GLuint texture = b->target.textureName();
    releaseShared(a);
    EXPECT_EQ(a, nullptr);
    // The entry can still be read through b, since one use remains after a has let go.
    EXPECT_EQ(b->useCount, 1);
    EXPECT_EQ(sharedTargetCount(), before + 1);
    EXPECT_TRUE(glIsTexture(texture));

    releaseShared(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(sharedTargetCount(), before);
    EXPECT_FALSE(glIsTexture(texture));
    releaseShared(b); // empty slot: nothing to do
    EXPECT_NO_GL_ERROR();
    expectHostBindings();
}

// The two sizes differ in width alone, which is enough to give separate entries. The count goes
// from two extra entries to one when a moves over, and back to the start after both releases.
TEST_F(SharedTargetsGLTest, NewSizeMovesTheSlotToAnotherEntry) {
    const std::size_t before = sharedTargetCount();
    SharedTarget* a = nullptr;
    SharedTarget* b = nullptr;
    ASSERT_TRUE(acquireShared(a, 64, 32));
    ASSERT_TRUE(acquireShared(b, 32, 32));
    EXPECT_NE(a, b);
    EXPECT_EQ(sharedTargetCount(), before + 2);

    // a's old entry loses its only use and goes; a joins b's.
    ASSERT_TRUE(acquireShared(a, 32, 32));
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->useCount, 2);
    EXPECT_EQ(sharedTargetCount(), before + 1);

    releaseShared(a);
    releaseShared(b);
    EXPECT_EQ(sharedTargetCount(), before);
    EXPECT_NO_GL_ERROR();
}

// The slot gives up its 16 x 16 entry even though the new request fails, so a caller must be ready
// for a null slot after a false result and cannot keep drawing into the old target.
TEST_F(SharedTargetsGLTest, FailedCreationLeavesTheSlotEmptyAndTheListUnchanged) {
    const std::size_t before = sharedTargetCount();
    SharedTarget* a = nullptr;
    ASSERT_TRUE(acquireShared(a, 16, 16));
    EXPECT_FALSE(acquireShared(a, 0, 16));
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(sharedTargetCount(), before);
    EXPECT_NO_GL_ERROR();
    expectHostBindings();
}

// Two instances in different contexts never draw into each other's target.
TEST(SharedTargetsContextGLTest, ContextsDoNotShareEntries) {
    headless::EglContext other;
    std::string error;
    if (!other.create(&error)) GTEST_SKIP() << "no second GL context: " << error;
    // The first entry has to belong to the common test context, so that context is made current
    // explicitly after the second one has been created.
    ASSERT_TRUE(glContext().makeCurrent());

    const std::size_t before = sharedTargetCount();
    SharedTarget* first = nullptr;
    ASSERT_TRUE(acquireShared(first, 64, 32));

    ASSERT_TRUE(other.makeCurrent());
    SharedTarget* second = nullptr;
    ASSERT_TRUE(acquireShared(second, 64, 32));
    EXPECT_NE(first, second);
    EXPECT_EQ(first->useCount, 1);
    EXPECT_EQ(second->useCount, 1);
    // Size is equal, yet two entries exist: the list is shared by all contexts, and an entry is
    // matched by its context as well as its size.
    EXPECT_EQ(sharedTargetCount(), before + 2);
    // Released while its own context is still current, as first is further down after switching
    // back; the next test shows what happens otherwise.
    releaseShared(second);
    EXPECT_NO_GL_ERROR();

    ASSERT_TRUE(glContext().makeCurrent());
    EXPECT_EQ(first->useCount, 1);
    releaseShared(first);
    EXPECT_EQ(sharedTargetCount(), before);
    EXPECT_NO_GL_ERROR();
}

// An entry released while another context is current leaves the list, but its names are not
// deleted there: in that context they may belong to something else.
TEST(SharedTargetsContextGLTest, ReleaseUnderAnotherContextSparesItsObjects) {
    headless::EglContext bystander;
    headless::EglContext owner;
    std::string error;
    if (!bystander.create(&error) || !owner.create(&error))
        GTEST_SKIP() << "no further GL contexts: " << error;

    ASSERT_TRUE(bystander.makeCurrent());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glGenTextures only reserves a name; the first bind creates the object. Without it
    // glIsTexture would answer false below even if nothing had been deleted.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);

    ASSERT_TRUE(owner.makeCurrent());
    const std::size_t before = sharedTargetCount();
    SharedTarget* slot = nullptr;
    ASSERT_TRUE(acquireShared(slot, 16, 16));
    // The test can tell something only if both contexts use the same number for their texture;
    // otherwise a wrong delete would miss the bystander's. The skip path releases under the owner,
    // then restores the common context.
    if (slot->target.textureName() != texture) {
        releaseShared(slot);
        ASSERT_TRUE(glContext().makeCurrent());
        GTEST_SKIP() << "fresh contexts do not hand out the same first texture name here";
    }

    ASSERT_TRUE(bystander.makeCurrent());
    releaseShared(slot);
    EXPECT_EQ(sharedTargetCount(), before);
    // Had the release deleted by name here, it would have hit the bystander's texture of the same
    // number, and this would be false.
    EXPECT_TRUE(glIsTexture(texture));
    EXPECT_NO_GL_ERROR();
    // Makes the common context current again before the two local ones go out of scope, so later
    // tests do not start without it.
    ASSERT_TRUE(glContext().makeCurrent());
}

} // namespace
} // namespace fx::test

// The headless host on its own, without the plugin: context, input and output images, the state
// snapshot, loading failures, and the records it hands to plugMain (through a stand-in).
#include "tests/gl/GlTestEnvironment.h"

#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/headless/PluginLibrary.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace fx::test {
namespace {

using headless::GlStateSnapshot;
using headless::HeadlessHost;
using headless::InputTexture;
using headless::OutputTarget;
using headless::PluginLibrary;
using headless::TargetFormat;

TEST(HeadlessHostGLTest, ContextIsOpenGL41CoreOrLater) {
    // The queries below need a current context, so the case stops here without one. GlContextCheck
    // has already made the shared context current by the time this body runs.
    ASSERT_TRUE(glContext().isCurrent());
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // The minor number counts only when major is 4: 4.1 and 5.0 pass, while 3.3 fails even though
    // its minor is above 1.
    EXPECT_TRUE(major > 4 || (major == 4 && minor >= 1)) << version;
    EXPECT_EQ(profile & GL_CONTEXT_CORE_PROFILE_BIT, GL_CONTEXT_CORE_PROFILE_BIT) << version;
    EXPECT_EQ(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, 0) << version;
    EXPECT_NO_GL_ERROR();
}

// Tests of per-context sharing rely on this: a second context sees none of the first one's
// objects, and releasing it leaves the first one (on the same display) working.
TEST(HeadlessHostGLTest, SecondContextIsDistinctAndReleasingItSparesTheFirst) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glGenTextures only reserves a name; the texture object comes into being at its first bind.
    // Without this bind glIsTexture would answer false in both contexts and the case would prove
    // nothing about sharing.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    {
        // From create() to the closing brace, GL calls go to this second context. If an assertion
        // returns early in here, the shared context is left not current, and GlContextCheck puts
        // it back before the next case.
        headless::EglContext other;
        std::string error;
        ASSERT_TRUE(other.create(&error)) << error;
        EXPECT_TRUE(other.isCurrent());
        EXPECT_NE(other.eglContext(), glContext().eglContext());
        // The same number is looked up in the second context. It is unknown there, so the two
        // contexts do not share texture objects.
        EXPECT_FALSE(glIsTexture(texture));
    }
    EXPECT_FALSE(glContext().isCurrent()) << "releasing the current context leaves none current";
    // Must come before the last texture calls: they need a current context, and the name means
    // something only in the one that made it.
    ASSERT_TRUE(glContext().makeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
    EXPECT_NO_GL_ERROR();
}

// Reads level 0 of a 2D texture through a temporary framebuffer and returns tightly packed RGBA
// bytes, bottom row first. It leaves the read framebuffer at 0 and the pack alignment at 4 instead
// of restoring earlier values, so callers compare GL state before calling it.
std::vector<std::uint8_t> readTexture(GLuint texture, GLsizei width, GLsizei height) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // The filler is not zero, so a read that fails and writes nothing cannot pass for the zero
    // padding the caller looks for.
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4, 0xAB);
    // With alignment 8 an odd width would be padded, for example 5 pixels from 20 to 24 bytes a
    // row, and the read would run past the end of the vector. The 4 set afterwards is the GL
    // default.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

TEST(HeadlessHostGLTest, InputTextureHoldsImageInLowerLeftAndZeroElsewhere) {
    struct Row {
        const char* name;
        // A hardware size of 0 stands for the image's own size, as the first row uses it.
        FFUInt32 width, height, hardwareWidth, hardwareHeight;
    };
    // Image rows narrower than texture rows: a row pitch taken from the wrong width shows.
    const Row rows[] = {
        {"hardware size = image size", 5, 3, 0, 0},
        {"wider and taller", 3, 3, 8, 4},
        {"taller only", 5, 2, 5, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> image(std::size_t(row.width) * row.height * 4);
        // The largest image here has 5 * 3 * 4 = 60 bytes, so the values run from 1 to at most 60:
        // no two are alike and none is 0. A shifted, swapped or missing texel therefore differs
        // from both its neighbours and the padding.
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i + 1);

        // Taken before create() and compared right after it, so that the upload alone is judged
        // and not the framebuffer binding done later by readTexture.
        const GlStateSnapshot before = GlStateSnapshot::capture();
        InputTexture input;
        std::string error;
        ASSERT_TRUE(input.create(image.data(), row.width, row.height, row.hardwareWidth,
                                 row.hardwareHeight, &error))
            << error;
        EXPECT_GL_STATE_UNCHANGED(before);

        const FFGLTextureStruct record = input.record();
        const FFUInt32 hwW = row.hardwareWidth != 0 ? row.hardwareWidth : row.width;
        const FFUInt32 hwH = row.hardwareHeight != 0 ? row.hardwareHeight : row.height;
        EXPECT_EQ(record.Width, row.width);
        EXPECT_EQ(record.Height, row.height);
        EXPECT_EQ(record.HardwareWidth, hwW);
        EXPECT_EQ(record.HardwareHeight, hwH);
        EXPECT_EQ(record.Handle, input.name());

        const std::vector<std::uint8_t> texels =
            readTexture(input.name(), static_cast<GLsizei>(hwW), static_cast<GLsizei>(hwH));
        for (FFUInt32 y = 0; y < hwH; ++y) {
            for (FFUInt32 x = 0; x < hwW; ++x) {
                // Image row 0 lies at texture row 0, the bottom one in GL, so the image fills the
                // lower left corner and the rest is padding on the right and above.
                const bool inImage = x < row.width && y < row.height;
                for (FFUInt32 c = 0; c < 4; ++c) {
                    // The two arrays have different row pitches. For the 3x3 image in an 8x4
                    // texture, texel (2, 1) comes from image byte (1 * 3 + 2) * 4 = 20, which
                    // holds 21, and is found at texel byte (1 * 8 + 2) * 4 = 40. Texel (3, 1) is
                    // already outside the image and must be 0.
                    const std::uint8_t expected =
                        inImage ? image[(std::size_t(y) * row.width + x) * 4 + c] : 0;
                    ASSERT_EQ(texels[(std::size_t(y) * hwW + x) * 4 + c], expected)
                        << "texel (" << x << ", " << y << ") channel " << c;
                }
            }
        }
        EXPECT_NO_GL_ERROR();
    }
}

TEST(HeadlessHostGLTest, InputTextureRejectsSizesItCannotHold) {
    const std::vector<std::uint8_t> image(4 * 4 * 4, 0);
    InputTexture input;
    std::string error;
    // A hardware width of 2 cannot hold 4 columns. The two calls after it fail for a null image
    // and for a width of 0, and their messages are not checked.
    EXPECT_FALSE(input.create(image.data(), 4, 4, 2, 4, &error));
    EXPECT_NE(error.find("smaller than the image"), std::string::npos) << error;
    EXPECT_FALSE(input.create(nullptr, 4, 4, 0, 0, &error));
    EXPECT_FALSE(input.create(image.data(), 0, 4, 0, 0, &error));
    // One object takes all three refusals, and none of them may leave a texture name behind.
    EXPECT_EQ(input.name(), 0u);
    EXPECT_NO_GL_ERROR();
}

TEST(HeadlessHostGLTest, OutputTargetReadsBackWhatWasWritten) {
    struct Row {
        const char* name;
        TargetFormat format;
        float clear[4];
        // In the float row 2.5 clamps to 1 and gives 255, -0.5 clamps to 0, and 0.25 * 255 = 63.75
        // rounds to 64. Reading bytes from a float target thus loses the range that the float read
        // keeps.
        std::uint8_t bytes[4];
        float floats[4];
    };
    // Bytes are the GL conversion round(v * 255) of the clamped value; floats are exact in a
    // float target and a multiple of 1/255 in an 8-bit one.
    const Row rows[] = {
        {"RGBA8",
         TargetFormat::Rgba8,
         {0.2f, 0.4f, 0.6f, 0.8f},
         {51, 102, 153, 204},
         {0.2f, 0.4f, 0.6f, 0.8f}},
        {"RGBA32F keeps values outside 0..1",
         TargetFormat::Rgba32F,
         {2.5f, -0.5f, 0.25f, 1.0f},
         {255, 0, 64, 255},
         {2.5f, -0.5f, 0.25f, 1.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OutputTarget target;
        std::string error;
        ASSERT_TRUE(target.create(7, 3, row.format, &error)) << error;
        for (std::uint8_t value : target.readRgba8())
            ASSERT_EQ(value, 0) << "starts cleared";

        // The comparison spans the clear and both reads. The snapshot includes the clear colour
        // and the framebuffer bindings, so the target has to put back whatever it changes of
        // these.
        const GlStateSnapshot before = GlStateSnapshot::capture();
        target.clear(row.clear[0], row.clear[1], row.clear[2], row.clear[3]);
        const std::vector<std::uint8_t> bytes = target.readRgba8();
        const std::vector<float> floats = target.readRgbaFloat();
        EXPECT_GL_STATE_UNCHANGED(before);

        // Seven pixels by three rows by four channels is 84 values, with no padding between rows.
        ASSERT_EQ(bytes.size(), 7u * 3u * 4u);
        ASSERT_EQ(floats.size(), bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i], row.bytes[i % 4]) << "value " << i;
            // The index modulo 4 picks the channel. Half a step of 1/255, about 0.002, is the
            // furthest a value can lie from its nearest 8-bit neighbour.
            ASSERT_NEAR(floats[i], row.floats[i % 4], 0.5f / 255.0f) << "value " << i;
        }
        EXPECT_NO_GL_ERROR();
    }
}

TEST(HeadlessHostGLTest, SnapshotNamesEachChangedField) {
    // Holds a texture, a framebuffer and a vertex array, in that order; the table's lambdas refer
    // to them by index.
    GLuint names[3] = {};
    glGenTextures(1, &names[0]);
    glGenFramebuffers(1, &names[1]);
    glGenVertexArrays(1, &names[2]);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);

    struct Row {
        const char* field;
        // A change must touch exactly one snapshot field, and its undo must bring back the value
        // from before, because the loop checks both.
        std::function<void()> change;
        std::function<void()> undo;
    };
    const Row rows[] = {
        {"viewport", [] { glViewport(1, 2, 30, 40); }, [] { glViewport(0, 0, 1, 1); }},
        {"draw framebuffer", [&] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, names[1]); },
         [] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0); }},
        {"read framebuffer", [&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, names[1]); },
         [] { glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); }},
        {"active texture", [] { glActiveTexture(GL_TEXTURE3); },
         [] { glActiveTexture(GL_TEXTURE0); }},
        {"2D texture on unit 15",
         [&] {
             glActiveTexture(GL_TEXTURE15);
             glBindTexture(GL_TEXTURE_2D, names[0]);
             // Back to unit 0, or the active texture would differ as well and the description
             // would have a second line.
             glActiveTexture(GL_TEXTURE0);
         },
         [] {
             glActiveTexture(GL_TEXTURE15);
             glBindTexture(GL_TEXTURE_2D, 0);
             glActiveTexture(GL_TEXTURE0);
         }},
        {"vertex array", [&] { glBindVertexArray(names[2]); }, [] { glBindVertexArray(0); }},
        {"array buffer", [&] { glBindBuffer(GL_ARRAY_BUFFER, buffer); },
         [] { glBindBuffer(GL_ARRAY_BUFFER, 0); }},
        {"blend", [] { glEnable(GL_BLEND); }, [] { glDisable(GL_BLEND); }},
        {"depth test", [] { glEnable(GL_DEPTH_TEST); }, [] { glDisable(GL_DEPTH_TEST); }},
        {"scissor test", [] { glEnable(GL_SCISSOR_TEST); }, [] { glDisable(GL_SCISSOR_TEST); }},
        {"stencil test", [] { glEnable(GL_STENCIL_TEST); }, [] { glDisable(GL_STENCIL_TEST); }},
        {"cull face", [] { glEnable(GL_CULL_FACE); }, [] { glDisable(GL_CULL_FACE); }},
        {"clear colour", [] { glClearColor(0.5f, 0.0f, 0.0f, 1.0f); },
         [] { glClearColor(0.0f, 0.0f, 0.0f, 0.0f); }},
    };
    // The viewport row undoes to this same rectangle, so it has to be set before the first
    // snapshot. The other rows undo to GL defaults and count on the context being in that state at
    // the start.
    glViewport(0, 0, 1, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        const GlStateSnapshot before = GlStateSnapshot::capture();
        EXPECT_TRUE(before == GlStateSnapshot::capture()) << "capturing changes nothing";
        row.change();
        const GlStateSnapshot after = GlStateSnapshot::capture();
        EXPECT_FALSE(before == after);
        const std::string difference = before.describeDifference(after);
        // A result of 0 from rfind with start 0 means the text begins with the field's name. This
        // also catches an empty description, which the next check would let through: find gives
        // npos, and size() - 1 wraps round to the same value.
        EXPECT_EQ(difference.rfind(row.field, 0), 0u) << difference;
        // The first line break is also the last character, so there is exactly one line.
        EXPECT_EQ(difference.find('\n'), difference.size() - 1) << "only one field: " << difference;
        row.undo();
        EXPECT_GL_STATE_UNCHANGED(before);
    }
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &names[2]);
    glDeleteFramebuffers(1, &names[1]);
    glDeleteTextures(1, &names[0]);
    EXPECT_NO_GL_ERROR();
}

TEST(HeadlessHostGLTest, LoadingFailsWithAClearMessage) {
    struct Row {
        const char* name;
        std::string path;
        const char* expected; ///< part of the message
    };
    const Row rows[] = {
        {"missing file", "/nonexistent/folder/NoSuchPlugin.so", "No such file"},
        {"shared library without plugMain", "libm.so.6", "not an FFGL plugin"},
        {"not a library at all", std::string(sourceDir()) + "/CMakeLists.txt", "ELF"},
    };
    // The rows fail at different stages: no file to open, a real library that lacks the entry
    // point, and a file that is no library. The message must name the path as well as the reason.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PluginLibrary library;
        std::string error;
        EXPECT_FALSE(library.load(row.path, &error));
        EXPECT_FALSE(library.isLoaded());
        EXPECT_NE(error.find(row.path), std::string::npos) << error;
        EXPECT_NE(error.find(row.expected), std::string::npos) << error;
        EXPECT_EQ(library.callUInt(ffgl::GetInfo, 0, nullptr).UIntValue, ffgl::kFail)
            << "calls into nothing fail rather than crash";
    }
}

// A stand-in plugMain that keeps copies of what the host handed it, to check the host's side of
// the records without the plugin.
struct SeenCall {
    FFUInt32 code = 0;
    FFInstanceID instance = nullptr;
    // All bytes of the input union, whichever member was set, so a test can check the unused upper
    // half too.
    FFUInt64 rawInput = 0;
    SetParameterStruct parameter{};
    // Copies of the records instead of the host's pointers, so that they can be compared after the
    // call has returned.
    std::vector<FFGLTextureStruct> textures;
    FFUInt32 hostFramebuffer = 0;
    GlStateSnapshot state;
};
// Global because plugMain is a plain function with no room for a context pointer. It holds the
// latest call only, so a test has to look at it before it makes the next one.
SeenCall seen;
// Returned for whatever code is asked. It outlives a test, which is why the fixture resets it.
FFMixed standInAnswer;

FFMixed FX_FFGL_CALL standInPlugMain(FFUInt32 code, FFMixed input, FFInstanceID instance) {
    // Starting afresh keeps leftovers of an earlier call from passing for this one's data, such as
    // textures when the next frame has no inputs.
    seen = SeenCall{};
    seen.code = code;
    seen.instance = instance;
    std::memcpy(&seen.rawInput, &input, sizeof input);
    if (code == ffgl::SetParameter)
        seen.parameter = *static_cast<SetParameterStruct*>(input.PointerValue);
    if (code == ffgl::ProcessOpenGL) {
        const auto* process = static_cast<const ProcessOpenGLStruct*>(input.PointerValue);
        for (FFUInt32 i = 0; i < process->numInputTextures; ++i)
            seen.textures.push_back(*process->inputTextures[i]);
        seen.hostFramebuffer = process->HostFBO;
        // Captured during the call, since this is the state a plugin would draw with; after the
        // return the host may have changed it.
        seen.state = GlStateSnapshot::capture();
    }
    if (code == ffgl::GetParameterDisplayName) {
        // Fill every byte offered, without a terminator, as the interface allows.
        auto* query = static_cast<GetStringStruct*>(input.PointerValue);
        std::memset(query->stringBuffer.address, 'x', query->stringBuffer.maxToWrite);
    }
    return standInAnswer;
}

class HeadlessHostRecordsGLTest : public ::testing::Test {
protected:
    // Clears the whole union, which the host reads as ffgl::kSuccess. Without this the failure set
    // by one test would carry over into the next.
    void SetUp() override { standInAnswer.PointerValue = nullptr; }

    // Declared before host_, which is built from it; members are constructed in the order of
    // declaration.
    PluginLibrary library_ = PluginLibrary::fromEntryPoints(standInPlugMain, nullptr);
    HeadlessHost host_{library_};
    FFInstanceID instance_ = reinterpret_cast<FFInstanceID>(std::uintptr_t(0x1234));
};

TEST_F(HeadlessHostRecordsGLTest, ProcessBindsTheTargetAndPassesEveryRecordInOrder) {
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(target.create(6, 5, TargetFormat::Rgba8, &error)) << error;
    const std::vector<FFGLTextureStruct> inputs = {{4, 3, 8, 4, 11}, {2, 2, 2, 2, 12}};

    EXPECT_EQ(host_.process(instance_, inputs, target), ffgl::kSuccess);
    EXPECT_EQ(seen.code, FFUInt32(ffgl::ProcessOpenGL));
    EXPECT_EQ(seen.instance, instance_);
    EXPECT_EQ(seen.hostFramebuffer, target.framebuffer());
    EXPECT_EQ(seen.state.drawFramebuffer, target.framebuffer());
    EXPECT_EQ(seen.state.readFramebuffer, target.framebuffer());
    EXPECT_EQ(seen.state.viewport, (std::array<int, 4>{0, 0, 6, 5}));
    ASSERT_EQ(seen.textures.size(), 2u);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(std::memcmp(&seen.textures[i], &inputs[i], sizeof inputs[i]), 0)
            << "record " << i;
    }

    EXPECT_EQ(host_.processFrame(instance_, {}, 0), ffgl::kSuccess);
    EXPECT_TRUE(seen.textures.empty());
    // GL state carries over between cases in the shared context, and others, such as the snapshot
    // case, start from framebuffer 0.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(HeadlessHostRecordsGLTest, ValuesTravelInTheLowerHalfWithTheUpperHalfZero) {
    host_.setParameter(instance_, 7, 0.75f);
    EXPECT_EQ(seen.parameter.ParameterNumber, 7u);
    FFUInt64 raw = 0;
    std::memcpy(&raw, &seen.parameter.NewParameterValue, sizeof raw);
    // 0.75 is 1.5 * 2^-1, so the exponent field is 126 and the top mantissa bit is set:
    // 0x3F400000. Comparing all 64 bits would show stray bytes in the upper half, which a look at
    // the float member would miss.
    EXPECT_EQ(raw, FFUInt64(0x3F400000u)) << "0.75f as bits, nothing above them";

    host_.getParameter(instance_, 9);
    EXPECT_EQ(seen.code, FFUInt32(ffgl::GetParameter));
    EXPECT_EQ(seen.rawInput, FFUInt64(9));
}

TEST_F(HeadlessHostRecordsGLTest, FailureAnswersDecodeAsNothing) {
    standInAnswer.PointerValue = nullptr;
    // Read as a pointer, kFail in the lower half is not null. The host therefore has to compare
    // the integer with kFail before it uses the pointer, or it would hand out a bad address.
    standInAnswer.UIntValue = ffgl::kFail;
    EXPECT_EQ(host_.instantiate(16, 16), nullptr);
    EXPECT_EQ(host_.pluginInfo(), nullptr);
    EXPECT_EQ(host_.parameterName(0), std::nullopt);
    EXPECT_EQ(host_.parameterRange(0), std::nullopt);
    EXPECT_EQ(host_.parameterDisplayName(instance_, 0), std::nullopt);
    // A float answer has no null to stand for failure, so the host gives NaN.
    EXPECT_TRUE(std::isnan(host_.getParameter(instance_, 0)));
    EXPECT_FALSE(host_.findParameter("Motion_Sens").has_value());
    EXPECT_TRUE(host_.parameters(instance_).empty());
}

TEST_F(HeadlessHostRecordsGLTest, DisplayNameStaysTerminatedWhenThePluginFillsTheBuffer) {
    const std::optional<std::string> name = host_.parameterDisplayName(instance_, 0);
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    EXPECT_EQ(name->find_first_not_of('x'), std::string::npos);
}

// A host maker sees at once when the state a plugin relies on is not the default: one line per
// change, before the calls that draw, naming what is on.
TEST_F(HeadlessHostRecordsGLTest, ReportsANonDefaultDrawStateBeforeDrawingCalls) {
    std::vector<std::string> lines;
    host_.setStateReport([&](const std::string& line) { lines.push_back(line); });
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(target.create(4, 4, TargetFormat::Rgba8, &error)) << error;

    struct Row {
        const char* name;
        std::function<void()> set, reset;
        const char* expected;
    };
    const Row rows[] = {
        {"additive blending",
         [] {
             glEnable(GL_BLEND);
             glBlendFunc(GL_ONE, GL_ONE);
         },
         [] {
             glDisable(GL_BLEND);
             // Disabling blending does not reset the blend function, so the default factors are
             // put back separately.
             glBlendFunc(GL_ONE, GL_ZERO);
         },
         "blending is on (source GL_ONE, destination GL_ONE)"},
        {"culling", [] { glEnable(GL_CULL_FACE); }, [] { glDisable(GL_CULL_FACE); },
         "face culling is on"},
        {"depth test", [] { glEnable(GL_DEPTH_TEST); }, [] { glDisable(GL_DEPTH_TEST); },
         "the depth test is on"},
        {"stencil test", [] { glEnable(GL_STENCIL_TEST); }, [] { glDisable(GL_STENCIL_TEST); },
         "the stencil test is on"},
        {"scissor test", [] { glEnable(GL_SCISSOR_TEST); }, [] { glDisable(GL_SCISSOR_TEST); },
         "the scissor test is on"},
        {"colour mask", [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); },
         [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); },
         "the colour write mask is \"rgb\", not \"rgba\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lines.clear();
        row.set();
        // The first drawing call in the changed state gives the one report. The processFrame call
        // after it sees the same state and stays silent.
        EXPECT_EQ(host_.process(instance_, std::vector<FFGLTextureStruct>{}, target),
                  ffgl::kSuccess)
            << "the call is made all the same";
        host_.processFrame(instance_, {}, target.framebuffer());
        host_.parameterCount(); // no draw, no check
        // Reset comes before the assertions, because a failed ASSERT leaves the test at once and
        // would leave the state on for later cases.
        row.reset();
        ASSERT_EQ(lines.size(), 1u) << "once per change, before the drawing call only";
        EXPECT_NE(lines[0].find("plugMain code 17"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(row.expected), std::string::npos) << lines[0];
        host_.processFrame(instance_, {}, target.framebuffer());
        EXPECT_EQ(lines.size(), 1u) << "the default state is not reported";
    }
    // Two deviations at once must share one line, joined by a semicolon. Instantiation is checked
    // as well as drawing, and its line carries code 18 where processing had 17.
    lines.clear();
    glEnable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    host_.instantiate(4, 4);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("code 18"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("blending is on"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("; face culling is on"), std::string::npos) << lines[0];
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_NO_GL_ERROR();
}

// Needs the real plugin: fails until the plugin builds, loads and answers code 0.
TEST(PluginSmokeGLTest, PluginInfoThroughPlugMain) {
    PluginLibrary library;
    std::string error;
    ASSERT_TRUE(library.load(pluginPath(), &error)) << error;
    const HeadlessHost host(library);
    const PluginInfoStruct* info = host.pluginInfo();
    ASSERT_NE(info, nullptr) << "code 0 failed";
    // The name field has a fixed size and a full one would have no terminator, so strnlen stops at
    // the field's end.
    EXPECT_EQ(std::string(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName)),
              "Quarn Corvane");
    // The identifier is taken at its full field size without looking for a terminator, so the
    // field must be exactly these four characters.
    EXPECT_EQ(std::string(info->PluginUniqueID, sizeof info->PluginUniqueID), "7QKD");
}

} // namespace
} // namespace fx::test

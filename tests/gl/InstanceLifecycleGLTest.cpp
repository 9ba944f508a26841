// The FFGL layer in-process, with test effects swapped in through the factory seam: compile
// failures, program sharing between instances, and the per-frame uniform upload.
#include "effects/print/VORA_Corvane.h"
#include "framework/FXBase.h"
#include "gl/Program.h"
#include "host/Dispatcher.h"
#include "host/PluginFactory.h"
#include "tests/gl/GlTestEnvironment.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"

#include <string>
#include <vector>

namespace fx::test {
namespace {

// The fragment body assigns an identifier that is declared nowhere, so the GLSL compile must fail.
// The test looks for that same name in the printed report, so the two have to change together.
struct BrokenEffect : FXBase {
    BrokenEffect() {
        addRangeParam("Amount", 0.5f, 0.0f, 1.0f);
        setup("void main() { fragColor = undeclaredThing; }\n", 1, 0, 2);
    }
};

// Wraps a pointer argument for dispatch(). inst stays null for calls made before an instance
// exists, such as InstantiateGL.
FFMixed callPtr(FFUInt32 code, const void* p, FFInstanceID inst = nullptr) {
    return dispatch(code, ffgl::mixedPointer(p), inst);
}

FFMixed callUInt(FFUInt32 code, FFUInt32 v, FFInstanceID inst = nullptr) {
    return dispatch(code, ffgl::mixedUInt(v), inst);
}

// Swaps the plugin factory for one scope. Each change of factory is followed by Deinitialise, so
// neither the test's effect nor the one before it lives on as a prototype beyond its own scope.
struct FactoryGuard {
    explicit FactoryGuard(PluginFactoryFn f) {
        setPluginFactory(f);
        callUInt(ffgl::Deinitialise, 0); // the prototype must come from the new factory
    }
    ~FactoryGuard() {
        setPluginFactory(nullptr);
        callUInt(ffgl::Deinitialise, 0);
    }
};

// The live-instance and program counts are taken before the failing call and compared after it, so
// a half-built instance or a program left in the registry shows up as a difference.
TEST(InstanceLifecycleGLTest, BrokenEffectSourceFailsInstantiationWithOneReport) {
    FactoryGuard guard(
        []() -> std::unique_ptr<Plugin> { return std::make_unique<BrokenEffect>(); });
    const int liveBefore = liveInstanceCount();
    const std::size_t programsBefore = programRegistrySize();
    const FFGLViewportStruct vp{0, 0, 32, 32};

    testing::internal::CaptureStdout();
    const FFMixed r = callPtr(ffgl::InstantiateGL, &vp);
    // Capturing ends before the first expectation, because gtest prints its own failures to stdout
    // too.
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(r.UIntValue, ffgl::kFail);
    EXPECT_EQ(liveInstanceCount(), liveBefore);
    EXPECT_EQ(programRegistrySize(), programsBefore);
    const std::string prefix = "Fragment Shader error: ";
    // rfind with position 0 can match only at the very start, so the result is 0 when the output
    // opens with the prefix and npos otherwise. The find from position 1 then skips that first
    // report and would hit only a second one.
    EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
    EXPECT_EQ(out.find(prefix, 1), std::string::npos) << "more than one report:\n" << out;
    EXPECT_NE(out.find("undeclaredThing"), std::string::npos) << out;
    EXPECT_NO_GL_ERROR();
}

TEST(InstanceLifecycleGLTest, SecondInstanceInTheSameContextCompilesNothing) {
    const FFGLViewportStruct vp{0, 0, 32, 32};
    const std::size_t before = programRegistrySize();
    void* a = callPtr(ffgl::InstantiateGL, &vp).PointerValue;
    ASSERT_NE(a, nullptr);
    const std::size_t withOne = programRegistrySize();
    EXPECT_GT(withOne, before);
    void* b = callPtr(ffgl::InstantiateGL, &vp).PointerValue;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(programRegistrySize(), withOne);
    EXPECT_EQ(static_cast<Plugin*>(a)->mainProgramName(),
              static_cast<Plugin*>(b)->mainProgramName());

    // Read while a is still alive: the pointer must not be used after its DeinstantiateGL.
    const GLuint shared = static_cast<Plugin*>(a)->mainProgramName();
    EXPECT_EQ(callUInt(ffgl::DeinstantiateGL, 0, a).UIntValue, ffgl::kSuccess);
    EXPECT_EQ(glIsProgram(shared), GL_TRUE); // still in use by b
    EXPECT_EQ(callUInt(ffgl::DeinstantiateGL, 0, b).UIntValue, ffgl::kSuccess);
    // GL keeps a deleted program alive while it is current, so this also requires that the program
    // is no longer bound.
    EXPECT_EQ(glIsProgram(shared), GL_FALSE);
    EXPECT_EQ(programRegistrySize(), before);
    EXPECT_NO_GL_ERROR();
}

TEST(InstanceLifecycleGLTest, UniformsCarryTheFrameAndTheStoredValues) {
    const FFGLViewportStruct vp{0, 0, 40, 24};
    void* inst = callPtr(ffgl::InstantiateGL, &vp).PointerValue;
    ASSERT_NE(inst, nullptr);
    auto* plugin = static_cast<Plugin*>(inst);

    const std::vector<std::uint8_t> grey(40 * 24 * 4, 128);
    headless::InputTexture input;
    headless::OutputTarget output;
    std::string error;
    ASSERT_TRUE(input.create(grey.data(), 40, 24, 0, 0, &error)) << error;
    ASSERT_TRUE(output.create(40, 24, headless::TargetFormat::Rgba8, &error)) << error;
    // process points to texes and texes to tex, so all three must outlive both ProcessOpenGL calls
    // below.
    FFGLTextureStruct tex = input.record();
    FFGLTextureStruct* texes[] = {&tex};
    ProcessOpenGLStruct process{1, texes, output.framebuffer()};

    // Sets parameter index 1, read back below as Levels. The float travels as its bit pattern in
    // an integer field.
    SetParameterStruct set{1, {ffgl::floatToBits(2.5f)}};
    ASSERT_EQ(callPtr(ffgl::SetParameter, &set, inst).UIntValue, ffgl::kSuccess);
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
    glViewport(0, 0, 40, 24);
    ASSERT_EQ(callPtr(ffgl::ProcessOpenGL, &process, inst).UIntValue, ffgl::kSuccess);

    const GLuint program = plugin->mainProgramName();
    auto uniformF = [&](const char* name) {
        // For a name that is not an active uniform, GL raises an error and leaves v untouched, so
        // the result is -1 and cannot pass for a real value.
        float v = -1.0f;
        glGetUniformfv(program, glGetUniformLocation(program, name), &v);
        return v;
    };
    // frame and bpm are not read by the print, so the compiler drops them: check the clock.
    EXPECT_EQ(plugin->clock().frame, 1);
    EXPECT_EQ(uniformF("Levels"), 2.5f);
    // Mix was not set by this test, so 1.0 is the value the plugin starts with.
    EXPECT_EQ(uniformF("Mix"), 1.0f);
    float res[2] = {0, 0};
    glGetUniformfv(program, glGetUniformLocation(program, "resolution"), res);
    EXPECT_EQ(res[0], 40.0f);
    EXPECT_EQ(res[1], 24.0f);
    EXPECT_TRUE(plugin->isConnected()); // the first frame ran the connect step

    ASSERT_EQ(callPtr(ffgl::ProcessOpenGL, &process, inst).UIntValue, ffgl::kSuccess);
    EXPECT_EQ(plugin->clock().frame, 2);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(callUInt(ffgl::DeinstantiateGL, 0, inst).UIntValue, ffgl::kSuccess);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace fx::test

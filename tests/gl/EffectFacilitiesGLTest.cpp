// The framework's optional facilities for effects that switch them on: echo frames, the pre
// pass and the state pass with several iterations, in-process through the FFGL dispatcher.
#include "framework/FXBase.h"
#include "host/Dispatcher.h"
#include "host/PluginFactory.h"
#include "tests/gl/GlTestEnvironment.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"

#include <GL/glew.h>

#include <string>
#include <vector>

namespace fx::test {
namespace {

// Red: the state after this frame's iterations / 10 (each iteration adds 1). Green: the pre
// image. Blue: the newest echo frame's green. The state and pre programs reuse this source.
const char* kSource = R"(
vec4 fxPre(vec2 p) { return vec4(0.25, 0.0, 0.0, 1.0); }
vec4 fxState(vec2 p) { return stateAt(p) + vec4(1.0, 0.0, 0.0, 0.0); }
void main() {
    vec2 p = i_uv / maxUV;
    fragColor = vec4(stateAt(p).r / 10.0, preAt(p).r, echoAt(0, p).g, 1.0);
}
)";

struct FacilitiesEffect : FXBase {
    FacilitiesEffect() {
        addRangeParam("Amount", 0.5f, 0.0f, 1.0f);
        setup(kSource, 0, 0, 2);
        EnableHistory(3, 0.5f, 0.1);
        EnablePre();
        EnableState(1.0f, 3);
    }
};

TEST(EffectFacilitiesGLTest, EchoPreAndStateReachTheMainPass) {
    // The prototype answers for the plugin's parameters, so it must come from the same factory,
    // and the print effect's prototype must come back afterwards.
    const FFMixed none = ffgl::mixedPointer(nullptr);
    setPluginFactory(
        []() -> std::unique_ptr<Plugin> { return std::make_unique<FacilitiesEffect>(); });
    dispatch(ffgl::Deinitialise, none, nullptr);
    const FFGLViewportStruct vp{0, 0, 32, 16};
    auto* fx = static_cast<FXBase*>(
        dispatch(ffgl::InstantiateGL, ffgl::mixedPointer(&vp), nullptr).PointerValue);
    setPluginFactory(nullptr);
    dispatch(ffgl::Deinitialise, none, nullptr);
    ASSERT_NE(fx, nullptr);

    std::vector<std::uint8_t> px(32 * 16 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = 0;
        px[i + 1] = 102; // green 0.4
        px[i + 2] = 0;
        px[i + 3] = 255;
    }
    headless::InputTexture input;
    headless::OutputTarget output;
    std::string error;
    ASSERT_TRUE(input.create(px.data(), 32, 16, 0, 0, &error)) << error;
    ASSERT_TRUE(output.create(32, 16, headless::TargetFormat::Rgba32F, &error)) << error;
    FFGLTextureStruct rec = input.record();
    FFGLTextureStruct* recs[] = {&rec};
    const ProcessOpenGLStruct process{1, recs, output.framebuffer()};

    double time = 1.0;
    const float expectedState[] = {0.3f, 0.6f, 0.9f};
    for (float state : expectedState) {
        time += 1.0 / 60.0;
        dispatch(ffgl::SetTime, ffgl::mixedPointer(&time), fx);
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
        glViewport(0, 0, 32, 16);
        const headless::GlStateSnapshot before = headless::GlStateSnapshot::capture();
        ASSERT_EQ(dispatch(ffgl::ProcessOpenGL, ffgl::mixedPointer(&process), fx).UIntValue,
                  ffgl::kSuccess);
        EXPECT_GL_STATE_UNCHANGED(before);
        EXPECT_NO_GL_ERROR();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const std::vector<float> out = output.readRgbaFloat();
        SCOPED_TRACE(state);
        EXPECT_NEAR(out[4 * (8 * 32 + 16) + 0], state, 0.002f); // three state iterations a frame
        EXPECT_NEAR(out[4 * (8 * 32 + 16) + 1], 0.25f, 0.002f); // the pre image
        EXPECT_NEAR(out[4 * (8 * 32 + 16) + 2], 0.4f, 0.004f);  // the echo of the input
    }
    EXPECT_GT(fx->echoTargetSize().width, 0);
    EXPECT_EQ(fx->stateTargetSize().width, 32);

    // A host time that jumps back clears the state: it starts again from 0.
    time = 0.5;
    dispatch(ffgl::SetTime, ffgl::mixedPointer(&time), fx);
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
    ASSERT_EQ(dispatch(ffgl::ProcessOpenGL, ffgl::mixedPointer(&process), fx).UIntValue,
              ffgl::kSuccess);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_NEAR(output.readRgbaFloat()[4 * (8 * 32 + 16)], 0.3f, 0.002f);

    EXPECT_EQ(dispatch(ffgl::DeinstantiateGL, ffgl::mixedPointer(nullptr), fx).UIntValue,
              ffgl::kSuccess);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace fx::test

// The built plugin driven as a host drives it, through plugMain only: a fixture with the loaded
// library and a host on it, and one process call checked as every such test checks it.
#pragma once

#include "tests/gl/GlTestEnvironment.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"

#include <gtest/gtest.h>

namespace fx::test {

/// Fails a test before its body when the plugin did not load.
class PluginGLTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin().isLoaded()); }
    headless::HeadlessHost host{plugin()};
};

/// One frame into `output` as a host makes it: success, no GL error and the host's state as
/// found. The output stays bound.
inline void processCheckedFrame(const headless::HeadlessHost& host, FFInstanceID instance,
                                const headless::InputTexture& input,
                                const headless::OutputTarget& output) {
    headless::HeadlessHost::bindOutput(output);
    const headless::GlStateSnapshot before = headless::GlStateSnapshot::capture();
    EXPECT_EQ(host.processFrame(instance, {input.record()}, output.framebuffer()), ffgl::kSuccess);
    EXPECT_GL_STATE_UNCHANGED(before);
    EXPECT_NO_GL_ERROR();
}

} // namespace fx::test

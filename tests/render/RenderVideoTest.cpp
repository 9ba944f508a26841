// Video through ffmpeg: encoding a GIF and a video, decoding a video as input, and a failed
// render that leaves no file. Skipped where ffmpeg is not installed.
#include "tests/render/RenderCommand.h"

#include "tools/render/Subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace fx::test {
namespace {

class RenderVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (render::findProgram("ffmpeg").empty() || render::findProgram("ffprobe").empty())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
};

TEST_F(RenderVideoTest, EncodesAndDecodesWithTheFrameCountAskedFor) {
    TempFolder folder;
    const std::vector<std::string> scene = {"--size", "64x36", "--frames", "8", "-q"};
    auto withOutputs = [&](std::initializer_list<const char*> outputs) {
        std::vector<std::string> arguments = scene;
        for (const char* output : outputs)
            arguments.insert(arguments.end(), {"-o", output});
        return arguments;
    };
    CommandResult result = runRender(withOutputs({"clip.mkv", "anim.gif"}), folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"anim.gif", "clip.mkv"}))
        << "temporary names renamed away";
    EXPECT_EQ(fileBytes(folder / "anim.gif").substr(0, 6), "GIF89a");

    result = runRender(withOutputs({"again.gif"}), folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fileBytes(folder / "again.gif"), fileBytes(folder / "anim.gif"))
        << "same command, same GIF";

    result = runRender({"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", "clip.mkv", "-o", "decoded"},
                       folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> frames = folder.entries("decoded");
    ASSERT_EQ(frames.size(), 8u) << "every frame of the video, none repeated or dropped";
    const render::Image last = loadPng(folder / ("decoded/" + frames.back()));
    EXPECT_EQ(last.width, 64u);
    EXPECT_EQ(last.height, 36u);
}

TEST_F(RenderVideoTest, FailedRenderLeavesNoVideoOrTemporaryFile) {
    TempFolder folder;
    const CommandResult result = runRender(
        {"--plugin", FX_FAILING_PLUGIN, "--frames", "4", "-o", "never.gif"}, folder.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("failed to instantiate"), std::string::npos) << result.err;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{});
}

TEST_F(RenderVideoTest, DamagedVideoIsRefusedWithFfprobesReason) {
    TempFolder folder;
    std::ofstream(folder / "broken.mp4") << "this is not a video";
    const CommandResult result = runRender({"-i", "broken.mp4", "-o", "out.png"}, folder.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot read video \"broken.mp4\""), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"broken.mp4"});
}

} // namespace
} // namespace fx::test

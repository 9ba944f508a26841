// What a user sees while a render runs: the progress line on a terminal, and Ctrl-C.
#include "tests/render/Fixtures.h"
#include "tests/render/RenderCommand.h"

#include "tools/render/ImageFiles.h"
#include "tools/render/Subprocess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>

namespace fx::test {
namespace {

// The states the line was drawn in: the text between each "\r" and the "\033[K" after it.
std::vector<std::string> progressLines(const std::string& terminal) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = terminal.find('\r', at)) != std::string::npos) {
        const std::size_t end = terminal.find("\033[K", at);
        if (end == std::string::npos) break;
        lines.push_back(terminal.substr(at + 1, end - at - 1));
        at = end;
    }
    return lines;
}

TEST(RenderProgressTest, LineShowsFramesElapsedRateAndTimeLeftThenClears) {
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(render::writePngFile(folder / "card.png", testCard(32, 18), &error)) << error;
    const CommandResult result =
        runRenderOnTerminal({"--plugin", FX_PASSTHROUGH_PLUGIN, "-i", "card.png", "--warmup", "2",
                             "--frames", "3", "-o", "out"},
                            folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = progressLines(result.err);
    const std::string elapsed = R"( \| 0:\d\d elapsed)";
    const std::string rate = R"( \| \d+\.\d\d fps \| 0:\d\d left)";
    const std::vector<std::string> expected = {
        "warm-up 1/2" + elapsed + R"( \| first frame)",
        "warm-up 2/2" + elapsed + rate,
        R"(\[-{24}\] 0/3 frames)" + elapsed + rate,
        R"(\[#{8}-{16}\] 1/3 frames)" + elapsed + rate,
        R"(\[#{16}-{8}\] 2/3 frames)" + elapsed + rate,
        "", // cleared at the end
    };
    ASSERT_EQ(lines.size(), expected.size()) << result.err;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i])))
            << "\"" << lines[i] << "\" against " << expected[i];
    EXPECT_EQ(result.err.back(), 'K') << "the terminal is left with the line cleared";
    EXPECT_NE(result.out.find("3 frames at 32x18"), std::string::npos) << result.out;

    // A single still shows its one frame coming, and -q shows nothing.
    const CommandResult still = runRenderOnTerminal(
        {"--plugin", FX_PASSTHROUGH_PLUGIN, "-i", "card.png", "-o", "still.png"}, folder.path());
    ASSERT_EQ(still.status, 0);
    ASSERT_FALSE(progressLines(still.err).empty()) << still.err;
    EXPECT_TRUE(
        std::regex_match(progressLines(still.err)[0],
                         std::regex(R"(\[-{24}\] 0/1 frames)" + elapsed + " \\| first frame")))
        << progressLines(still.err)[0];
    const CommandResult quiet = runRenderOnTerminal(
        {"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", "card.png", "-o", "quiet.png"},
        folder.path());
    EXPECT_EQ(quiet.err, "");
}

// --loop of a moving input plays it once unseen, of a length known only at its end: the line
// counts that pass on its own, then the written frames against their own total, never past it.
TEST(RenderProgressTest, LoopCountsTheUnseenPassApartFromTheWrittenFrames) {
    TempFolder folder;
    std::string error;
    std::filesystem::create_directory(folder / "shots");
    constexpr int kFrames = 40;
    for (int i = 0; i < kFrames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "shots/f_%03d.png", i);
        ASSERT_TRUE(
            render::writePngFile(folder / name, flatImage(8, 8, std::uint8_t(i * 6), 0, 0), &error))
            << error;
    }
    const CommandResult result = runRenderOnTerminal(
        {"--plugin", FX_PASSTHROUGH_PLUGIN, "--loop", "-i", "shots", "-o", "out"}, folder.path());
    ASSERT_EQ(result.status, 0) << result.err.substr(0, 2000);
    const std::vector<std::string> lines = progressLines(result.err);
    ASSERT_EQ(lines.size(), 2u * kFrames + 2) << "each frame drawn once, the first written one "
                                                 "again when the pass ends, and the clearing";
    const std::string tail = R"( \| 0:\d\d elapsed \| (first frame|\d+\.\d\d fps \| 0:\d\d left))";
    for (int n = 0; n < kFrames; ++n)
        EXPECT_TRUE(std::regex_match(lines[n], std::regex("unseen pass " + std::to_string(n + 1) +
                                                          "/" + std::to_string(kFrames) + tail)))
            << lines[n];
    for (int k = 0; k < kFrames; ++k) {
        const std::string line = lines[kFrames + 1 + k];
        const int filled = k * 24 / kFrames;
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[#{)" + std::to_string(filled) + "}-{" +
                                                      std::to_string(24 - filled) + R"(}\] )" +
                                                      std::to_string(k) + "/" +
                                                      std::to_string(kFrames) + " frames" + tail)))
            << line;
    }
    EXPECT_LT(result.err.size(), 200u * lines.size()) << "no line runs away";
    EXPECT_NE(result.out.find(std::to_string(kFrames) + " frames at 8x8"), std::string::npos)
        << result.out;
}

// Ctrl-C ends the run at the next frame with the status shells give it; finished frames stay,
// an unfinished video leaves nothing.
TEST(RenderProgressTest, InterruptExitsWith130AndLeavesNoPartialVideo) {
    TempFolder folder;
    std::vector<std::string> arguments = {
        "--plugin", FX_PASSTHROUGH_PLUGIN, "--size", "64x36", "--frames", "100000", "-o", "frames"};
    const bool video = !render::findProgram("ffmpeg").empty();
    if (video) arguments.insert(arguments.end(), {"-o", "clip.mp4"});
    const CommandResult result =
        runRenderAndSignal(arguments, folder.path(), SIGINT, "frames/frame_0003.png");
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.err, "quarn-render: interrupted\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"frames"}) << "no video, no temporary";
    EXPECT_GE(folder.entries("frames").size(), 3u);
}

} // namespace
} // namespace fx::test

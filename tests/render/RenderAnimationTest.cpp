// Parameters that change over a render (ramps and keyframes on the host clock) and presets that
// carry a look from one command to the next, checked against renders with fixed settings.
#include "tests/render/Fixtures.h"
#include "tests/render/RenderCommand.h"

#include "tools/render/ImageFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fx::test {
namespace {

std::string framePath(const std::string& folder, int frame) {
    return folder + "/frame_000" + std::to_string(frame) + ".png";
}

class RenderAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(render::writePngFile(folder_ / "card.png", testCard(48, 27), &error)) << error;
    }

    // Three frames of the card through the real plugin at one frame a second and 60 bpm, so
    // frame k has host time k - 1 seconds and k - 1 beats.
    std::string renderThree(const std::string& name, const std::string& set) {
        const std::string out = folder_ / name;
        const CommandResult result = runRender({"-q", "-i", "card.png", "--frames", "3", "--fps",
                                                "1", "--bpm", "60", "--set", set, "-o", name},
                                               folder_.path());
        EXPECT_EQ(result.status, 0) << set << ": " << result.err;
        EXPECT_EQ(result.err, "");
        return out;
    }

    TempFolder folder_;
};

// An animated value must give exactly the frame a fixed value gives at the same moment.
TEST_F(RenderAnimationTest, RampsAndKeyframesMatchFixedSettingsFrameByFrame) {
    struct Case {
        const char* set;
        const char* fixed[3]; ///< the fixed setting each frame must equal
    };
    const Case cases[] = {
        {"Levels=2..6", {"Levels=2", "Levels=4", "Levels=6"}},
        {"Mix=0@0s,1@2s", {"Mix=0", "Mix=0.5", "Mix=1"}},
        {"Mix=0@0b,1@2b", {"Mix=0", "Mix=0.5", "Mix=1"}},
        {"Mix=1@1s,0@5s", {"Mix=1", "Mix=1", "Mix=0.75"}},
        {"Palette=Teal..Sepia", {"Palette=Teal", "Palette=Teal", "Palette=Sepia"}},
    };
    std::map<std::string, std::string> fixedRenders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const std::string animated = renderThree("animated", c.set);
        for (int frame = 1; frame <= 3; ++frame) {
            const std::string fixed = c.fixed[frame - 1];
            if (!fixedRenders.count(fixed))
                fixedRenders[fixed] =
                    renderThree("fixed" + std::to_string(fixedRenders.size()), fixed);
            EXPECT_EQ(fileBytes(framePath(animated, frame)),
                      fileBytes(framePath(fixedRenders[fixed], frame)))
                << "frame " << frame << " should equal " << fixed;
        }
        std::filesystem::remove_all(animated);
    }
    EXPECT_NE(fileBytes(framePath(fixedRenders["Levels=2"], 1)),
              fileBytes(framePath(fixedRenders["Levels=6"], 1)))
        << "the settings compared change the picture";
}

TEST_F(RenderAnimationTest, PresetsCarryTheFullParameterSetAndSetWins) {
    std::ofstream(folder_ / "look.txt") << "# a look\n\nPalette=Sunset\n  Levels = 3\n";
    CommandResult result = runRender({"-i", "card.png", "--preset", "look.txt", "--set", "Levels=4",
                                      "--save-preset", "saved.txt", "-v", "-o", "a.png"},
                                     folder_.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("values used:\n  Palette=Sunset\n  Levels=4\n  Grain=0.5\n"),
              std::string::npos)
        << result.out;

    std::vector<std::string> lines;
    std::istringstream saved(fileBytes(folder_ / "saved.txt"));
    for (std::string line; std::getline(saved, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + 23u) << fileBytes(folder_ / "saved.txt");
    EXPECT_EQ(lines[0].rfind("# Quarn Corvane (7QKD)", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Palette=Sunset");
    EXPECT_EQ(lines[2], "Levels=4");
    EXPECT_EQ(lines[23], "Render_Scale=Auto");

    ASSERT_EQ(
        runRender({"-q", "-i", "card.png", "--preset", "saved.txt", "-o", "b.png"}, folder_.path())
            .status,
        0);
    ASSERT_EQ(runRender({"-q", "-i", "card.png", "--set", "Palette=Sunset", "--set", "Levels=4",
                         "-o", "c.png"},
                        folder_.path())
                  .status,
              0);
    EXPECT_EQ(fileBytes(folder_ / "b.png"), fileBytes(folder_ / "a.png"));
    EXPECT_EQ(fileBytes(folder_ / "c.png"), fileBytes(folder_ / "a.png"));

    // A preset alone, with nothing rendered.
    result =
        runRender({"-q", "--set", "Grain=0.25", "--set", "Mix=0..1", "--save-preset", "only.txt"},
                  folder_.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string only = fileBytes(folder_ / "only.txt");
    EXPECT_NE(only.find("\nGrain=0.25\n"), std::string::npos) << only;
    EXPECT_NE(only.find("\nMix=0..1\n"), std::string::npos) << "animations kept as written";
}

TEST_F(RenderAnimationTest, BadPresetsAndAnimationsAreRefusedWithTheirReason) {
    std::ofstream(folder_ / "bad.txt") << "Palette=Teal\nLevels 3\n";
    std::ofstream(folder_ / "range.txt") << "Palette=Teal\nLevels=9\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"--preset", "bad.txt"}, "preset \"bad.txt\" line 2: needs NAME=VALUE, not \"Levels 3\""},
        {{"--preset", "none.txt"}, "cannot read preset \"none.txt\": No such file or directory"},
        {{"--preset", "range.txt"},
         "preset \"range.txt\" line 2: Levels=9 is outside its range 2 to 6"},
        {{"--set", "Levels=2..9"}, "Levels=9 is outside its range 2 to 6"},
        {{"--set", "Mix=0@2s,1@1s"}, "Mix keyframes must go forward in time"},
        {{"--set", "Mix=0@0s,1@4b"}, "Mix keyframes must all be in seconds or all in beats"},
        {{"--set", "Mix=0@soon"}, "Mix keyframe \"0@soon\" needs VALUE@TIME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", "never.png"});
        const CommandResult result = runRender(arguments, folder_.path());
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "never.png"));

    // A byte-order mark, as some editors begin a UTF-8 file with, is not part of the name.
    std::ofstream(folder_ / "marked.txt") << "\xEF\xBB\xBFPalette=Teal\n";
    const CommandResult marked =
        runRender({"-q", "--preset", "marked.txt", "--save-preset", "again.txt"}, folder_.path());
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_NE(fileBytes(folder_ / "again.txt").find("\nPalette=Teal\n"), std::string::npos);
}

} // namespace
} // namespace fx::test

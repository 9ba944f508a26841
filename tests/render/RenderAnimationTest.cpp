// Parameters that change over a render (ramps and keyframes on the host clock) and presets that
// carry a look from one command to the next, checked against renders with fixed settings.
#include "tests/render/Fixtures.h"
#include "tests/render/RenderCommand.h"

#include "tools/render/ImageFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fx::test {
namespace {

std::string framePath(const std::string& folder, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04d.png", frame);
    return folder + name;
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
        {"Mix=0@0,1@2", {"Mix=0", "Mix=0.5", "Mix=1"}}, // no unit: seconds
        {"Mix=1@1s,0@5s", {"Mix=1", "Mix=1", "Mix=0.75"}},
        // Options step through those between the two ends, each for an equal share.
        {"Palette=Wildfire..Sepia", {"Palette=Wildfire", "Palette=Teal", "Palette=Sepia"}},
        {"Palette=3..1", {"Palette=Sepia", "Palette=Teal", "Palette=Sunset"}},
        {"Palette=Teal..Sepia", {"Palette=Teal", "Palette=Sepia", "Palette=Sepia"}},
        {"Palette=0@0s,3@2s", {"Palette=Wildfire", "Palette=Teal", "Palette=Sepia"}},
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
        {{"--set", "Mix=0@0m,1@2"},
         "Mix keyframe \"0@0m\" needs VALUE@TIME with the time in seconds (2s, or 2 with no "
         "unit) or beats (8b)"},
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

// A keyed subject moving across, `frames` of it as 0.png, 1.png ...: the temporal stages
// (motion, inertia, debris) carry state from frame to frame.
void writeMovingSubject(const std::string& folder, int frames) {
    std::filesystem::create_directories(folder);
    for (int k = 0; k < frames; ++k) {
        render::Image frame = flatImage(64, 36, 0, 0, 0, 0);
        const int shift = k * 6;
        for (std::uint32_t y = 8; y < 28; ++y)
            for (std::uint32_t x = 0; x < 20; ++x) {
                std::uint8_t* p = &frame.pixels[(y * 64 + (x + shift) % 64) * 4];
                p[0] = 220, p[1] = static_cast<std::uint8_t>(y * 8), p[2] = 60, p[3] = 255;
            }
        std::string error;
        ASSERT_TRUE(render::writePngFile(folder + "/" + std::to_string(k) + ".png", frame, &error))
            << error;
    }
}

// --loop plays the clip once unseen, so its frame i is frame N + i of the clip played twice:
// the loop continues from the clip's end without a jump. (Debris follows the position in the
// loop instead; the next test shows its wrap.)
TEST_F(RenderAnimationTest, LoopFramesContinueFromTheClipsEnd) {
    writeMovingSubject(folder_ / "clip", 4);
    std::filesystem::create_directory(folder_ / "twice");
    for (int k = 0; k < 8; ++k)
        std::filesystem::copy_file(folder_ / ("clip/" + std::to_string(k % 4) + ".png"),
                                   folder_ / ("twice/" + std::to_string(k) + ".png"));
    const std::vector<std::string> look = {
        "-q", "--set", "Scope=Person", "--set", "Motion_Mode=Motion", "--set", "Inertia=0.8"};
    auto render = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), look.begin(), look.end());
        const CommandResult result = runRender(arguments, folder_.path());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
    };
    render({"-i", "twice", "-o", "played"});
    render({"--loop", "-i", "clip", "-o", "looped"});
    render({"-i", "clip", "-o", "once"});
    ASSERT_EQ(folder_.entries("looped").size(), 4u) << "the clip's length";
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fileBytes(framePath(folder_ / "looped", i)),
                  fileBytes(framePath(folder_ / "played", 4 + i)));
    }
    EXPECT_NE(fileBytes(framePath(folder_ / "looped", 1)),
              fileBytes(framePath(folder_ / "once", 1)))
        << "the state at the loop's start is the clip's end, not a fresh start";
}

// With --loop the debris follows the position in the loop (its seed, clock and the renewal of
// its pieces repeat with the input), so on a cyclic clip the last frame leads into the first
// with no larger change than between any two neighbours, with the materials that live longest.
TEST_F(RenderAnimationTest, LoopedDebrisWrapsAsSmoothlyAsAnyStep) {
    // A keyed subject going round a circle once in 16 frames.
    constexpr int kFrames = 16;
    std::filesystem::create_directories(folder_ / "cycle");
    for (int k = 0; k < kFrames; ++k) {
        render::Image frame = flatImage(64, 36, 0, 0, 0, 0);
        const double turn = 2.0 * 3.14159265358979 * k / kFrames;
        const int left = 25 + static_cast<int>(std::lround(15.0 * std::cos(turn)));
        const int top = 9 + static_cast<int>(std::lround(6.0 * std::sin(turn)));
        for (int y = top; y < top + 18; ++y)
            for (int x = left; x < left + 14; ++x) {
                std::uint8_t* p = &frame.pixels[(static_cast<std::size_t>(y) * 64 + x) * 4];
                p[0] = 255, p[1] = 160, p[2] = 40, p[3] = 255;
            }
        std::string error;
        ASSERT_TRUE(render::writePngFile(folder_ / "cycle" + "/" + std::to_string(k) + ".png",
                                         frame, &error))
            << error;
    }
    for (const char* material : {"Sparks", "Gas Fire", "Leaf Paper"}) {
        SCOPED_TRACE(material);
        const CommandResult result =
            runRender({"-q", "-y", "--loop", "-i", "cycle", "--set", "Scope=Person", "--set",
                       "Debris=1", "--set", "Material=" + std::string(material), "-o", "looped"},
                      folder_.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::vector<render::Image> frames(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            std::string error;
            ASSERT_TRUE(
                render::readImageFile(framePath(folder_ / "looped", i + 1), &frames[i], &error))
                << error;
        }
        auto change = [](const render::Image& a, const render::Image& b) {
            double sum = 0.0;
            for (std::size_t i = 0; i < a.pixels.size(); ++i)
                sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
            return sum / static_cast<double>(a.pixels.size());
        };
        double largest = 0.0;
        for (int i = 0; i + 1 < kFrames; ++i)
            largest = std::max(largest, change(frames[i], frames[i + 1]));
        EXPECT_GT(largest, 0.0);
        EXPECT_LE(change(frames[kFrames - 1], frames[0]), largest);
    }
}

// Debris breaks off the subject's edges as it moves: where the settings leave it no edge to
// break off, one note says how the subject is found, and where nothing moves, one says so.
TEST_F(RenderAnimationTest, DebrisWithNoSubjectEdgeSaysHowTheSubjectIsFound) {
    writeMovingSubject(folder_ / "keyed", 2);
    std::filesystem::create_directory(folder_ / "held");
    std::filesystem::copy_file(folder_ / "keyed/0.png", folder_ / "held/0.png");
    std::filesystem::copy_file(folder_ / "keyed/0.png", folder_ / "held/1.png");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string note; ///< empty: none
    };
    const Case cases[] = {
        {"opaque footage, subject by alpha",
         {"-i", "card.png", "--set", "Scope=Person"},
         "found from the input's alpha, and \"card.png\" has no transparency: key the subject "
         "out, or set Mask_Source=\"Luma Key\""},
        {"the whole frame as subject",
         {"-i", "keyed/0.png", "--set", "Scope=Full Frame"},
         "Scope=Full Frame makes the whole frame the subject: set Scope=Person"},
        {"a moving keyed subject", {"-i", "keyed", "--set", "Scope=Person"}, ""},
        {"a keyed subject on a still",
         {"-i", "keyed/0.png", "--set", "Scope=Person"},
         "breaks debris off the subject where it moves, and nothing in \"keyed/0.png\" moves: a "
         "still subject sheds no debris"},
        {"a keyed subject that holds still",
         {"-i", "held", "--set", "Scope=Person"},
         "nothing in \"held\" moves"},
        {"opaque footage by luma key",
         {"-i", "card.png", "--set", "Scope=Person", "--set", "Mask_Source=Luma Key"},
         "nothing in \"card.png\" moves"},
        {"no material", {"-i", "card.png", "--set", "Material=None"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"-q",       "-y", "--set", "Material=Sparks",
                                              "--frames", "2"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"-o", "debris"});
        const CommandResult result = runRender(arguments, folder_.path());
        ASSERT_EQ(result.status, 0) << result.err;
        if (c.note.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err.rfind("quarn-render: note: Material=Sparks ", 0), 0u)
                << result.err;
            EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        }
    }
}

} // namespace
} // namespace fx::test

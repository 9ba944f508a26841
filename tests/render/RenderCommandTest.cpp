// quarn-render from the outside: refusals with their messages and exit status, the parameter
// list, naming parameters as a host shows them, the inputs it reads, and repeatable sequences.
#include "tests/render/RenderCommand.h"
#include "tests/render/Fixtures.h"

#include "tools/render/ImageFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fx::test {
namespace {

// Runs the built command in temporary folders and checks its exit status, its messages and the
// files it leaves. Several tests are tables: a loop turns each row into arguments, passes them to
// runRender and compares the result with the row's expectations. Where exact pixels are checked, a
// small test plugin with a computable output replaces the real one; where the real plugin draws,
// one output is compared with another byte for byte. Tests share no folder, but the rows of one
// table often do, so what an earlier row leaves behind matters there.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// ASSERT_TRUE returns from this helper only, so after a failed write the calling test goes on,
// already marked as failed.
void writeCard(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::string error;
    ASSERT_TRUE(render::writePngFile(path, testCard(width, height), &error)) << error;
}

TEST(RenderCommandTest, BadInputIsOneLineAndANonZeroExitAndWritesNothing) {
    TempFolder folder;
    writeText(folder / "notes.txt", "not a picture\n");
    // The first eight bytes are a valid PNG signature, so a look at the signature alone would
    // accept the file; only decoding what follows can fail.
    writeText(folder / "damaged.png", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage");
    writeText(folder / "clip.mp4", "never decoded: ffprobe is missing\n");
    std::filesystem::create_directory(folder / "empty");
    // Taken once all the inputs are in place, so that any further name in the folder must come
    // from a run.
    const std::vector<std::string> before = folder.entries();
    // This hides ffmpeg and ffprobe even on a machine that has them. The command itself still
    // starts, because it is spawned by its path and not searched for on PATH.
    const std::map<std::string, std::string> noFfmpeg = {{"PATH", "/nonexistent"}};

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // In these rows 2 means the command line itself is refused, and 1 means a well-formed line
        // met an input, output folder, plugin or tool that failed.
        int status;
        // A part of the error line, looked for anywhere in it.
        std::string message;
        std::map<std::string, std::string> environment;
    };
    // Some rows carry a second mistake to pin down which is reported. Grain=2 is out of range, yet
    // --list complains about --set; two rows with a bad option also name damaged.png and expect
    // status 2, so the option is refused before the picture is read. Levels=0x5 would be 5, inside
    // 2 to 6, and is refused for its spelling. Ranges exclude their end: 5..5 holds no frame, and
    // of the scene's 120 frames 100..120 would be the last that fits, so 100..121 is one too far.
    const Case cases[] = {
        {"unknown option", {"--frobnicate", "-o", "out.png"}, 2, "unknown option --frobnicate", {}},
        {"no output", {}, 2, "nothing to write: give an output with -o", {}},
        {"--list with a value out of range",
         {"--list", "--set", "Grain=2"},
         2,
         "--list prints the plugin's parameters and takes no other option than --plugin: leave "
         "out --set",
         {}},
        {"--list after an output", {"-o", "out.png", "--list"}, 2, "leave out -o", {}},
        {"bad size", {"--size", "640by360", "-o", "out.png"}, 2, "--size needs WIDTHxHEIGHT", {}},
        {"missing input",
         {"-i", "missing.png", "-o", "out.png"},
         1,
         "cannot open input \"missing.png\": No such file or directory",
         {}},
        {"damaged image",
         {"-i", "damaged.png", "-o", "out.png"},
         1,
         "cannot read PNG \"damaged.png\"",
         {}},
        {"unsupported input",
         {"-i", "notes.txt", "-o", "out.png"},
         1,
         "unsupported input format: \"notes.txt\"",
         {}},
        {"folder without images",
         {"-i", "empty", "-o", "out.png"},
         1,
         "no PNG or JPEG frames found at \"empty\"",
         {}},
        {"unsupported output", {"-o", "out.bmp"}, 2, "unsupported output format: \"out.bmp\"", {}},
        {"output folder missing",
         {"-o", "nowhere/out.png"},
         1,
         "folder \"nowhere\" does not exist",
         {}},
        {"many frames into one png",
         {"--frames", "3", "-o", "out.png"},
         2,
         "a single .png output holds one frame",
         {}},
        {"library without plugMain",
         {"--plugin", FX_NOT_A_PLUGIN, "-o", "out.png"},
         1,
         "not an FFGL plugin (it exports no plugMain)",
         {}},
        {"text file as plugin",
         {"--plugin", "notes.txt", "-o", "out.png"},
         1,
         "cannot load plugin \"notes.txt\"",
         {}},
        {"plugin that cannot instantiate",
         {"--plugin", FX_FAILING_PLUGIN, "-o", "out.png"},
         1,
         "the plugin failed to instantiate at 640x360",
         {}},
        {"unknown parameter",
         {"--set", "Colour=2", "-o", "out.png"},
         2,
         "unknown parameter \"Colour\"; the plugin's parameters are Palette, Levels, Grain, "
         "Halftone, Misreg, Ink, Volume_3D, Mix, Motion_Mode, Motion, Motion_Sens, Motion_Decay, "
         "Studio_3D, Debris, Collide, Ground, Material, Edge_Smooth, Inertia, Scope, Mask_Source, "
         "Luma_Key, Render_Scale",
         {}},
        {"unknown option label",
         {"--set", "Palette=Purple", "-o", "out.png"},
         2,
         "Palette has no option \"Purple\"; its options are Wildfire, Sunset, Teal, Sepia",
         {}},
        {"option index past the end",
         {"--set", "Palette=4", "-o", "out.png"},
         2,
         "Palette has no option \"4\"",
         {}},
        {"value outside the range",
         {"--set", "Levels=7", "-o", "out.png"},
         2,
         "Levels=7 is outside its range 2 to 6",
         {}},
        {"value not a number",
         {"--set", "Grain=lots", "-o", "out.png"},
         2,
         "Grain needs a number from 0 to 1, not \"lots\"",
         {}},
        {"a name that is not a numbered pattern",
         {"-i", "damaged.png", "-o", "hash_####.png"},
         2,
         "\"hash_####.png\" is not a numbered pattern: number frames with %d or %04d",
         {}},
        {"--crf without an output it sets",
         {"--crf", "20", "-o", "out.mov"},
         2,
         "--crf sets the quality of .mp4, .mkv and .webm outputs, and none is asked for",
         {}},
        {"--chroma without an output it sets",
         {"--chroma", "444", "-o", "out.png"},
         2,
         "--chroma sets the colour resolution of .mp4, .mkv and .webm outputs",
         {}},
        {"--codec without a .mov output",
         {"--codec", "hap", "-o", "out.mp4"},
         2,
         "--codec chooses the codec of .mov outputs, and none is asked for",
         {}},
        {"--backdrop with an input",
         {"--backdrop", "0", "-i", "damaged.png", "-o", "out.png"},
         2,
         "--backdrop belongs to the built-in scene, and an input (-i) replaces it",
         {}},
        {"--duration of nothing",
         {"--duration", "0", "-o", "out.png"},
         2,
         "--duration needs seconds above 0, such as 2.5",
         {}},
        {"a hexadecimal value",
         {"--set", "Levels=0x5", "-o", "out.png"},
         2,
         "Levels needs a number from 2 to 6, not \"0x5\"",
         {}},
        {"--loop with --warmup",
         {"--loop", "--warmup", "3", "-o", "out"},
         2,
         "--loop warms up on the whole input already: leave out --warmup",
         {}},
        {"--range with no frame", {"--range", "5..5", "-o", "out"}, 2, "holds no frame", {}},
        {"--range unreadable",
         {"--range", "5-9", "-o", "out"},
         2,
         "--range needs input frames A..B",
         {}},
        {"--preroll alone", {"--preroll", "10", "-o", "out"}, 2, "--preroll goes with --range", {}},
        {"--range with --warmup",
         {"--range", "0..5", "--warmup", "3", "-o", "out"},
         2,
         "leave out --warmup",
         {}},
        {"--range past the scene's end",
         {"--range", "100..121", "-o", "out"},
         2,
         "--range 100..121 is outside the scene's 120 frames (0..120)",
         {}},
        {"ffmpeg missing for a video input",
         {"-i", "clip.mp4", "-o", "out.png"},
         1,
         "is not installed (not found on PATH); it is needed to read video files",
         noFfmpeg},
        {"ffmpeg missing for a GIF",
         {"--frames", "2", "-o", "out.gif"},
         1,
         "ffmpeg is not installed (not found on PATH); it is needed to write out.gif",
         noFfmpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult result = runRender(c.arguments, folder.path(), c.environment);
        EXPECT_EQ(result.status, c.status);
        // A search with rfind from position 0 can match only at the start, so this tests for a
        // prefix without scanning the rest.
        EXPECT_EQ(result.err.rfind("quarn-render: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "");
        // The rows share one folder, so a file left by one row can fail this check for the rows
        // after it as well; look at the first failing row.
        EXPECT_EQ(folder.entries(), before) << "nothing written, not even a temporary file";
    }
}

TEST(RenderCommandTest, ListShowsEveryParameterAsPlugMainAnswers) {
    TempFolder folder;
    const CommandResult result = runRender({"--list"}, folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream text(result.out);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    // Two heading lines and then a row for each of the 23 parameters, so the parameter with index
    // i is on line i + 2.
    ASSERT_EQ(lines.size(), 2u + 23u) << result.out;
    EXPECT_EQ(lines[0], "Quarn Corvane (7QKD), FFGL 2.1 effect: 23 parameters");
    EXPECT_EQ(lines[1].rfind("index  name", 0), 0u) << lines[1];
    // Columns are aligned: compare rows with their runs of blanks squeezed to one.
    auto squeezed = [](std::string line) {
        std::string out;
        // A blank is kept only at the start or after a character that is not blank, so each run
        // shrinks to one.
        for (char c : line)
            if (c != ' ' || out.empty() || out.back() != ' ') out += c;
        // Drops the single blank left by a padded index: "    0  Palette" has become " 0 Palette"
        // and now gives "0 Palette". For an empty line out[0] is the null character, so the result
        // is empty too.
        return out.substr(out[0] == ' ' ? 1 : 0);
    };
    // The name is followed by the display name, which is why Palette appears twice; the two differ
    // for Motion_Decay, shown as Motion Decay.
    EXPECT_EQ(squeezed(lines[2]),
              "0 Palette Palette option 0 to 3 0 (Wildfire) Wildfire | Sunset | Teal | Sepia");
    EXPECT_EQ(squeezed(lines[3]), "1 Levels Levels range 2 to 6 5");
    EXPECT_EQ(squeezed(lines[2 + 11]), "11 Motion_Decay Motion Decay range 0 to 0.99 0.92");
    EXPECT_EQ(
        squeezed(lines[2 + 20]),
        "20 Mask_Source Mask Source option 0 to 1 0 (Alpha (QuarnAlpha)) Alpha (QuarnAlpha) | "
        "Luma Key");
    // Index 22 is the last of the 23, so this row also shows that the list ends where it should.
    EXPECT_EQ(squeezed(lines[2 + 22]),
              "22 Render_Scale Render Scale option 0 to 3 0 (Auto) Auto | Full | 75% | 50%");
}

// A parameter named as the host shows it, in any case, and an option by label or by index,
// all reach the plugin as the same value.
TEST(RenderCommandTest, ParametersByNameDisplayNameLabelOrIndexGiveTheSamePicture) {
    TempFolder folder;
    const std::vector<std::string> common = {"--size", "96x54", "-q"};
    struct Spelling {
        const char* file;
        std::vector<std::string> sets;
    };
    // Teal is option 2 of Palette and Full is option 1 of Render_Scale, counted from 0, so all
    // three rows ask for the same values.
    const Spelling spellings[] = {
        {"names.png", {"Palette=Teal", "Levels=3", "Render_Scale=Full"}},
        {"indices.png", {"Palette=2", "Levels=3", "Render_Scale=1"}},
        {"display.png", {"palette=teal", "LEVELS=3.0", "Render Scale=full"}},
    };
    for (const Spelling& s : spellings) {
        std::vector<std::string> arguments = common;
        for (const std::string& set : s.sets)
            arguments.insert(arguments.end(), {"--set", set});
        arguments.insert(arguments.end(), {"-o", s.file});
        const CommandResult result = runRender(arguments, folder.path());
        // This has to stop the test: fileBytes gives an empty string for a missing file, and two
        // missing files would compare as equal below.
        ASSERT_EQ(result.status, 0) << s.file << ": " << result.err;
        EXPECT_EQ(result.out, "") << "quiet";
    }
    // Guards the comparisons below: if the command ignored every --set, the three files would
    // still be equal. The defaults differ from the rows' settings, with Palette at Wildfire and
    // Levels at 5, so this picture must differ.
    ASSERT_EQ(runRender({"--size", "96x54", "-q", "-o", "defaults.png"}, folder.path()).status, 0);
    const std::string names = fileBytes(folder / "names.png");
    EXPECT_EQ(fileBytes(folder / "indices.png"), names);
    EXPECT_EQ(fileBytes(folder / "display.png"), names);
    EXPECT_NE(fileBytes(folder / "defaults.png"), names) << "the settings changed the picture";
}

TEST(RenderCommandTest, ReadsStillsJpegsFoldersAndNumberedPatterns) {
    TempFolder folder;
    writeCard(folder / "card.png", 40, 30);
    std::filesystem::create_directory(folder / "shots");
    // Numbering starts at 1, so the pattern take_%d.png has to be found without a file numbered 0.
    for (int i = 1; i <= 3; ++i)
        writeCard(folder / ("shots/take_" + std::to_string(i) + ".png"), 40, 30);
    std::filesystem::copy_file(FX_TEST_DATA "/card.jpg", folder / "card.jpg");

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::size_t frames;
        std::uint32_t width, height;
    };
    // A still gives one frame unless --frames asks for more, and is then repeated. A folder or
    // pattern gives as many frames as it has files, here 3, unless --frames asks for fewer. The
    // output takes the input's 40x30 unless --size says otherwise.
    const Case cases[] = {
        {"png still", {"-i", "card.png", "-o", "out"}, 1, 40, 30},
        {"png still, frames asked for",
         {"-i", "card.png", "--frames", "2", "-o", "out"},
         2,
         40,
         30},
        {"jpeg still at another size",
         {"-i", "card.jpg", "--size", "24x20", "-o", "out"},
         1,
         24,
         20},
        {"folder of frames", {"-i", "shots", "-o", "out"}, 3, 40, 30},
        {"numbered pattern from 1", {"-i", "shots/take_%d.png", "-o", "out"}, 3, 40, 30},
        {"pattern cut short", {"-i", "shots/take_%d.png", "--frames", "2", "-o", "out"}, 2, 40, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames of the row before would be counted too: after a row that wrote three, the last
        // row's two would leave frame_0003.png in place and make three files.
        std::filesystem::remove_all(folder / "out");
        // With a plugin that only copies, the checks depend on how the command reads and sizes its
        // input and not on the real plugin's look.
        std::vector<std::string> arguments = {"--plugin", FX_PASSTHROUGH_PLUGIN, "-q"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandResult result = runRender(arguments, folder.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<std::string> files = folder.entries("out");
        ASSERT_EQ(files.size(), c.frames);
        const render::Image last = loadPng(folder / ("out/" + files.back()));
        // Three fixed zeros and the count make up the four-digit number, so this holds for rows of
        // up to nine frames.
        EXPECT_EQ(files.back(), "frame_000" + std::to_string(c.frames) + ".png");
        EXPECT_EQ(last.width, c.width);
        EXPECT_EQ(last.height, c.height);
    }
    // The stand-in copies its input, so an opaque still comes back unchanged.
    runRender({"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", "card.png", "-o", "copy.png"},
              folder.path());
    // Decoded pixels are compared, not file bytes, so PNG compression plays no part. Equality also
    // shows that the picture is neither flipped nor shifted on its way through upload, drawing and
    // readback.
    EXPECT_EQ(loadPng(folder / "copy.png").pixels, testCard(40, 30).pixels);
}

// The stand-in draws the clock it receives: rendered frame n (warm-up included) must get host
// time n / fps and the bar phase of that time at four beats a bar; with --range, input frame n
// gets that time whatever the preroll, as in one whole render.
TEST(RenderCommandTest, HostClockIsFrameOverFpsWithFourBeatsABar) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int firstFrame; ///< the clock's frame number at the first frame written
    };
    // With a warm-up of 2, frames 0 and 1 are rendered unseen and the first one written is 2. A
    // preroll of 5 before frame 30 starts at 25 but must not move the clock of frame 30. A preroll
    // of 9 before frame 4 would reach back to -5, and frame 4 must still get its own time.
    const Case cases[] = {
        {"warm-up", {"--warmup", "2", "--frames", "3"}, 2},
        {"range with a preroll", {"--range", "30..33", "--preroll", "5"}, 30},
        {"range with a preroll reaching before frame 0", {"--range", "4..7", "--preroll", "9"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so the count of three below sees that row's frames alone.
        TempFolder folder;
        // The clock plugin paints the time into the bottom row and the beat into the rest, so the
        // picture needs at least two rows.
        std::vector<std::string> arguments = {
            "--plugin", FX_CLOCK_PLUGIN, "-q", "--size", "8x4", "--fps", "24", "--bpm", "100"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"-o", "clock"});
        const CommandResult result = runRender(arguments, folder.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<std::string> files = folder.entries("clock");
        // Stops here on a wrong count, because the loop below indexes files[0] to files[2].
        ASSERT_EQ(files.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(files[k]);
            const render::Image frame = loadPng(folder / ("clock/" + files[k]));
            const int n = c.firstFrame + k;
            const std::uint8_t* top = frame.pixels.data();
            // Rows are stored from the top, four bytes a pixel, so at 8x4 the bottom row starts at
            // byte 3 * 8 * 4 = 96. It is the row OpenGL counts as the first.
            const std::uint8_t* bottom = frame.pixels.data() + (frame.height - 1) * frame.width * 4;
            // The milliseconds are split over red, green and blue, highest byte first. Frame 30 at
            // 24 fps is 1250 ms, which arrives as 0, 4 and 226: 4 * 256 + 226 = 1250.
            EXPECT_EQ((bottom[0] << 16) | (bottom[1] << 8) | bottom[2],
                      std::lround(n * 1000.0 / 24))
                << "host time in ms";
            // Seconds times beats per second, divided by four beats a bar. Frame 30 is 1.25 s, or
            // 2.083 beats at 100 bpm, or 0.5208 bars; the fraction times 255 is 132.8, so red must
            // be 133.
            const double bars = n / 24.0 * 100.0 / 60.0 / 4.0;
            EXPECT_EQ(top[0], std::lround((bars - std::floor(bars)) * 255.0)) << "bar phase";
            // The bpm is written directly as a colour byte, so a tempo used here must not exceed
            // 255.
            EXPECT_EQ(top[1], 100) << "bpm";
        }
    }
}

TEST(RenderCommandTest, SceneSequenceHasTheFramesAskedForAndRepeatsExactly) {
    TempFolder folder;
    // These settings turn on stages that carry state from frame to frame, where a difference
    // between runs would build up. Equal files show that nothing outside the command line, such as
    // the time of day, reaches the picture.
    const std::vector<std::string> arguments = {
        "--size",          "96x54", "--frames",           "6", "--set",
        "Material=Sparks", "--set", "Motion_Mode=Motion", "-q"};
    for (const char* output : {"first", "second"}) {
        std::vector<std::string> run = arguments;
        run.insert(run.end(), {"-o", output});
        const CommandResult result = runRender(run, folder.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
    }
    const std::vector<std::string> expected = {"frame_0001.png", "frame_0002.png",
                                               "frame_0003.png", "frame_0004.png",
                                               "frame_0005.png", "frame_0006.png"};
    // Both lists are settled before any bytes are compared, since a frame missing from both
    // folders would read as two equal empty strings.
    ASSERT_EQ(folder.entries("first"), expected);
    ASSERT_EQ(folder.entries("second"), expected);
    // Empty at first, so the first frame differs from it as soon as it has any content; from the
    // second on, each frame is compared with its neighbour.
    std::string previous;
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        const std::string bytes = fileBytes(folder / ("first/" + name));
        EXPECT_EQ(fileBytes(folder / ("second/" + name)), bytes) << "same command, same file";
        const render::Image frame = loadPng(folder / ("first/" + name));
        EXPECT_EQ(frame.width, 96u);
        EXPECT_EQ(frame.height, 54u);
        EXPECT_NE(bytes, previous) << "the scene moves";
        previous = bytes;
    }
}

// The tools built beside the renderer answer --help and -h with their usage, as it does.
TEST(RenderCommandTest, ToolsAnswerHelpWithTheirUsage) {
    // Keeps everything up to and including the last slash. Without a slash, npos + 1 wraps to 0
    // and the folder is empty, which leaves the shell to find the tools on PATH.
    const std::string folder = renderCommandPath().substr(0, renderCommandPath().rfind('/') + 1);
    for (const char* tool : {"quarn-render", "quarn-soak", "quarn-hostcheck"}) {
        for (const char* option : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(tool) + " " + option);
            // The quotes let the folder's name contain blanks. Standard error is merged in, so a
            // warning printed ahead of the usage would fail the prefix check below.
            const std::string command = "'" + folder + tool + "' " + option + " 2>&1";
            std::string out;
            // Stays -1 when popen fails, so the check below reports it.
            int status = -1;
            if (std::FILE* pipe = popen(command.c_str(), "r")) {
                char buffer[4096];
                // A line longer than the buffer arrives in pieces, which the += joins again.
                // Reading to the end comes before pclose, so the tool is never cut off while it
                // writes.
                while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                    out += buffer;
                // pclose returns a wait status and not a plain exit code, but 0 means a normal
                // exit with code 0, so it can be compared with 0 directly.
                status = pclose(pipe);
            }
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(out.rfind("Usage: " + std::string(tool) + " ", 0), 0u) << out;
        }
    }
}

} // namespace
} // namespace fx::test

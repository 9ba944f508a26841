// quarn-render on material nobody here made: files that must survive a render, image files
// that decode other than naively (16-bit, gamma, EXIF, damage), sequences that are not tidy, and
// inputs that do not have the output's shape.
#include "tests/render/Fixtures.h"
#include "tests/render/RenderCommand.h"

#include "tools/render/ImageFiles.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace fx::test {
namespace {

namespace fs = std::filesystem;

// The helpers return void because ASSERT_TRUE leaves the enclosing function with a bare return. A
// failed write therefore ends this helper and marks the test failed, but the calling test runs on,
// and later checks may fail for want of the file.
void writeCard(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::string error;
    ASSERT_TRUE(render::writePngFile(path, testCard(width, height), &error)) << error;
}

// The colour comes before the size so that callers can leave the size out. The tests that use the
// 8x6 default look at colour, count or order, not at dimensions.
void writeFlat(const std::string& path, std::uint8_t r, std::uint8_t g, std::uint8_t b,
               std::uint32_t width = 8, std::uint32_t height = 6) {
    std::string error;
    ASSERT_TRUE(render::writePngFile(path, flatImage(width, height, r, g, b), &error)) << error;
}

// Takes its argument by value, so the const rows of the case tables stay as they are and the
// caller gets a copy with the plugin option in front.
std::vector<std::string> withPassThrough(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--plugin", FX_PASSTHROUGH_PLUGIN});
    return arguments;
}

// Counts newline characters, not pieces of text: a message without a closing newline counts as 0.
// Checks for exactly 1 thus also demand that the message ends its line.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Every way an output could replace an input or an earlier render, with the files each leaves.
TEST(RenderFootageTest, OutputsNeverReplaceInputsAndReplaceEarlierOutputsOnlyWhenAsked) {
    // One command line and the state it must leave. File names in the arguments are relative to
    // the case's temporary folder, which is handed to runRender along with them.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // In this table 2 marks an output that would land on an input, which -y does not permit,
        // and 1 marks an existing file or frames that -y would allow to be replaced.
        int status;
        std::string message;            ///< on stderr; empty for none
        std::vector<std::string> shots; ///< what the folder "shots" holds afterwards
    };
    // These carry the four-digit numbering that the render itself uses for a folder, so they count
    // as frames of an earlier render. The refusal message below quotes their number and the first
    // and last name, and has to change along with this list.
    const std::vector<std::string> earlier = {"frame_0001.png", "frame_0002.png", "frame_0003.png",
                                              "frame_0004.png", "frame_0005.png"};
    // Files the render does not write, numbered ones among them, stay whatever it replaces.
    const std::vector<std::string> others = {"frame_00001.png", "frame_01.png", "frame_1.png",
                                             "notes.txt"};
    // The result is compared with the folder listing element by element, so it has to be in the
    // same sorted order. For frames 1 and 2 that gives frame_00001.png, frame_0001.png,
    // frame_0002.png, frame_01.png, frame_1.png, notes.txt: the five-digit name comes first
    // because its fourth digit is 0 where frame_0001.png has 1.
    auto withOthers = [&](std::vector<std::string> frames) {
        frames.insert(frames.end(), others.begin(), others.end());
        std::sort(frames.begin(), frames.end());
        return frames;
    };
    const std::vector<std::string> untouched = withOthers(earlier);
    // The first five rows are refused with or without -y, the next two for want of it, and the
    // last two succeed. A successful render replaces the whole earlier set, not just the numbers
    // it writes: with --frames 2, frames 3 to 5 disappear as well, so no stale tail remains behind
    // a shorter sequence.
    const Case cases[] = {
        {"still onto itself",
         {"-i", "card.png", "-o", "card.png"},
         2,
         "\"card.png\" is the input \"card.png\": the output must go elsewhere",
         untouched},
        {"still onto itself spelled another way, even with -y",
         {"-y", "-i", "card.png", "-o", "shots/../card.png"},
         2,
         "is the input \"card.png\"",
         untouched},
        {"still onto a hard link of itself",
         {"-i", "card.png", "-o", "link.png"},
         2,
         "\"link.png\" is the input \"card.png\"",
         untouched},
        {"folder onto itself",
         {"-y", "-i", "shots", "-o", "shots/"},
         2,
         "\"shots/\" is the input folder",
         untouched},
        {"pattern onto its own frames",
         {"-y", "-i", "shots/frame_%04d.png", "-o", "shots"},
         2,
         "would replace the input frame \"shots/frame_0001.png\"",
         untouched},
        {"existing png without -y",
         {"-i", "card.png", "-o", "taken.png"},
         1,
         "\"taken.png\" exists; give -y (--overwrite) to replace it",
         untouched},
        {"folder of an earlier render without -y",
         {"-i", "card.png", "--frames", "2", "-o", "shots"},
         1,
         "\"shots\" holds 5 frames of an earlier render (frame_0001.png ... frame_0005.png); "
         "give -y (--overwrite) to replace them",
         untouched},
        {"folder of an earlier render with -y",
         {"-y", "-q", "-i", "card.png", "--frames", "2", "-o", "shots"},
         0,
         "",
         withOthers({"frame_0001.png", "frame_0002.png"})},
        {"pattern of an earlier render with -y",
         {"-y", "-q", "-i", "card.png", "--frames", "1", "-o", "shots/frame_%04d.png"},
         0,
         "",
         withOthers({"frame_0001.png"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, because the successful ones alter "shots" and would
        // otherwise change the starting point of whatever row is added after them.
        TempFolder folder;
        writeCard(folder / "card.png", 24, 16);
        // A hard link is a second name for the same file, with no path in common to give it away.
        // Comparing spelled or normalised paths cannot detect it; the render has to compare the
        // identity of the files.
        fs::create_hard_link(folder / "card.png", folder / "link.png");
        writeCard(folder / "taken.png", 8, 8);
        fs::create_directory(folder / "shots");
        // The earlier frames are 40x30 while the card is 24x16, so the width alone tells an old
        // frame from a new one in the check at the end of the loop.
        for (const std::string& name : earlier)
            writeCard(folder / ("shots/" + name), 40, 30);
        // These three and notes.txt are the files listed in "others"; a name added there must be
        // created here too, or the listing will not match.
        writeCard(folder / "shots/frame_1.png", 40, 30);
        writeCard(folder / "shots/frame_01.png", 40, 30);
        writeCard(folder / "shots/frame_00001.png", 40, 30);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the render starts.
        std::ofstream(folder / "shots/notes.txt") << "kept\n";
        // Both files are read before the run, so the comparison afterwards covers every byte and
        // not just whether the file still exists.
        const std::string card = fileBytes(folder / "card.png");
        const std::string taken = fileBytes(folder / "taken.png");

        const CommandResult result = runRender(withPassThrough(c.arguments), folder.path());
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.message.empty()) {
            // Successful rows pass -q, and then nothing at all may appear on stderr.
            EXPECT_EQ(result.err, "");
        } else {
            // rfind with position 0 can match only at the start, so this tests for the prefix. The
            // message itself is searched for anywhere, since some rows give just a part of it.
            EXPECT_EQ(result.err.rfind("quarn-render: ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_EQ(lineCount(result.err), 1u) << result.err;
        }
        EXPECT_EQ(fileBytes(folder / "card.png"), card) << "the input is untouched";
        EXPECT_EQ(fileBytes(folder / "taken.png"), taken);
        EXPECT_EQ(folder.entries("shots"), c.shots) << "other files stay";
        // frame_0001.png exists before and after a successful run, so the listing cannot show that
        // it was rewritten. A width of 24 instead of 40 does.
        if (c.status == 0) {
            EXPECT_EQ(loadPng(folder / "shots/frame_0001.png").width, 24u)
                << "new frames, not the earlier ones";
        }
    }
}

// The saved preset is an output like the others: it replaces an existing file only with -y,
// never an input or another output, and is written only once the render has succeeded.
TEST(RenderFootageTest, SavedPresetReplacesNothingUnaskedAndOnlyAfterTheRender) {
    // Unlike the table above, this one lists the whole temporary folder, so a stray output or
    // preset anywhere at its top level fails the case.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string message;              ///< on stderr; empty for none
        std::vector<std::string> entries; ///< the folder afterwards
        bool presetReplaced;              ///< look.txt holds the new preset
    };
    const std::vector<std::string> before = {"card.png", "look.txt"};
    // Status 2 stands for two roles falling on one file, which -y does not excuse, and 1 for an
    // existing file without -y or a render that fails while running. The "./" spellings make sure
    // that files are compared and not the text of their names.
    const Case cases[] = {
        {"onto an existing file",
         {"-i", "card.png", "--save-preset", "look.txt", "-o", "out.png"},
         1,
         "\"look.txt\" exists; give -y (--overwrite) to replace it",
         before,
         false},
        {"onto an existing file with -y",
         {"-y", "-q", "-i", "card.png", "--save-preset", "look.txt", "-o", "out.png"},
         0,
         "",
         {"card.png", "look.txt", "out.png"},
         true},
        {"onto the input, even with -y",
         {"-y", "-i", "card.png", "--save-preset", "./card.png", "-o", "out.png"},
         2,
         "--save-preset \"./card.png\" is the input \"card.png\"",
         before,
         false},
        {"onto the preset it reads, without -y",
         {"--preset", "look.txt", "--save-preset", "look.txt"},
         2,
         "--save-preset \"look.txt\" is the --preset file \"look.txt\"",
         before,
         false},
        {"onto the preset it reads, even with -y and another spelling",
         {"-y", "--preset", "look.txt", "--save-preset", "./look.txt", "-i", "card.png", "-o",
          "out.png"},
         2,
         "--save-preset \"./look.txt\" is the --preset file \"look.txt\"",
         before,
         false},
        {"onto an output",
         {"-i", "card.png", "--save-preset", "x.png", "-o", "x.png"},
         2,
         "\"x.png\" and \"x.png\" are the same file",
         before,
         false},
        {"two outputs spelled two ways",
         {"-i", "card.png", "-o", "c.png", "-o", "./c.png"},
         2,
         "\"c.png\" and \"./c.png\" are the same file",
         before,
         false},
        {"a render that fails half-way",
         {"--plugin", FX_LATE_FAILING_PLUGIN, "-i", "card.png", "--frames", "5", "--save-preset",
          "new.txt", "-o", "out.gif"},
         1,
         "the plugin failed to process frame 3 at 24x16 on ",
         before,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        writeCard(folder / "card.png", 24, 16);
        // The exact bytes matter: the check at the end of the loop takes any other content to mean
        // that the preset was replaced.
        std::ofstream(folder / "look.txt") << "# mine\n";
        const std::string card = fileBytes(folder / "card.png");
        std::vector<std::string> arguments = c.arguments;
        // The half-way failure names its own plugin, so the pass-through plugin is added only
        // where a row names none; otherwise that command line would hold two.
        if (std::find(arguments.begin(), arguments.end(), "--plugin") == arguments.end())
            arguments = withPassThrough(arguments);
        const CommandResult result = runRender(arguments, folder.path());
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.message.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            // The expected text may stop short, as in the row ending in "on ", where whatever the
            // render adds after that word is left unchecked.
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_EQ(lineCount(result.err), 1u) << result.err;
        }
        // For the refused rows this shows that out.png was never made, and for the failing render
        // that neither new.txt nor out.gif was left behind.
        EXPECT_EQ(folder.entries(), c.entries);
        EXPECT_EQ(fileBytes(folder / "card.png"), card) << "the input is untouched";
        // Compares two booleans, so it fails both when a preset is replaced against expectation
        // and when -y did not replace it.
        EXPECT_EQ(fileBytes(folder / "look.txt") != "# mine\n", c.presetReplaced);
    }
}

// -y onto the frames of an earlier render: the new frames wait beside them and replace them
// only when the render has succeeded, so a render that fails or is interrupted half-way leaves
// the earlier frames byte for byte, and no temporary folder.
TEST(RenderFootageTest, EarlierFramesSurviveARenderThatFailsOrIsInterrupted) {
    struct Case {
        const char* name;
        const char* plugin;
        const char* output;
        // 130 is the usual shell value for a process ended by SIGINT: 128 plus signal number 2. It
        // also selects below which way the render is run.
        int status; ///< 130: interrupted while its third new frame waits
    };
    const Case cases[] = {
        {"folder, failing", FX_LATE_FAILING_PLUGIN, "shots", 1},
        {"pattern, failing", FX_LATE_FAILING_PLUGIN, "shots/frame_%04d.png", 1},
        {"folder, interrupted", FX_PASSTHROUGH_PLUGIN, "shots", 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        writeCard(folder / "card.png", 24, 16);
        fs::create_directory(folder / "shots");
        std::vector<std::string> earlier;
        for (int i = 1; i <= 5; ++i) {
            // The three fixed zeros give the four-digit name only while i is a single digit.
            const std::string name = "frame_000" + std::to_string(i) + ".png";
            writeCard(folder / ("shots/" + name), 40, 30);
            // The vector counts from 0 and the frames from 1, so frame i is compared with
            // earlier[i - 1] after the run.
            earlier.push_back(fileBytes(folder / ("shots/" + name)));
        }
        // Taken from the folder before the run, so that anything added, hidden entries included,
        // shows up as a difference.
        const std::vector<std::string> names = folder.entries("shots");
        // Far more frames than the test needs, so that the render is still busy when the signal
        // arrives. The failing plugin ends its run long before that number.
        const std::vector<std::string> arguments = {"--plugin", c.plugin, "-y", "-i",    "card.png",
                                                    "--frames", "100000", "-o", c.output};
        // The interrupted render is stopped once its third frame waits in the hidden folder.
        auto thirdFrameWaits = [&] {
            // Looks for a hidden entry in "shots" that already contains frame_0003.png. Waiting
            // for this state rather than for a fixed time puts the interruption after new frames
            // exist and before they replace the old ones, whatever the speed of the machine.
            for (const std::string& name : folder.entries("shots"))
                if (name[0] == '.' && fs::exists(folder / ("shots/" + name + "/frame_0003.png")))
                    return true;
            return false;
        };
        // Only the interrupted case needs the predicate and the signal; the failing ones run to
        // their own end.
        const CommandResult result =
            c.status == 130
                ? runRenderAndSignalWhen(arguments, folder.path(), SIGINT, thirdFrameWaits)
                : runRender(arguments, folder.path());
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(folder.entries("shots"), names) << "no new frame and no temporary folder";
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(fileBytes(folder / ("shots/frame_000" + std::to_string(i) + ".png")),
                      earlier[i - 1])
                << "frame " << i;
    }

    // A run killed outright leaves its temporary folder or frame: the next render into that
    // place removes them and says so.
    TempFolder folder;
    writeCard(folder / "card.png", 24, 16);
    // Creates "shots" along with the leftover folder. The "%04d" is literally part of the folder's
    // name here, not a number to be filled in.
    fs::create_directories(folder / "shots/.partial-999999999-frame_%04d.png");
    writeCard(folder / "shots/.partial-999999999-frame_%04d.png/frame_0001.png", 40, 30);
    writeCard(folder / "shots/frame_0001.png", 40, 30);
    // The second kind of leftover: a single hidden frame file next to the finished ones, where the
    // first was a folder of frames.
    writeCard(folder / "shots/.partial-999999999-frame_0002.png", 40, 30);
    const CommandResult result =
        runRender(withPassThrough({"-y", "-q", "-i", "card.png", "--frames", "2", "-o", "shots"}),
                  folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // Compared in full, so both notes must appear, in this order, even though the run passes -q.
    EXPECT_EQ(result.err,
              "quarn-render: note: removed \"shots/.partial-999999999-frame_%04d.png\", "
              "left unfinished by an earlier run that was stopped\nquarn-render: note: "
              "removed \"shots/.partial-999999999-frame_0002.png\", left unfinished by "
              "an earlier run that was stopped\n");
    // The listing includes hidden names, as the interrupted case above depends on, so this also
    // proves that both leftovers are gone.
    EXPECT_EQ(folder.entries("shots"),
              (std::vector<std::string>{"frame_0001.png", "frame_0002.png"}));
    EXPECT_EQ(loadPng(folder / "shots/frame_0002.png").width, 24u);
}

// Each fixture through the pass-through plugin: what comes out is what the renderer read.
TEST(RenderFootageTest, ImagesDecodeAsTheyAreShown) {
    // Positions are fractions because a turned picture swaps its width and height. 0.25 and 0.75
    // fall in the middle of a quadrant in either shape, well away from the edges that JPEG blurs.
    struct Expected {
        double x, y; ///< fraction of the picture's size
        std::uint8_t rgb[3];
    };
    struct Case {
        const char* name;
        const char* input;
        // A plain function pointer, which a lambda converts to only if it captures nothing; a
        // fixture that needs outside values cannot be written this way.
        void (*make)(const std::string& path);
        std::uint32_t width, height;
        std::vector<Expected> pixels;
        // Largest difference allowed per channel: 0 where values must come through exactly, 1 for
        // rounding in the gamma conversion, 24 for JPEG's lossy coding.
        int tolerance;
        std::string warning; ///< empty for none
    };
    // Computes what a linear value becomes when encoded for display with gamma 2.2. For 64: 64 /
    // 255 is 0.251, raised to 1 / 2.2 is 0.533, times 255 rounds to 136. In the same way 128
    // becomes 186 and 200 becomes 228, so a reader that ignores gAMA misses by far more than the
    // tolerance.
    const auto linear = [](double v) {
        return static_cast<std::uint8_t>(std::lround(255.0 * std::pow(v / 255.0, 1.0 / 2.2)));
    };
    // The stored quadrants are red top left, green top right, blue bottom left and white bottom
    // right. Orientation 6 is shown turned clockwise, which brings the blue corner to the top
    // left; orientation 8 goes the other way and brings the green one there. Both turn 32x16 into
    // 16x32, so size and colours each catch a missing or reversed turn.
    const Case cases[] = {
        {"16-bit PNG",
         "in.png",
         [](const std::string& p) { writePng16(p, flatImage(6, 4, 118, 177, 197)); },
         6,
         4,
         {{0.5, 0.5, {118, 177, 197}}},
         0,
         ""},
        {"PNG in linear light (gAMA 1.0)",
         "in.png",
         [](const std::string& p) { writePngWithGamma(p, flatImage(6, 4, 64, 128, 200), 1.0); },
         6,
         4,
         {{0.5, 0.5, {linear(64), linear(128), linear(200)}}},
         1,
         ""},
        {"PNG marked as sRGB gamma",
         "in.png",
         [](const std::string& p) {
             // 1 / 2.2 says that the values are already encoded for display, so they must pass
             // through unchanged, unlike the same colours in the row before.
             writePngWithGamma(p, flatImage(6, 4, 64, 128, 200), 1.0 / 2.2);
         },
         6,
         4,
         {{0.5, 0.5, {64, 128, 200}}},
         0,
         ""},
        {"JPEG without orientation",
         "in.jpg",
         [](const std::string& p) { writeJpeg(p, quadrants(32, 16)); },
         32,
         16,
         {{0.25, 0.25, {255, 0, 0}}, {0.75, 0.75, {255, 255, 255}}},
         24,
         ""},
        {"JPEG upside down (orientation 3)",
         "in.jpg",
         [](const std::string& p) { writeJpeg(p, quadrants(32, 16), 3); },
         32,
         16,
         {{0.25, 0.25, {255, 255, 255}}, {0.75, 0.75, {255, 0, 0}}},
         24,
         ""},
        {"JPEG turned right (orientation 6)",
         "in.jpg",
         [](const std::string& p) { writeJpeg(p, quadrants(32, 16), 6); },
         16,
         32,
         {{0.25, 0.25, {0, 0, 255}}, {0.75, 0.75, {0, 255, 0}}},
         24,
         ""},
        {"JPEG turned left (orientation 8)",
         "in.jpg",
         [](const std::string& p) { writeJpeg(p, quadrants(32, 16), 8); },
         16,
         32,
         {{0.25, 0.25, {0, 255, 0}}, {0.75, 0.75, {0, 0, 255}}},
         24,
         ""},
        {"truncated JPEG",
         "in.jpg",
         [](const std::string& p) {
             // Writes a whole JPEG, reads it back and then rewrites the first 60 percent of it.
             // The bytes must be read before the stream opens, since trunc empties the file. The
             // size is still known from what remains, so the output stays 64x64; no pixels are
             // compared.
             writeJpeg(p, testCard(64, 64));
             const std::string bytes = fileBytes(p);
             std::ofstream(p, std::ios::binary | std::ios::trunc)
                 << bytes.substr(0, bytes.size() * 6 / 10);
         },
         64,
         64,
         {},
         0,
         "quarn-render: warning: \"in.jpg\" is damaged (Premature end of JPEG file): what could "
         "not be decoded shows as a flat band\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string input = c.input;
        c.make(folder / input);
        const CommandResult result =
            runRender(withPassThrough({"-q", "-i", input, "-o", "out.png"}), folder.path());
        // Fatal, because without an output there is nothing for loadPng to read.
        ASSERT_EQ(result.status, 0) << result.err;
        // Every run here passes -q, so this also holds that warnings about damage are not silenced
        // by it.
        EXPECT_EQ(result.err, c.warning);
        const render::Image out = loadPng(folder / "out.png");
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, c.height);
        for (const Expected& e : c.pixels) {
            // The fraction times the size is cut to a whole index: 0.75 of 32 is column 24.
            // Fractions below 1 keep the index inside the picture.
            const std::uint8_t* p = pixelAt(out, static_cast<std::uint32_t>(e.x * c.width),
                                            static_cast<std::uint32_t>(e.y * c.height));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], e.rgb[k], c.tolerance)
                    << "channel " << k << " at " << e.x << ", " << e.y;
        }
    }
}

// Folders sorted as people number files, a pattern that stops at a gap saying so, a frame of
// another size warned about and fitted, not stretched, a damaged frame warned about and the one
// before it held, and a sequence shorter than asked for.
TEST(RenderFootageTest, UntidySequencesAreReadInOrderWithAWordForEachSurprise) {
    TempFolder folder;
    fs::create_directory(folder / "numbered");
    // The red value identifies the file a frame came from. Natural order gives 10, 20, 100; plain
    // text order would put 10.png before 2.png and give 10, 100, 20.
    const std::uint8_t shades[] = {10, 20, 100}; // for 1.png, 2.png, 10.png
    writeFlat(folder / "numbered/1.png", shades[0], 0, 0);
    writeFlat(folder / "numbered/2.png", shades[1], 0, 0);
    writeFlat(folder / "numbered/10.png", shades[2], 0, 0);
    fs::create_directory(folder / "gap");
    for (const char* name : {"take_1.png", "take_2.png", "take_4.png", "take_5.png"})
        writeFlat(folder / ("gap/" + std::string(name)), 50, 50, 50);
    fs::create_directory(folder / "mixed");
    // The first frame sets the size of the sequence at 40x30. The second has the same height and
    // half the width, so fitting it needs no scaling, only bars.
    writeFlat(folder / "mixed/a.png", 200, 0, 0, 40, 30);
    writeFlat(folder / "mixed/b.png", 0, 200, 0, 20, 30);
    fs::create_directory(folder / "damaged");
    // Frames 1 and 3 differ in red, 10 against 30, so the output shows which neighbour stood in
    // for the damaged frame 2.
    writeFlat(folder / "damaged/1.png", 10, 0, 0);
    writeFlat(folder / "damaged/3.png", 30, 0, 0);
    // 60 bytes reach past the PNG signature and header chunk, 33 bytes together, so the file still
    // begins as a proper PNG and breaks off later.
    std::ofstream(folder / "damaged/2.png") << fileBytes(folder / "damaged/1.png").substr(0, 60);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Number of entries in "out" afterwards. It is 0 for the row that writes one.png, where no
        // such folder is made.
        std::size_t frames;
        std::string warning;
    };
    const Case cases[] = {
        {"natural order", {"-i", "numbered", "-o", "out"}, 3, ""},
        {"pattern with a gap",
         {"-i", "gap/take_%d.png", "-o", "out"},
         2,
         "quarn-render: warning: input pattern \"gap/take_%d.png\" stops after take_2.png: "
         "take_3.png is missing; 2 later files from take_4.png on are not read\n"},
        {"frames of two sizes",
         {"-i", "mixed", "-o", "out"},
         2,
         "quarn-render: warning: frame 2 of \"mixed\" is 20x30, not 40x30 like the frame "
         "before: fitted into 40x30 (contain)\n"},
        {"a damaged frame in the middle",
         {"-i", "damaged", "-o", "out"},
         3,
         "quarn-render: warning: cannot read PNG \"damaged/2.png\": the file ends early: frame 2 "
         "repeats the one before\n"},
        {"one .png from a sequence",
         {"-i", "numbered", "-o", "one.png"},
         0,
         "quarn-render: note: \"one.png\" holds one frame: the first of \"numbered\" (write a "
         "folder or a numbered pattern for all of them)\n"},
        {"more frames asked for than there are",
         {"-i", "mixed", "--frames", "5", "-o", "out"},
         2,
         "quarn-render: warning: frame 2 of \"mixed\" is 20x30, not 40x30 like the frame "
         "before: fitted into 40x30 (contain)\nquarn-render: warning: \"mixed\" ends after 2 "
         "frames: 2 frames written of the 5 --frames asks for\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one set of inputs and the name "out". Without this, frames of the
        // previous row would make the next run refuse, since no row passes -y.
        fs::remove_all(folder / "out");
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("-q");
        const CommandResult result = runRender(withPassThrough(arguments), folder.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, c.warning);
        EXPECT_EQ(folder.entries("out").size(), c.frames);
    }
    // The loop checked counts and messages; the sequences are rendered again here to look at
    // pixels, because each pass of the loop removed the output of the one before.
    fs::remove_all(folder / "out");
    ASSERT_EQ(
        runRender(withPassThrough({"-q", "-i", "numbered", "-o", "out"}), folder.path()).status, 0);
    // pixels[0] is the red byte of the top left pixel, so this compares each output frame with the
    // file expected in that place.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(loadPng(folder / ("out/frame_000" + std::to_string(k + 1) + ".png")).pixels[0],
                  shades[k])
            << "frame " << k + 1;
    fs::remove_all(folder / "out");
    ASSERT_EQ(
        runRender(withPassThrough({"-q", "-i", "damaged", "-o", "out"}), folder.path()).status, 0);
    EXPECT_EQ(loadPng(folder / "out/frame_0002.png").pixels[0], 10) << "frame 1 held";
    EXPECT_EQ(loadPng(folder / "out/frame_0003.png").pixels[0], 30);
    fs::remove_all(folder / "out");
    ASSERT_EQ(runRender(withPassThrough({"-q", "-i", "mixed", "-o", "out"}), folder.path()).status,
              0);
    // The 20x30 frame sits in the middle of 40x30, leaving (40 - 20) / 2 = 10 columns on each
    // side. It covers columns 10 to 29, so column 2 lies in a bar and column 20 in the picture.
    const render::Image narrow = loadPng(folder / "out/frame_0002.png");
    EXPECT_EQ(pixelAt(narrow, 2, 15)[3], 0) << "a transparent bar beside the narrow frame";
    EXPECT_EQ(pixelAt(narrow, 20, 15)[3], 255);
    EXPECT_EQ(pixelAt(narrow, 20, 15)[1], 200) << "its picture, unstretched in the middle";
}

// A 40x20 card into 20x20: contain keeps it all with bars, cover crops its sides, stretch
// squeezes it. The card's red rises from 0 at the left edge to 255 at the right.
TEST(RenderFootageTest, FitDecidesHowAnInputOfAnotherShapeFillsTheSize) {
    TempFolder folder;
    writeCard(folder / "wide.png", 40, 20);
    struct Case {
        const char* fit;
        // Tells contain from the other two: halving 40x20 gives 20x10, centred with 5 empty rows
        // above and below, so row 0 is transparent. Cover and stretch fill every row.
        std::uint8_t topAlpha; ///< at (10, 0)
        // Tells cover from the other two: it keeps the card's scale and cuts 10 columns from each
        // side, so the left edge shows card column 10, about a quarter of the way to 255. In
        // contain and stretch the left edge blends card columns 0 and 1, which gives about 3.
        int leftRed;           ///< at (0, 10)
    };
    const Case cases[] = {{"contain", 0, 3}, {"cover", 255, 68}, {"stretch", 255, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fit);
        const std::string out = std::string(c.fit) + ".png";
        const CommandResult result = runRender(
            withPassThrough({"-q", "-i", "wide.png", "--size", "20x20", "--fit", c.fit, "-o", out}),
            folder.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const render::Image image = loadPng(folder / out);
        EXPECT_EQ(pixelAt(image, 10, 0)[3], c.topAlpha);
        EXPECT_EQ(pixelAt(image, 10, 10)[3], 255);
        // The margin of 8 leaves room for differences in filtering and is still far smaller than
        // the gap between 3 and 68.
        EXPECT_NEAR(pixelAt(image, 0, 10)[0], c.leftRed, 8);
    }
}

// Messages a user meets on real material; each a single line.
TEST(RenderFootageTest, MessagesSayWhatIsWrongAndWhatToDo) {
    TempFolder folder;
    writeCard(folder / "card.png", 24, 16);
    // Wider than any GL 4.1 implementation takes (16384 is the most Mesa allows), and cheap.
    writeFlat(folder / "wide.png", 90, 90, 90, 40000, 2);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string message;
        std::vector<std::string> made; ///< files the render leaves under "made"
    };
    // The rows show a contrast to keep: a plain file name in a missing folder is an error, while a
    // numbered pattern creates its folder. The last row takes the input that was just refused and
    // succeeds, because --size is what has to fit the limit, not the file.
    const Case cases[] = {
        {"a file where a folder should be",
         {"-i", "card.png", "-o", "card.png/out.png"},
         1,
         "cannot write \"card.png/out.png\": \"card.png\" is a file, not a folder",
         {}},
        {"a missing folder",
         {"-i", "card.png", "-o", "nowhere/out.png"},
         1,
         "folder \"nowhere\" does not exist",
         {}},
        {"above the GL size limit",
         {"-i", "wide.png", "-o", "out.png"},
         1,
         "the input is 40000x2, above this GL's limit of ",
         {}},
        {"a numbered pattern makes its folder",
         {"-q", "-i", "card.png", "--frames", "2", "-o", "made/f_%02d.png"},
         0,
         "",
         {"f_01.png", "f_02.png"}},
        {"--size brings a large input within the limit",
         {"-q", "-i", "wide.png", "--size", "400x20", "--fit", "stretch", "-o", "made/s_%d.png"},
         0,
         "",
         {"s_1.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two rows write into "made" and each expects only its own files there; for the failing
        // rows the listing has to come back empty.
        fs::remove_all(folder / "made");
        const CommandResult result = runRender(withPassThrough(c.arguments), folder.path());
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.message.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_EQ(lineCount(result.err), 1u) << result.err;
        }
        EXPECT_EQ(folder.entries("made"), c.made);
    }
    // Repeats the refused run to check the advice at the end of its message. 40000 shrunk to 16384
    // is a factor of 0.41, which leaves 0.82 of the 2 rows, given as 1 because a picture needs at
    // least one row. The numbers hold for a GL whose limit is 16384.
    const CommandResult limit =
        runRender(withPassThrough({"-i", "wide.png", "-o", "out.png"}), folder.path());
    EXPECT_NE(limit.err.find("; render it smaller with --size, such as --size 16384x1"),
              std::string::npos)
        << "the suggestion keeps the input's shape within llvmpipe's 16384: " << limit.err;

    // Here there is no GPU: --gpu says that it rendered in software after all.
    const CommandResult gpu =
        runRender(withPassThrough({"--gpu", "-i", "card.png", "-o", "gpu.png"}), folder.path());
    // Finding no GPU is not an error: the render must still succeed and merely add a note.
    ASSERT_EQ(gpu.status, 0) << gpu.err;
    // The note is checked only if the run's own output names llvmpipe, so on a machine where --gpu
    // does find a GPU the test passes without it.
    if (gpu.out.find("llvmpipe") != std::string::npos) {
        EXPECT_EQ(gpu.err.rfind("quarn-render: note: --gpu found no GPU to render on: rendering "
                                "in software on llvmpipe",
                                0),
                  0u)
            << gpu.err;
    }
}

} // namespace
} // namespace fx::test

// Video through ffmpeg: encoding a GIF and a video, decoding a video as input, and a failed
// render that leaves no file. Skipped where ffmpeg is not installed.
#include "tests/render/Fixtures.h"
#include "tests/render/RenderCommand.h"

#include "tools/render/ImageFiles.h"
#include "tools/render/Subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fx::test {
namespace {

// Skipping in SetUp keeps the test body from running at all. Both programs are required, since the
// tests call ffprobe directly as well as through the command.
class RenderVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (render::findProgram("ffmpeg").empty() || render::findProgram("ffprobe").empty())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
};

// What ffprobe says of a file's streams: "video 33x17" and "audio", one line each, and the
// duration of the longest as "duration 1.0".
std::string probe(const std::string& path) {
    // The path is put in single quotes, so it must not contain one. Error text is read along with
    // the answer, but a line that fits none of the three forms below is dropped, so a failed probe
    // shows up as lines missing from the result.
    const std::string command =
        "ffprobe -v error -show_entries stream=codec_type,width,height:format=duration -of "
        "csv=p=0 '" +
        path + "' 2>&1";
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    std::string out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        // Removes empty trailing fields, without which an audio line followed by commas would not
        // equal "audio" below.
        while (!line.empty() && line.back() == ',')
            line.pop_back();
        if (line.rfind("video,", 0) == 0) {
            // The search starts at 6, just past "video,". In "video,33,17" it finds the comma at
            // 8, which gives the width 33 and the height 17.
            const std::size_t comma = line.find(',', 6);
            out += "video " + line.substr(6, comma - 6) + "x" + line.substr(comma + 1) + "\n";
        } else if (line == "audio") {
            out += "audio\n";
        } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            char rounded[32];
            // One decimal absorbs the small differences between containers and audio frame sizes,
            // so that 1.021 and 1.0 both read as 1.0.
            std::snprintf(rounded, sizeof rounded, "duration %.1f\n", std::atof(line.c_str()));
            out += rounded;
        }
    }
    return out;
}

// Returns the raw status of std::system, which callers only compare with 0. The parentheses make
// the redirection cover a whole chain of commands, and a failed cd stops the chain before it
// starts.
int shell(const std::string& command, const std::string& folder) {
    return std::system(("cd '" + folder + "' && (" + command + ") >/dev/null 2>&1").c_str());
}

// What `command`, run in `folder`, writes to its standard output, bytes as they come.
std::string shellOutput(const std::string& command, const std::string& folder) {
    std::string bytes;
    if (std::FILE* pipe =
            popen(("cd '" + folder + "' && " + command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        // Reads by count and not by line, because raw video and sound contain zero bytes that
        // would end a C string early. The exit status is not passed on, so a failed command shows
        // only as short or empty output.
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            bytes.append(buffer, got);
        pclose(pipe);
    }
    return bytes;
}

/// An orange picture whose alpha rises from 0 at the left edge to 255 at the right.
render::Image keyedPicture(std::uint32_t width, std::uint32_t height) {
    // The width must be at least 2, as the ramp divides by width - 1. At column 48 a picture 64
    // wide has alpha 48 * 255 / 63 = 194, and one 62 wide has 200; the tests below sample that
    // column.
    render::Image keyed = flatImage(width, height, 200, 120, 40);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            keyed.pixels[(y * width + x) * 4 + 3] =
                static_cast<std::uint8_t>(x * 255 / (width - 1));
    return keyed;
}

// The moments (seconds) where loud samples or bright frames begin after a tenth of a second
// without any.
std::vector<double> onsets(const std::vector<int>& levels, int threshold, double rate) {
    std::vector<double> times;
    double last = -1.0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // The gap is measured from the last level above the threshold and not from the last onset,
        // so a long event counts once. A 1000 Hz tone falls under the threshold twice in every
        // cycle, but for far less than 0.1 s, so it stays one event.
        if (levels[i] <= threshold) continue;
        const double now = double(i) / rate;
        if (times.empty() || now - last > 0.1) times.push_back(now);
        last = now;
    }
    return times;
}

// Goes round in full: one run encodes two files at once, a second repeats the GIF, and a third
// reads the video back as input, so the frame count is tested through both encoding and decoding.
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
    // The first six bytes of a GIF name its version, which shows that the content and not just the
    // file name is right.
    EXPECT_EQ(fileBytes(folder / "anim.gif").substr(0, 6), "GIF89a");

    result = runRender(withOutputs({"again.gif"}), folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fileBytes(folder / "again.gif"), fileBytes(folder / "anim.gif"))
        << "same command, same GIF";

    // No --frames is given here, so the number of pictures written comes from the video itself.
    result = runRender({"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", "clip.mkv", "-o", "decoded"},
                       folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> frames = folder.entries("decoded");
    ASSERT_EQ(frames.size(), 8u) << "every frame of the video, none repeated or dropped";
    const render::Image last = loadPng(folder / ("decoded/" + frames.back()));
    EXPECT_EQ(last.width, 64u);
    EXPECT_EQ(last.height, 36u);
}

// The plugin fails before any frame exists. The empty folder then shows that neither never.gif nor
// a temporary name for it stays behind.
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
    // A single newline means that the command reports once, with whatever ffprobe printed folded
    // into the same line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"broken.mp4"});
}

// A 33x17 clip with sound, as ffmpeg's test sources make it, through the pass-through plugin.
TEST_F(RenderVideoTest, OddSizesKeepTheirSizeOrRepeatTheEdgeAndSoundComesAlong) {
    TempFolder folder;
    // The clip is encoded as 4:4:4 because 4:2:0 shares colour between pairs of columns and rows
    // and so needs even sides. One second at 10 fps gives ten frames, from which the durations
    // below follow.
    ASSERT_EQ(shell("ffmpeg -f lavfi -i testsrc=size=33x17:rate=10 -f lavfi -i "
                    "sine=frequency=440:sample_rate=48000 -t 1 -c:v libx264 -pix_fmt yuv444p "
                    "-c:a aac clip.mkv",
                    folder.path()),
              0);
    // Kept to show at the end that the refused overwrite did not touch the input.
    const std::string clip = fileBytes(folder / "clip.mkv");
    // Checks the source and probe() itself first, so that a wrong result further down is about the
    // render.
    ASSERT_EQ(probe(folder / "clip.mkv"), "video 33x17\naudio\nduration 1.0\n");

    struct Output {
        const char* name;
        std::string probed;
    };
    struct Case {
        std::vector<std::string> arguments;
        std::vector<Output> outputs;
        bool grown; ///< the summary names a grown size
    };
    // Only the first case has a 4:2:0 .mp4, which is what grows from 33x17 to 34x18. The last two
    // cut the clip: 0.3 s is three frames and --frames 4 is 0.4 s at 10 fps, and since the longest
    // stream sets the duration, the sound has to be cut too.
    const Case cases[] = {
        {{},
         {{"out.mp4", "video 34x18\naudio\nduration 1.0\n"},
          {"out.mov", "video 33x17\naudio\nduration 1.0\n"},
          {"out.webm", "video 33x17\naudio\nduration 1.0\n"},
          {"silent.gif", "video 33x17\nduration 1.0\n"}},
         true},
        {{"--chroma", "444"}, {{"full.mp4", "video 33x17\naudio\nduration 1.0\n"}}, false},
        {{"--start", "0.5", "--duration", "0.3"},
         {{"part.mov", "video 33x17\naudio\nduration 0.3\n"}},
         false},
        {{"--frames", "4"}, {{"four.mov", "video 33x17\naudio\nduration 0.4\n"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputs.front().name);
        // Run without -q, because the summary on standard output is checked below. Standard error
        // still has to stay empty, as it is not a terminal here.
        std::vector<std::string> arguments = {"--plugin", FX_PASSTHROUGH_PLUGIN, "-i", "clip.mkv"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        for (const Output& output : c.outputs)
            arguments.insert(arguments.end(), {"-o", output.name});
        const CommandResult result = runRender(arguments, folder.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        for (const Output& output : c.outputs)
            EXPECT_EQ(probe(folder / output.name), output.probed) << output.name;
        // Compares whether the text is present with whether it should be, so a summary that claims
        // a grown size in the other cases fails as well.
        EXPECT_EQ(result.out.find("out.mp4 (h264, 34x18: 4:2:0 needs even sides") !=
                      std::string::npos,
                  c.grown)
            << "the summary names the size written: " << result.out;
    }

    // The grown column and row repeat the edge: they share a chroma sample with the picture's
    // last column and row, so they decode as these do, where black padding would not.
    ASSERT_EQ(runRender({"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", "out.mp4", "--frames", "1",
                         "-o", "edge.png"},
                        folder.path())
                  .status,
              0);
    const render::Image edge = loadPng(folder / "edge.png");
    ASSERT_EQ(edge.width, 34u);
    ASSERT_EQ(edge.height, 18u);
    int worst = 0;
    // Column 33 is the added one and column 32 the last of the picture; rows 17 and 16 pair up the
    // same way below. Brightness is still coded for each pixel, so lossy compression can part the
    // two a little, hence a limit of 16 levels and not 0.
    for (std::uint32_t y = 0; y < 18; ++y)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(pixelAt(edge, 33, y)[c] - pixelAt(edge, 32, y)[c]));
    for (std::uint32_t x = 0; x < 34; ++x)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(pixelAt(edge, x, 17)[c] - pixelAt(edge, x, 16)[c]));
    EXPECT_LE(worst, 16) << "the added column and row look like their neighbours";

    // The input is never the output, -y or not.
    const CommandResult same =
        runRender({"-y", "-i", "clip.mkv", "--frames", "2", "-o", "./clip.mkv"}, folder.path());
    // "./clip.mkv" is spelt differently from the input but is the same file, so comparing the two
    // arguments as text would miss it. The status is 2 here, where a render that fails gives 1.
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("is the input \"clip.mkv\""), std::string::npos) << same.err;
    EXPECT_EQ(fileBytes(folder / "clip.mkv"), clip);
}

// A phone's clip is stored sideways with a rotation to show it by: the frames come out as
// ffmpeg itself shows them, at the turned size.
TEST_F(RenderVideoTest, RotatedClipsComeOutAsFfmpegShowsThem) {
    TempFolder folder;
    ASSERT_EQ(shell("ffmpeg -f lavfi -i testsrc=size=32x16:rate=10 -t 0.3 -c:v libx264 -pix_fmt "
                    "yuv444p stored.mp4",
                    folder.path()),
              0);
    struct Case {
        const char* rotate;
        std::uint32_t width, height;
    };
    // A quarter turn swaps the sides, so 32x16 becomes 16x32 at 90 and 270 degrees and stays as it
    // is at 180.
    for (const Case& c : {Case{"90", 16, 32}, Case{"180", 32, 16}, Case{"270", 16, 32}}) {
        SCOPED_TRACE(c.rotate);
        const std::string phone = std::string("phone") + c.rotate + ".mp4";
        const std::string shown = std::string("shown") + c.rotate + ".png";
        // Copying the stream changes only the rotation tag, so all three clips hold the same
        // encoded pictures. The second ffmpeg call writes the reference: the first frame as ffmpeg
        // turns it by itself.
        ASSERT_EQ(shell("ffmpeg -i stored.mp4 -c copy -metadata:s:v rotate=" +
                            std::string(c.rotate) + " " + phone + " && ffmpeg -i " + phone +
                            " -frames:v 1 -pix_fmt rgba " + shown,
                        folder.path()),
                  0);
        const CommandResult result = runRender(
            {"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", phone, "-o", "out"}, folder.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // The clip lasts 0.3 s at 10 fps, which is three frames.
        ASSERT_EQ(folder.entries("out").size(), 3u);
        const render::Image first = loadPng(folder / "out/frame_0001.png");
        const render::Image expected = loadPng(folder / shown);
        EXPECT_EQ(first.width, c.width);
        EXPECT_EQ(first.height, c.height);
        // Exact equality is fair here, since both sides start from the same encoded frame and PNG
        // loses nothing.
        EXPECT_EQ(first.pixels, expected.pixels) << "pixel for pixel what ffmpeg decodes";
        // The next case writes to the same folder name, and its count of three must not include
        // frames from this one.
        std::filesystem::remove_all(folder / "out");
    }
}

// Frames of varying length: 30 fps, then 15 fps. Each frame is placed where ffmpeg's own fps
// filter places it, so the flashes stay with the beeps that go with them, the sound stops with
// the last frame, and a warning says the rate varies.
TEST_F(RenderVideoTest, VariableRateClipsKeepPictureAndSoundTogether) {
    TempFolder folder;
    // At 30 fps the flashes fall on frame 15 (0.5 s) and frame 48 (1.6 s), where the beeps start.
    // After one second the filter keeps only even frame numbers, so 48 survives and the rate
    // halves. The second command copies the same streams into MP4, which stores frame times
    // differently.
    ASSERT_EQ(shell("ffmpeg -f lavfi -i \"color=black:s=32x16:r=30:d=2,drawbox=c=white:t=fill:"
                    "enable='between(t,0.49,0.51)+between(t,1.59,1.61)'\" -f lavfi -i "
                    "\"aevalsrc='if(between(t,0.5,0.55)+between(t,1.6,1.65),0.8*sin(2*PI*1000*t),"
                    "0)':s=48000:d=2\" -vf \"select='lt(t,1)+not(mod(n,2))'\" -fps_mode vfr -c:v "
                    "libx264 -pix_fmt yuv444p -c:a aac varying.mkv && ffmpeg -i varying.mkv -c "
                    "copy varying.mp4",
                    folder.path()),
              0);
    // Written as MP4 at once, the last frame is stored shorter than the sound.
    ASSERT_EQ(shell("ffmpeg -f lavfi -i \"color=black:s=32x16:r=30:d=4,drawbox=c=white:t=fill:"
                    "enable='between(t,0.49,0.51)+between(t,2.99,3.01)'\" -f lavfi -i "
                    "\"aevalsrc='if(between(t,0.5,0.55)+between(t,3,3.05),0.8*sin(2*PI*1000*t),"
                    "0)':s=48000:d=4\" -vf \"select='lt(t,2)+not(mod(n,2))'\" -fps_mode vfr -c:v "
                    "libx264 -pix_fmt yuv444p -c:a aac steps.mp4",
                    folder.path()),
              0);
    auto brightnessOf = [&](const std::string& command) {
        const std::string grey = shellOutput(command, folder.path());
        std::vector<int> brightness;
        // A grey frame of 32x16 takes 512 bytes, and an incomplete last one is left out. Byte 144
        // is column 16 of row 4; since a flash fills the whole picture, one pixel is enough to
        // tell it.
        for (std::size_t at = 0; at + 32 * 16 <= grey.size(); at += 32 * 16)
            brightness.push_back(static_cast<unsigned char>(grey[at + 16 * 8 + 16]));
        return brightness;
    };
    auto flashFrames = [](const std::vector<int>& brightness) {
        std::vector<std::size_t> frames;
        for (std::size_t i = 0; i < brightness.size(); ++i)
            if (brightness[i] > 128) frames.push_back(i);
        return frames;
    };
    for (const char* clip : {"varying.mkv", "varying.mp4", "steps.mp4"}) {
        SCOPED_TRACE(clip);
        // The three clips share one output name, so -y is needed from the second on.
        const CommandResult result = runRender(
            {"--plugin", FX_PASSTHROUGH_PLUGIN, "-y", "-i", clip, "-o", "out.mp4"}, folder.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "quarn-render: warning: \"" + std::string(clip) +
                                  "\" has a variable frame rate: its frames are placed at 30 fps "
                                  "by their times, a longer one repeated, as ffmpeg's fps filter "
                                  "does\n");

        const std::vector<int> brightness =
            brightnessOf("ffmpeg -i out.mp4 -f rawvideo -pix_fmt gray -");
        // ffmpeg's own placement of the source frames serves as the reference. The render must
        // match it in the number of frames and in which of them are lit, including a flash frame
        // repeated to fill the 15 fps stretch.
        const std::vector<int> reference = brightnessOf("ffmpeg -i " + std::string(clip) +
                                                        " -vf fps=30 -f rawvideo -pix_fmt gray -");
        EXPECT_EQ(brightness.size(), reference.size());
        EXPECT_NE(result.out.find(std::to_string(reference.size()) + " frames at 32x16, 30 fps"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(flashFrames(brightness), flashFrames(reference)) << "as ffmpeg places them";

        const std::string sound =
            shellOutput("ffmpeg -i out.mp4 -f s16le -ac 1 -ar 8000 -", folder.path());
        std::vector<int> loudness;
        // Samples are 16 bits, low byte first. The casts to unsigned char stop a byte of 0x80 or
        // more from spreading its sign over the other half: 0x10 then 0xF0 makes 0xF010, which is
        // -4080, so the loudness is 4080.
        for (std::size_t at = 0; at + 1 < sound.size(); at += 2)
            loudness.push_back(std::abs(
                static_cast<std::int16_t>(static_cast<unsigned char>(sound[at]) |
                                          (static_cast<unsigned char>(sound[at + 1]) << 8))));
        // Both thresholds sit well inside the signal: 128 is midway from black to white, and 8000
        // is under a third of the tone's peak of about 26000. A flash that is repeated over two
        // frames still counts as one onset.
        const std::vector<double> flashes = onsets(brightness, 128, 30.0);
        const std::vector<double> beeps = onsets(loudness, 8000, 8000.0);
        ASSERT_EQ(flashes.size(), 2u);
        ASSERT_EQ(beeps.size(), 2u);
        // One frame of 33 ms is allowed, since a picture can only start on a frame boundary while
        // a sound can start between two.
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(flashes[k], beeps[k], 1.0 / 30) << "flash and beep " << k + 1;
        // The limit of 25 ms is shorter than a frame, so sound that runs a whole frame too long or
        // too short fails.
        EXPECT_NEAR(loudness.size() / 8000.0, brightness.size() / 30.0, 0.025)
            << "the sound lasts as long as the pictures";
    }
}

// A transport stream with damaged picture data: ffmpeg conceals what it cannot decode and goes
// on, and the render says how many errors it reported.
TEST_F(RenderVideoTest, DecodeErrorsAreCountedInAWarning) {
    TempFolder folder;
    ASSERT_EQ(shell("ffmpeg -f lavfi -i testsrc2=size=320x180:rate=30 -t 2 -c:v libx264 -pix_fmt "
                    "yuv420p clip.ts",
                    folder.path()),
              0);
    // Every 7th packet of picture data that continues a frame, scrambled after its header.
    std::string bytes = fileBytes(folder / "clip.ts");
    int continued = 0;
    // A transport stream is a row of 188-byte packets, so the loop can step through the file
    // without parsing anything else.
    for (std::size_t at = 0; at + 188 <= bytes.size(); at += 188) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
        // The stream number has 13 bits, the low five of byte 1 and all of byte 2: 0x01 and 0x00
        // give 0x100. The test below also passes over packets with the 0x40 bit set, which start a
        // new unit, so the headers that carry the frame times stay readable.
        const unsigned pid = (byte(1) & 0x1fu) << 8 | byte(2);
        if (byte(0) != 0x47 || (byte(1) & 0x40) != 0 || pid != 0x100) continue;
        if (++continued % 7 != 0) continue;
        // The bytes up to 7 stay as they are, so the packet is still recognised and sent to the
        // decoder. XOR changes values but not the length, which keeps later packets in place.
        for (std::size_t i = 8; i < 188; ++i)
            bytes[at + i] = static_cast<char>(bytes[at + i] ^ 0x5a);
    }
    // More than 50 packets means that at least seven were scrambled. Without this check, a clip
    // that packs differently could leave the file undamaged and the failure below hard to explain.
    ASSERT_GT(continued, 50) << "the clip has packets to damage";
    std::ofstream(folder / "damaged.ts", std::ios::binary) << bytes;

    // The undamaged clip goes through the same command first, which ties the warning below to the
    // scrambled packets.
    const CommandResult clean = runRender(
        {"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", "clip.ts", "-o", "clean"}, folder.path());
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    const CommandResult damaged =
        runRender({"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", "damaged.ts", "-o", "damaged"},
                  folder.path());
    ASSERT_EQ(damaged.status, 0) << damaged.err;
    // The warning appears in spite of -q. The number of errors is left out of the comparison,
    // because it depends on how the decoder meets the damage.
    EXPECT_EQ(damaged.err.rfind("quarn-render: warning: ffmpeg reported ", 0), 0u) << damaged.err;
    EXPECT_NE(damaged.err.find(" errors (the last: \""), std::string::npos) << damaged.err;
    EXPECT_NE(damaged.err.find("\") while decoding \"damaged.ts\": frames may be missing or "
                               "damaged\n"),
              std::string::npos)
        << damaged.err;
    // However many errors ffmpeg reported, they are summed up in one line.
    EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1) << damaged.err;
}

// A keyed subject: alpha rising across the picture, through .mov and .webm and back.
TEST_F(RenderVideoTest, MovAndWebmKeepAlphaWithinAFewLevels) {
    TempFolder folder;
    const render::Image keyed = keyedPicture(64, 32);
    std::string error;
    ASSERT_TRUE(render::writePngFile(folder / "keyed.png", keyed, &error)) << error;
    const CommandResult result =
        runRender({"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", "keyed.png", "--frames", "3",
                   "-o", "keyed.mov", "-o", "keyed.webm", "-o", "flat.mp4"},
                  folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "quarn-render: note: flat.mp4 has no alpha: transparent parts show over "
                          "black (.mov, .webm, .gif and PNG outputs keep alpha)\n")
        << "said once, for the one output without alpha";

    struct Case {
        const char* video;
        int worst; ///< levels of alpha lost at most
    };
    // The limits follow the formats: the .mov may be off by a rounding step, while the .webm is
    // compressed more heavily and is allowed 6 levels.
    for (const Case& c : {Case{"keyed.mov", 1}, Case{"keyed.webm", 6}}) {
        SCOPED_TRACE(c.video);
        const std::string back = std::string(c.video) + ".png";
        ASSERT_EQ(runRender({"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", c.video, "--frames",
                             "1", "-o", back},
                            folder.path())
                      .status,
                  0);
        const render::Image decoded = loadPng(folder / back);
        ASSERT_EQ(decoded.width, 64u);
        int worst = 0;
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 64; ++x)
                worst =
                    std::max(worst, std::abs(pixelAt(decoded, x, y)[3] - pixelAt(keyed, x, y)[3]));
        EXPECT_LE(worst, c.worst);
        // Alpha is 194 at this pixel, so a colour left premultiplied would read 200 * 194 / 255 =
        // 152 and fall far outside the 6 levels allowed.
        EXPECT_NEAR(pixelAt(decoded, 48, 16)[0], 200, 6) << "straight colour kept";
    }
}

// HAP for VJ hosts: ffmpeg reads each kind back; only hap-alpha keeps the key. HAP takes
// sides in multiples of 4, so 62x30 grows to 64x32 with its edge repeated.
TEST_F(RenderVideoTest, HapOutputsAreReadBackAndHapAlphaKeepsTheKey) {
    // The spaces on both sides match the encoder's name as a column of the list, and not a longer
    // word that contains it. Any existing folder would do for this call, as nothing is written.
    if (shellOutput("ffmpeg -hide_banner -encoders", "/").find(" hap ") == std::string::npos)
        GTEST_SKIP() << "this ffmpeg has no HAP encoder";
    TempFolder folder;
    const render::Image keyed = keyedPicture(62, 30);
    std::string error;
    ASSERT_TRUE(render::writePngFile(folder / "keyed.png", keyed, &error)) << error;
    struct Case {
        const char* codec;
        const char* summary;
        int worstAlpha; ///< levels of alpha lost at most; -1: opaque everywhere
    };
    const Case cases[] = {{"hap", "(HAP, 64x32: HAP needs sides in multiples of 4", -1},
                          {"hap-alpha", "(HAP with alpha, 64x32", 8},
                          {"hap-q", "(HAP Q, 64x32", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string video = std::string(c.codec) + ".mov";
        const CommandResult result =
            runRender({"--plugin", FX_PASSTHROUGH_PLUGIN, "-i", "keyed.png", "--frames", "2",
                       "--codec", c.codec, "-o", video},
                      folder.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(c.summary), std::string::npos) << result.out;
        // Asks ffprobe directly because probe() leaves out the codec name. All three kinds report
        // the same codec, so the summary above and the alpha below are what tell them apart.
        EXPECT_EQ(shellOutput("ffprobe -v error -show_entries stream=codec_name,width,height -of "
                              "csv=p=0 " +
                                  video,
                              folder.path()),
                  "hap,64,32\n");
        const std::string back = std::string(c.codec) + ".png";
        ASSERT_EQ(runRender({"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", video, "--frames", "1",
                             "-o", back},
                            folder.path())
                      .status,
                  0);
        const render::Image decoded = loadPng(folder / back);
        ASSERT_EQ(decoded.width, 64u);
        int worst = 0;
        // Covers only the 62x30 of the original picture; the added columns and rows have no
        // counterpart in it.
        for (std::uint32_t y = 0; y < 30; ++y)
            for (std::uint32_t x = 0; x < 62; ++x) {
                // For -1 the expected alpha is 255 everywhere and the limit below becomes 0, so a
                // single pixel that is not fully opaque fails the case.
                const int expected = c.worstAlpha < 0 ? 255 : pixelAt(keyed, x, y)[3];
                worst = std::max(worst, std::abs(pixelAt(decoded, x, y)[3] - expected));
            }
        EXPECT_LE(worst, std::max(c.worstAlpha, 0));
        if (c.worstAlpha >= 0) {
            // Checked only where alpha is kept, since the other kinds show the colour over black.
            // Alpha is 200 here, so a premultiplied value would be 157, well outside the 12
            // levels.
            EXPECT_NEAR(pixelAt(decoded, 48, 16)[0], 200, 12) << "straight colour kept";
        }
    }
}

// A clip cut short, and a rate of NTSC video, as the user knows them.
TEST_F(RenderVideoTest, CutClipsAreNamedAndNtscRatesKeptExactly) {
    TempFolder folder;
    // Three seconds at 10 fps are the 30 frames the header announces. Keeping the first 60 percent
    // of the bytes leaves that header whole, so the cut file still opens and only its later frames
    // are missing.
    ASSERT_EQ(shell("ffmpeg -f lavfi -i testsrc=size=32x16:rate=10 -t 3 -c:v libx264 -pix_fmt "
                    "yuv444p whole.mkv && head -c $(( $(stat -c %s whole.mkv) * 6 / 10 )) "
                    "whole.mkv > cut.mkv",
                    folder.path()),
              0);
    const CommandResult cut = runRender(
        {"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", "cut.mkv", "-o", "frames"}, folder.path());
    // A short clip is a warning and not a failure: the frames that could be read are written and
    // the status is 0.
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.err.rfind("quarn-render: warning: \"cut.mkv\" ends after ", 0), 0u) << cut.err;
    // Where the cut falls among the frames depends on the encoder, so the text leaves out how many
    // were read.
    EXPECT_NE(cut.err.find(" frames of the 30 it announces (File ended prematurely)\n"),
              std::string::npos)
        << cut.err;
    EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1);

    const CommandResult ntsc =
        runRender({"-q", "--size", "32x16", "--frames", "3", "--fps", "29.97", "-o", "ntsc.mkv"},
                  folder.path());
    ASSERT_EQ(ntsc.status, 0) << ntsc.err;
    // 29.97 is taken to mean the exact NTSC fraction, about 29.97003. A literal 2997/100 would be
    // reported differently here and would slowly drift from real NTSC material.
    EXPECT_EQ(shellOutput("ffprobe -v error -show_entries stream=r_frame_rate -of csv=p=0 ntsc.mkv",
                          folder.path()),
              "30000/1001\n");
}

// ffmpeg failing as it does on a full disk or under the out-of-memory killer, played by a
// stand-in on PATH: the message names the output as the user gave it, never its temporary
// name, and says what the failure means. No file is left, and the PNG that -y would replace
// beside it stays as it was.
TEST(RenderVideoMessagesTest, FfmpegFailuresNameTheOutputAndTheirCause) {
    TempFolder folder;
    TempFolder tools;
    std::ofstream(folder / "taken.png") << "mine";
    struct Case {
        const char* name;
        const char* script; ///< the stand-in's body; "$out" is the path it was told to write
        std::string message;
    };
    // The first script reads all its input and fails only at the end, as when the last write finds
    // no room. The second kills its own shell at once without reading, so the command has to
    // report the signal and not merely a pipe that closed.
    const Case cases[] = {
        {"a full disk at the end",
         "cat >/dev/null; echo \"$out: No space left on device\" >&2; exit 1",
         "/ffmpeg failed: out.mp4: No space left on device"},
        {"killed for want of memory", "kill -9 $$",
         "killed (signal 9), most likely by the kernel for want of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty loop runs over all arguments and leaves the last one in $out, which is where
        // ffmpeg takes its output path. The stream is a temporary, so the file is closed and
        // complete before the command starts it.
        std::ofstream(tools / "ffmpeg") << "#!/bin/sh\nfor out; do :; done\n" << c.script << "\n";
        // A newly written file is not executable, and without that bit the search along PATH would
        // pass it over.
        std::filesystem::permissions(tools / "ffmpeg", std::filesystem::perms::owner_all);
        const CommandResult result =
            runRender({"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-y", "--size", "32x16", "--frames",
                       "1", "-o", "taken.png", "-o", "out.mp4"},
                      folder.path(), {{"PATH", tools.path() + ":/usr/bin:/bin"}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind("quarn-render: cannot write \"out.mp4\": ", 0), 0u)
            << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(".partial-"), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // The listing shows that neither the video nor a temporary file is left, and the next
        // check that taken.png was not replaced, although -y allowed it and its own frame did not
        // fail.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"taken.png"});
        EXPECT_EQ(fileBytes(folder / "taken.png"), "mine")
            << "replaced only by a render that succeeds";
    }
}

} // namespace
} // namespace fx::test

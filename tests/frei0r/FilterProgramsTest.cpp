// Debian's real ffmpeg and melt running quarn_corvane.so from the build folder (FREI0R_PATH), on
// tiny clips they make themselves, compared with quarn-render's frames of the same clips.
#include "tests/render/RenderCommand.h"
#include "tools/render/AlphaConversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fx::test {
namespace {

constexpr int kFrames = 8;

struct ProgramRun {
    int status = -1;
    std::string err;
};

// `command` in `folder` with the filter's folder on FREI0R_PATH; standard error kept. In the
// sanitizer suite the programs run with the sanitizer preloaded: their own leaks (melt's, at
// exit) are not the filter's, whose leaks the in-process tests look for.
ProgramRun shell(const std::string& command, const std::string& folder) {
    const std::string errFile = folder + "/stderr.txt";
    const std::string full = "cd '" + folder +
                             "' && export FREI0R_PATH='" FX_FREI0R_FOLDER
                             "' && export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                             "detect_leaks=0\" && " +
                             command + " >/dev/null 2>'" + errFile + "'";
    ProgramRun run;
    const int raw = std::system(full.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

bool have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// A lossless RGBA clip: PNG frames, and the same frames in a .mov (what melt reads).
void makeClip(const TempFolder& folder) {
    ASSERT_EQ(shell("mkdir clip && ffmpeg -v error -f lavfi -i testsrc2=size=64x36:rate=25 "
                    "-frames:v " +
                        std::to_string(kFrames) +
                        " -pix_fmt rgba clip/%02d.png && ffmpeg -v error -framerate 25 -i "
                        "clip/%02d.png -c:v png -pix_fmt rgba clip.mov",
                    folder.path())
                  .status,
              0);
}

std::vector<render::Image> frames(const TempFolder& folder, const std::string& sub) {
    std::vector<render::Image> list;
    for (const std::string& name : folder.entries(sub))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".png")
            list.push_back(loadPng(folder / (sub + "/" + name)));
    return list;
}

// Share of pixels with a channel more than 3/255 away.
double differingPixels(const render::Image& a, const render::Image& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return 1.0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > 3) {
                ++differing;
                break;
            }
    return double(differing) / double(a.pixels.size() / 4);
}

// Frames of `sub` match quarn-render's, frame for frame: at least 99.9 % of pixels within 3/255.
void expectMatches(const TempFolder& folder, const std::string& sub,
                   const std::vector<render::Image>& expected) {
    const std::vector<render::Image> got = frames(folder, sub);
    ASSERT_EQ(got.size(), expected.size()) << sub;
    for (std::size_t n = 0; n < got.size(); ++n)
        EXPECT_LE(differingPixels(got[n], expected[n]), 0.001) << sub << " frame " << n + 1;
}

// The settings of every comparison, which let the time show (the body's inertia and the studio
// relief follow the physics' step): as ffmpeg takes them, in order and on frei0r's scales
// (options by label or index), and as melt takes them, by name.
const char* const kFfmpegSettings =
    "Sunset|0.5|0.5|0.4|0.3|0.6|0|1|0|1|0.6|0.92929292929292928|1|0.35|1|1|None|0.8|1|Person|1";
const char* const kMeltSettings =
    "Palette=Sunset Levels=0.5 Studio_3D=1 Inertia=1 Scope=Person 'Mask_Source=Luma Key'";

class FilterPrograms : public testing::Test {
protected:
    void SetUp() override {
        if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        makeClip(folder);
        const CommandResult render =
            runRender({"-q", "-i", "clip", "--fps", "25", "--set", "Palette=Sunset", "--set",
                       "Levels=4", "--set", "Studio_3D=1", "--set", "Inertia=2", "--set",
                       "Scope=Person", "--set", "Mask_Source=Luma Key", "-o", "expected/"},
                      folder.path());
        ASSERT_EQ(render.status, 0) << render.err;
        expected = frames(folder, "expected");
        ASSERT_EQ(expected.size(), std::size_t(kFrames));
    }
    TempFolder folder;
    std::vector<render::Image> expected;
};

// ffmpeg passes milliseconds from PNG frames, and an unset time after a conversion of an
// H.264 clip; both give quarn-render's frames. Taken as seconds, the milliseconds do not.
TEST_F(FilterPrograms, FfmpegFramesMatchQuarnRender) {
    const std::string filter =
        " -vf 'frei0r=filter_name=quarn_corvane:filter_params=" + std::string(kFfmpegSettings) +
        "'";
    ProgramRun run = shell("mkdir png && ffmpeg -v error -framerate 25 -i clip/%02d.png" + filter +
                               " png/%02d.png",
                           folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    expectMatches(folder, "png", expected);

    run = shell("mkdir h264 && ffmpeg -v error -framerate 25 -i clip/%02d.png -c:v libx264 "
                "-qp 0 -pix_fmt yuv444p clip.mp4 && ffmpeg -v error -i clip.mp4 -pix_fmt rgba "
                "decoded_%02d.png && mkdir decoded && mv decoded_*.png decoded/ && "
                "ffmpeg -v error -i clip.mp4" +
                    filter + " -pix_fmt rgba h264/%02d.png",
                folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const CommandResult render =
        runRender({"-q", "-i", "clip.mp4", "--set", "Palette=Sunset", "--set", "Levels=4", "--set",
                   "Studio_3D=1", "--set", "Inertia=2", "--set", "Scope=Person", "--set",
                   "Mask_Source=Luma Key", "-o", "expected264/"},
                  folder.path());
    ASSERT_EQ(render.status, 0) << render.err;
    expectMatches(folder, "h264", frames(folder, "expected264"));

    run = shell("mkdir wrong && FX_FREI0R_TIME=seconds ffmpeg -v error -framerate 25 -i "
                "clip/%02d.png" +
                    filter + " wrong/%02d.png",
                folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<render::Image> wrong = frames(folder, "wrong");
    ASSERT_EQ(wrong.size(), expected.size());
    EXPECT_GT(differingPixels(wrong.back(), expected.back()), 0.001)
        << "the time's unit shows nowhere in the picture";
}

// melt passes seconds and sets parameters by name: its frames are quarn-render's too.
TEST_F(FilterPrograms, MeltFramesMatchQuarnRender) {
    if (!have("melt")) GTEST_SKIP() << "melt is not installed";
    const std::string melt = "melt -silent clip.mov -filter frei0r.quarn_corvane " +
                             std::string(kMeltSettings) + " -consumer avformat:";
    ProgramRun run =
        shell("mkdir melt && " + melt + "melt/%02d.png vcodec=png pix_fmt=rgba", folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    expectMatches(folder, "melt", expected);

    run = shell("mkdir wrong && FX_FREI0R_TIME=milliseconds " + melt +
                    "wrong/%02d.png vcodec=png pix_fmt=rgba",
                folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<render::Image> wrong = frames(folder, "wrong");
    ASSERT_EQ(wrong.size(), expected.size());
    EXPECT_GT(differingPixels(wrong.back(), expected.back()), 0.001)
        << "the time's unit shows nowhere in the picture";
}

// A keyframed Mix, from the source at the first frame to the print at the last: every frame is
// drawn, further from the source than the one before.
TEST_F(FilterPrograms, MeltAppliesKeyframedParameters) {
    if (!have("melt")) GTEST_SKIP() << "melt is not installed";
    const std::string last = std::to_string(kFrames - 1);
    ProgramRun run =
        shell("mkdir melt && melt -silent clip.mov -filter frei0r.quarn_corvane "
              "Palette=Sunset Levels=0.5 'Mix=0=0;" +
                  last + "=1' -consumer avformat:melt/%02d.png vcodec=png pix_fmt=rgba",
              folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<render::Image> got = frames(folder, "melt");
    const std::vector<render::Image> source = frames(folder, "clip");
    ASSERT_EQ(got.size(), std::size_t(kFrames));
    EXPECT_LE(differingPixels(got.front(), source.front()), 0.001) << "Mix 0 is the source";
    double previous = 0.0;
    for (std::size_t n = 1; n < got.size(); ++n) {
        double sum = 0.0;
        for (std::size_t i = 0; i < got[n].pixels.size(); ++i)
            sum += std::abs(int(got[n].pixels[i]) - int(source[n].pixels[i]));
        const double mean = sum / double(got[n].pixels.size());
        EXPECT_GT(mean, previous + 1.0) << "frame " << n + 1;
        previous = mean;
    }
}

// Two render threads: one instance each, every few frames each, destroyed on the main thread.
TEST_F(FilterPrograms, ThreadedMeltRenderFinishes) {
    if (!have("melt")) GTEST_SKIP() << "melt is not installed";
    ProgramRun run = shell("mkdir melt && melt -silent clip.mov -filter frei0r.quarn_corvane "
                           "Palette=Sunset Levels=0.5 Material=Sparks Debris=1 Scope=Person "
                           "-consumer avformat:melt/%02d.png vcodec=png pix_fmt=rgba real_time=-2",
                           folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("GL error"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("quarn_corvane:"), std::string::npos) << run.err;
    const std::vector<render::Image> got = frames(folder, "melt");
    const std::vector<render::Image> source = frames(folder, "clip");
    ASSERT_EQ(got.size(), std::size_t(kFrames));
    for (std::size_t n = 0; n < got.size(); ++n)
        EXPECT_GT(differingPixels(got[n], source[n]), 0.05) << "frame " << n + 1;
}

} // namespace
} // namespace fx::test

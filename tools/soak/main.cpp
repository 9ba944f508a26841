// quarn-soak: a long run of an FFGL effect through plugMain, as a host that runs for hours:
// frames at mixed sizes, a parameter change every frame, two instances alive, one of them made
// anew every few hundred frames, and now and then every instance released and the plugin
// de-initialised and initialised again. It counts the live GL objects (textures, framebuffers,
// renderbuffers, programs, shaders, queries, buffers, vertex arrays), resident memory and GL
// errors, and fails when the objects do not return to their count before the first instance
// each time every instance is gone, or when a GL error or a failed frame is seen.
// See kUsage for its command line.
#include "tools/headless/EglContext.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/ObjectCounts.h"
#include "tools/headless/OutputTarget.h"
#include "tools/support/Arguments.h"
#include "tools/support/ExecutablePath.h"
#include "tools/support/Messages.h"
#include "tools/support/TestPattern.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace fx::headless;
using fx::support::fail;

constexpr unsigned kResizeEvery = 37; ///< frames between size changes

const char* const kUsage =
    R"(Usage: quarn-soak [--plugin PATH] [--frames N] [--churn-every N] [--restart-every N]
                  [--rss-growth-mb MB] [-q]

A long run of an FFGL effect through plugMain, as a host that runs for hours: frames at mixed
sizes, a parameter change every frame, two instances alive, one of them made anew every
--churn-every frames (300), and every --restart-every frames (1000) every instance released and
the plugin de-initialised and initialised again. It fails when the live GL objects do not return
to their count before the first instance each time every instance is gone, on a GL error or a
failed frame, or when resident memory grows by more than --rss-growth-mb (64) from the first
restart to the end (measured only when a restart happens, which needs --restart-every below
--frames). Without --plugin it loads the Quarn Corvane library built beside it.

  --frames N            frames to run, each through both instances (default 10000)
  -q                    print only the closing summary and failures
  -h, --help            print this help and exit
)";

struct SoakOptions {
    std::string pluginPath;
    unsigned frames = 10000;
    unsigned churnEvery = 300;    ///< frames between re-creations of the second instance
    unsigned restartEvery = 1000; ///< frames between full de-initialisations
    double rssGrowthLimit = 64.0;
    bool quiet = false;
    bool help = false;
};

// The command line; false with `error` set on a bad one.
bool parseOptions(int argc, char** argv, SoakOptions* o, std::string* error) {
    constexpr unsigned long kMaxCount = 0xFFFFFFFFul;
    fx::support::ArgumentCursor args(argc, argv);
    while (args.next()) {
        if (args.is("-h") || args.is("--help")) {
            o->help = true;
        } else if (args.is("--plugin", 1)) {
            o->pluginPath = args.value();
        } else if (args.is("--frames", 1) || args.is("--churn-every", 1) ||
                   args.is("--restart-every", 1)) {
            unsigned& into = args.current() == "--frames"        ? o->frames
                             : args.current() == "--churn-every" ? o->churnEvery
                                                                 : o->restartEvery;
            const auto n = args.wholeNumber(1, kMaxCount);
            if (!n) *error = args.takes("a number above 0");
            into = static_cast<unsigned>(n.value_or(into));
        } else if (args.is("--rss-growth-mb", 1)) {
            const auto mb = args.number(0.0, 1.0e9);
            if (!mb) *error = args.takes("a number of megabytes, 0 or more");
            o->rssGrowthLimit = mb.value_or(o->rssGrowthLimit);
        } else if (args.is("-q")) {
            o->quiet = true;
        } else {
            *error = args.unknown("--plugin, --frames, --churn-every, --restart-every, "
                                  "--rss-growth-mb, -q; see --help");
        }
        if (!error->empty()) return false;
    }
    return true;
}

// The frame sizes the run moves between. Wide sizes keep the analysis fields (480 texels wide,
// as tall as the aspect asks) small, so that thousands of frames take minutes on a software
// renderer.
constexpr std::pair<unsigned, unsigned> kSizes[] = {{256, 16}, {128, 8}, {320, 20},
                                                    {96, 12},  {64, 16}, {160, 40}};

// One input per size, each showing the test pattern at a frame of its own.
bool makeInputs(std::vector<InputTexture>* inputs, std::string* error) {
    inputs->resize(std::size(kSizes));
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        const auto [w, h] = kSizes[i];
        const std::vector<std::uint8_t> px =
            fx::support::testPattern(w, h, static_cast<unsigned>(i), true);
        if (!(*inputs)[i].create(px.data(), w, h, 0, 0, error)) return false;
    }
    return true;
}

struct SoakCounts {
    int glErrors = 0, failedFrames = 0, failedCalls = 0, restarts = 0, churns = 0;
    int leakingCheckpoints = 0;
};

// One parameter changes every frame: to the share `pick` of its range (an option to that share
// of its labels), or when `outside` is 1 or 2 to -1 or four times its maximum.
bool changeOneParameter(const HeadlessHost& host, const ParameterInfo& p, FFInstanceID instance,
                        float pick, unsigned outside) {
    float value = p.type == fx::ffgl::kParamOption
                      ? std::floor(pick * 0.999f * static_cast<float>(p.optionLabels.size()))
                      : p.min + (p.max - p.min) * pick;
    if (outside != 0) value = outside == 1 ? -1.0f : p.max * 4.0f;
    return host.setParameter(instance, p.index, value) == fx::ffgl::kSuccess;
}

// The instances draw frame `frame` into the host's output at w x h; answers the failed ones.
int drawFrame(const HeadlessHost& host, std::initializer_list<FFInstanceID> instances,
              const OutputTarget& output, const InputTexture& input, unsigned w, unsigned h,
              unsigned frame) {
    int failed = 0;
    for (FFInstanceID instance : instances) {
        host.setTime(instance, frame / 60.0);
        host.setBeatInfo(instance, 120.0f, static_cast<float>(std::fmod(frame / 120.0, 1.0)));
        HeadlessHost::bindOutput(output);
        glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        const std::vector<FFGLTextureStruct> records = {input.record()};
        if (host.processFrame(instance, records, output.framebuffer()) != fx::ffgl::kSuccess)
            ++failed;
    }
    return failed;
}

// The live GL objects and resident memory now, kept where they are above the peaks so far.
void samplePeak(unsigned frame, bool quiet, ObjectCounts* peak, double* peakRss) {
    const ObjectCounts live = ObjectCounts::count();
    for (std::size_t k = 0; k < live.n.size(); ++k)
        peak->n[k] = std::max(peak->n[k], live.n[k]);
    const double rss = residentMegabytes();
    *peakRss = std::max(*peakRss, rss);
    if (!quiet) {
        std::printf("frame %5u: %s; resident %.1f MB\n", frame, live.describe().c_str(), rss);
        std::fflush(stdout);
    }
}

// The closing summary, and whether the run passed. Memory growth is measured from the first
// restart, once the plugin's first-use allocations are made; without a restart there is none.
bool reportAndJudge(const SoakOptions& o, const SoakCounts& c, const ObjectCounts& baseline,
                    const ObjectCounts& peak, double startRss, double peakRss,
                    double firstCheckpointRss, double lastRss) {
    const bool measured = c.restarts > 0;
    const double growth = lastRss - firstCheckpointRss;
    char growthText[96];
    if (measured)
        std::snprintf(growthText, sizeof growthText, "%+.1f MB since the first restart", growth);
    else
        std::snprintf(growthText, sizeof growthText,
                      "no restart, so no growth measured: --restart-every is not below --frames");
    std::printf("quarn-soak: %u frames x 2 instances, %d full restarts, %d re-created instances; "
                "GL objects at their peak with instances: %s; resident %.1f MB at start, %.1f MB "
                "peak, %.1f MB at the end (%s); %d GL errors, %d failed frames, %d failed calls\n",
                o.frames, c.restarts, c.churns, peak.describe().c_str(), startRss, peakRss, lastRss,
                growthText, c.glErrors, c.failedFrames, c.failedCalls);
    bool ok = true;
    if (c.leakingCheckpoints > 0) {
        std::fprintf(stderr, "quarn-soak: GL objects did not return to their baseline (%s)\n",
                     baseline.describe().c_str());
        ok = false;
    }
    if (c.glErrors > 0 || c.failedFrames > 0 || c.failedCalls > 0) {
        std::fprintf(stderr, "quarn-soak: GL errors or failed calls\n");
        ok = false;
    }
    if (measured && growth > o.rssGrowthLimit) {
        std::fprintf(stderr, "quarn-soak: resident memory grew by %.1f MB (limit %.1f MB)\n",
                     growth, o.rssGrowthLimit);
        ok = false;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    fx::support::setToolName("quarn-soak");
    SoakOptions options;
    options.pluginPath = fx::support::besideExecutable(argv[0], FX_DEFAULT_PLUGIN_NAME);
    std::string problem;
    if (!parseOptions(argc, argv, &options, &problem)) return fail(problem);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const unsigned frames = options.frames;
    const bool quiet = options.quiet;

    std::string error;
    EglContext context;
    if (!context.create(&error)) return fail(error);
    PluginLibrary library;
    if (!library.load(options.pluginPath, &error)) return fail(error);
    const HeadlessHost host(library);
    if (host.initialise() != fx::ffgl::kSuccess) return fail("the plugin failed to initialise");
    const std::vector<ParameterInfo> params = host.parameters();
    if (params.empty()) return fail("the plugin lists no parameters");

    // The host's own objects: an output target at the largest size and one input per size.
    OutputTarget output;
    if (!output.create(320, 40, TargetFormat::Rgba8, &error)) return fail(error);
    std::vector<InputTexture> inputs;
    if (!makeInputs(&inputs, &error)) return fail(error);
    glFinish();
    const ObjectCounts baseline = ObjectCounts::count();
    const double startRss = residentMegabytes();
    if (!quiet) {
        std::printf("baseline: %s; resident %.1f MB\n", baseline.describe().c_str(), startRss);
        std::fflush(stdout);
    }

    std::mt19937 random(20261213u);
    auto below = [&](unsigned n) {
        return std::uniform_int_distribution<unsigned>(0, n - 1)(random);
    };
    std::size_t sizeIndex = 0;
    FFInstanceID a = nullptr, b = nullptr;
    auto instantiate = [&]() {
        const auto [w, h] = kSizes[sizeIndex];
        return host.instantiate(w, h);
    };

    SoakCounts counts;
    int& failedCalls = counts.failedCalls;
    ObjectCounts peak;
    double firstCheckpointRss = -1.0, lastRss = startRss, peakRss = startRss;
    auto checkErrors = [&]() {
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
            ++counts.glErrors;
    };
    auto checkpoint = [&](unsigned frame) {
        glFinish();
        const ObjectCounts now = ObjectCounts::count();
        lastRss = residentMegabytes();
        if (firstCheckpointRss < 0.0) firstCheckpointRss = lastRss;
        const bool back = now.n == baseline.n;
        counts.leakingCheckpoints += back ? 0 : 1;
        if (!quiet || !back)
            std::printf("frame %5u, no instance: %s; resident %.1f MB%s\n", frame,
                        now.describe().c_str(), lastRss, back ? "" : "  <- not the baseline");
        std::fflush(stdout);
    };

    for (unsigned frame = 0; frame < frames; ++frame) {
        if (frame % options.restartEvery == 0) {
            if (frame > 0) {
                if (host.deinstantiate(a) != fx::ffgl::kSuccess) ++failedCalls;
                if (host.deinstantiate(b) != fx::ffgl::kSuccess) ++failedCalls;
                a = b = nullptr;
                if (host.deinitialise() != fx::ffgl::kSuccess) ++failedCalls;
                checkErrors();
                checkpoint(frame);
                if (host.initialise() != fx::ffgl::kSuccess) ++failedCalls;
                ++counts.restarts;
            }
            a = instantiate();
            b = instantiate();
            if (a == nullptr || b == nullptr) return fail("an instance failed to instantiate");
        } else if (frame % options.churnEvery == 0) {
            if (host.deinstantiate(b) != fx::ffgl::kSuccess) ++failedCalls;
            b = instantiate();
            if (b == nullptr) return fail("an instance failed to instantiate again");
            ++counts.churns;
        }
        if (frame % kResizeEvery == 0) {
            sizeIndex = below(static_cast<unsigned>(std::size(kSizes)));
            const auto [w, h] = kSizes[sizeIndex];
            if (host.resize(a, w, h) != fx::ffgl::kSuccess) ++failedCalls;
            if (host.resize(b, w, h) != fx::ffgl::kSuccess) ++failedCalls;
        }
        const float pick = static_cast<float>(below(1001)) / 1000.0f;
        if (!changeOneParameter(host, params[frame % params.size()], below(2) == 0 ? a : b, pick,
                                below(50) == 0 ? below(2) + 1 : 0))
            ++failedCalls;
        const auto [w, h] = kSizes[sizeIndex];
        counts.failedFrames += drawFrame(host, {a, b}, output, inputs[sizeIndex], w, h, frame);
        checkErrors();
        if (frame % 250 == 0) samplePeak(frame, quiet, &peak, &peakRss);
    }
    if (host.deinstantiate(a) != fx::ffgl::kSuccess) ++failedCalls;
    if (host.deinstantiate(b) != fx::ffgl::kSuccess) ++failedCalls;
    if (host.deinitialise() != fx::ffgl::kSuccess) ++failedCalls;
    checkErrors();
    checkpoint(frames);
    const bool ok = reportAndJudge(options, counts, baseline, peak, startRss, peakRss,
                                   firstCheckpointRss, lastRss);
    return ok ? 0 : 1;
}

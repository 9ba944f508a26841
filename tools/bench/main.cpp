// quarn-bench: times whole frames of an FFGL effect driven through plugMain, as a host would, at
// each render scale, with the average GPU milliseconds of each pipeline stage as the plugin's
// pass-time line reports them (FX_PASS_TIMES is set for the plugins this tool loads). With a
// second plugin or a second set of values it runs both sides interleaved (A, B, A, B, ...) and
// reports the ratio B/A of every frame pair as a median with its range, so a noisy machine
// slows both sides alike. Each frame ends with glFinish: a time covers CPU and GL work.
// Usage: quarn-bench [--plugin PATH] [--size WxH] [--frames N] [--scene pattern|keyed]
//                    [--set NAME=VALUE]...
//                    [--scale Auto|Full|75%|50%]... [--compare-plugin PATH]
//                    [--compare-set NAME=VALUE]... [--env NAME=VALUE]...
//                    [--compare-env NAME=VALUE]...
//        quarn-bench --hotspots [--plugin PATH] [--frames N]
// --env and --compare-env set environment variables while side A or B is instantiated, for the
// plugin's switches read at GL initialisation. Today's path against the new one, for example:
//   quarn-bench --scale Auto --env FX_MAIN_VARIANTS=off --env FX_PHYSICS_TWO_STAGE=1
//               --compare-env FX_MAIN_VARIANTS=now
// --scene keyed feeds the renderer's built-in subject on a transparent backdrop instead of the
// opaque pattern: it moves, so it sheds debris. The debris layer against none, for example:
//   quarn-bench --scene keyed --scale Full --set Scope=1 --set Material=9 (Person, Sparks)
//               --compare-set Material=0
// --hotspots measures the frame's known hot spots in one run, each against its goal: the debris
// layer against none at 1080p and 4K, an 8K Auto frame against a 4K Auto one, and the analysis
// fields' share of the main pass at 1080p Full.
#include "gl/PassTimeLine.h"
#include "tools/headless/EglContext.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/support/Arguments.h"
#include "tools/support/DefaultScene.h"
#include "tools/support/ExecutablePath.h"
#include "tools/support/Messages.h"
#include "tools/support/TestPattern.h"

#include <GL/glew.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace fx::headless;
using fx::support::fail;
namespace fs = std::filesystem;
namespace passTimes = fx::passTimes;

constexpr unsigned kBatch = 30; ///< frames per pass-time line
constexpr std::size_t kStages = passTimes::kStageCount;
constexpr std::size_t kFields = 1; ///< indices into the stage times
constexpr std::size_t kMain = 5;
static_assert(std::string_view(passTimes::kStageNames[kFields]) == "fields" &&
              std::string_view(passTimes::kStageNames[kMain]) == "main");
using StageMs = std::array<double, kStages>;
using Settings = std::vector<std::pair<std::string, float>>;
using Environment = std::vector<std::pair<std::string, std::string>>;
constexpr const char* kScaleNames[] = {"Auto", "Full", "75%", "50%"};

constexpr const char* kUsage =
    "usage: quarn-bench [--plugin PATH] [--size WxH] [--frames N] [--scene pattern|keyed]\n"
    "                   [--set NAME=VALUE]... [--scale Auto|Full|75%|50%]...\n"
    "                   [--compare-plugin PATH] [--compare-set NAME=VALUE]...\n"
    "                   [--env NAME=VALUE]... [--compare-env NAME=VALUE]...\n"
    "       quarn-bench --hotspots [--plugin PATH] [--frames N]\n"
    "Times frames of an FFGL effect through plugMain; with a second side, interleaved (A, B, A,\n"
    "B, ...) with the ratio B/A of every pair as a median and its range. N is a multiple of 30.\n";

std::FILE* gMessages = stderr; ///< the real standard error while the plugin's is captured

/// The plugins' standard error, sent to a temporary file and read back line by line, so each
/// pass-time line can be told to the side whose frame printed it.
class StderrCapture {
public:
    bool start() {
        char path[] = "/tmp/quarn-bench-stderr-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return false;
        // A second opening of the file, so reading keeps its own offset behind the writes.
        reader_ = std::fopen(path, "r");
        unlink(path);
        if (reader_ == nullptr) {
            close(fd);
            return false;
        }
        saved_ = dup(2);
        gMessages = fdopen(saved_, "w");
        fx::support::setMessageStream(gMessages);
        std::fflush(stderr);
        dup2(fd, 2);
        close(fd);
        return gMessages != nullptr;
    }
    ~StderrCapture() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        if (reader_ != nullptr) std::fclose(reader_);
    }

    /// Pass-time lines printed since the last call.
    std::vector<StageMs> take() {
        std::vector<StageMs> lines;
        if (reader_ == nullptr) return lines;
        std::fflush(stderr);
        std::clearerr(reader_);
        char line[512];
        while (std::fgets(line, sizeof line, reader_) != nullptr) {
            StageMs ms{};
            if (passTimes::readLine(line, passTimes::kStageLinePrefix, passTimes::kStageNames,
                                    ms.data(), passTimes::kStageCount))
                lines.push_back(ms);
            else
                std::fputs(line, gMessages); // anything else the plugin says goes through
        }
        return lines;
    }

private:
    int saved_ = -1;
    std::FILE* reader_ = nullptr;
};

/// One side of the measurement: a loaded plugin, one instance at its size and what it measured.
struct Side {
    std::string path;
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<HeadlessHost> host;
    FFInstanceID instance = nullptr;
    Settings settings;
    Environment environment;      ///< set while instantiating
    bool settingsRequired = true; ///< false: a setting the plugin lacks is passed over
    unsigned width = 1920;
    unsigned height = 1080;
    OutputTarget output;
    std::vector<double> ms;          ///< frame times of the measured frames
    std::vector<StageMs> stageLines; ///< pass-time lines of the measured frames
    std::string copy;                ///< a private copy of the library, removed at the end

    ~Side() {
        output.reset();
        library.reset();
        if (!copy.empty()) fs::remove(copy);
    }
};

/// Loads the side's library, from a private copy when `other` already loaded the same file:
/// each library counts its own frames for the pass-time line.
bool loadSide(Side& side, const Side* other, std::string* error) {
    std::error_code same;
    if (other != nullptr && fs::equivalent(other->path, side.path, same)) {
        side.copy =
            (fs::temp_directory_path() / ("quarn-bench-b-" + std::to_string(getpid()) + ".so"))
                .string();
        std::error_code ec;
        fs::copy_file(side.path, side.copy, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            *error = "cannot copy the plugin for side B: " + ec.message();
            return false;
        }
    }
    side.library = std::make_unique<PluginLibrary>();
    if (!side.library->load(side.copy.empty() ? side.path : side.copy, error)) return false;
    side.host = std::make_unique<HeadlessHost>(*side.library);
    return side.output.create(side.width, side.height, TargetFormat::Rgba8, error);
}

/// Sets `name` where the plugin has it; false when it has not.
bool setIfPresent(const Side& side, const std::string& name, float value) {
    const auto index = side.host->findParameter(name);
    if (!index) return false;
    side.host->setParameter(side.instance, *index, value);
    return true;
}

/// Makes the side's instance with its environment, at render scale `scale` (-1: the plugin's
/// own), then its settings.
bool instantiate(Side& side, int scale, std::string* error) {
    for (const auto& [name, value] : side.environment)
        setenv(name.c_str(), value.c_str(), 1);
    side.instance = side.host->instantiate(side.width, side.height);
    for (const auto& [name, value] : side.environment)
        unsetenv(name.c_str());
    if (side.instance == nullptr) {
        *error = side.path + " failed to instantiate";
        return false;
    }
    // The scale first, so a --set or --compare-set of Render_Scale wins.
    if (scale >= 0) setIfPresent(side, "Render_Scale", static_cast<float>(scale));
    for (const auto& [name, value] : side.settings)
        if (!setIfPresent(side, name, value) && side.settingsRequired) {
            *error = "unknown parameter '" + name + "'";
            return false;
        }
    side.ms.clear();
    side.stageLines.clear();
    return true;
}

/// kBatch frames to warm up, then `frames` measured ones, the sides taking turns on each frame.
bool measure(const std::vector<Side*>& sides, int scale, unsigned frames, bool keyedScene,
             StderrCapture& capture, std::string* error) {
    for (Side* side : sides)
        if (!instantiate(*side, scale, error)) return false;
    for (unsigned f = 0; f < kBatch + frames; ++f) {
        std::vector<std::uint8_t> px;
        unsigned pxWidth = 0;
        unsigned pxHeight = 0;
        for (Side* side : sides) {
            if (side->width != pxWidth || side->height != pxHeight) {
                pxWidth = side->width;
                pxHeight = side->height;
                px = keyedScene ? fx::support::renderScene(pxWidth, pxHeight, f / 60.0, 0.0)
                                : fx::support::testPattern(pxWidth, pxHeight, f, false);
            }
            InputTexture input;
            if (!input.create(px.data(), pxWidth, pxHeight, 0, 0, error)) return false;
            side->host->setTime(side->instance, f / 60.0);
            glFinish();
            const auto start = std::chrono::steady_clock::now();
            if (side->host->process(side->instance, input, side->output) != fx::ffgl::kSuccess) {
                *error = "a frame of " + side->path + " failed";
                return false;
            }
            glFinish();
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            const std::vector<StageMs> lines = capture.take();
            if (f < kBatch) continue; // the first frames make the targets
            side->ms.push_back(took.count());
            side->stageLines.insert(side->stageLines.end(), lines.begin(), lines.end());
        }
    }
    for (Side* side : sides)
        side->host->deinstantiate(side->instance);
    return true;
}

/// A median with its range.
struct Spread {
    double median = 0.0;
    double min = 0.0;
    double max = 0.0;
};

Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

/// Frame by frame, b[i] / a[i].
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        r.push_back(b[i] / a[i]);
    return r;
}

StageMs average(const std::vector<StageMs>& lines) {
    StageMs sum{};
    for (const StageMs& l : lines)
        for (std::size_t k = 0; k < kStages; ++k)
            sum[k] += l[k] / static_cast<double>(lines.size());
    return sum;
}

void printStages(const char* label, const std::vector<StageMs>& lines) {
    if (lines.empty()) {
        std::printf("    %sstages: none reported (the plugin prints no pass times)\n", label);
        return;
    }
    const StageMs avg = average(lines);
    std::printf("    %sstages ms:", label);
    for (std::size_t k = 0; k < kStages; ++k)
        std::printf("  %s %.3f", passTimes::kStageNames[k], avg[k]);
    std::printf("\n");
}

void printSingle(const char* label, const Side& a) {
    double sum = 0.0;
    for (double m : a.ms)
        sum += m;
    const Spread ms = spread(a.ms);
    std::printf("  Render_Scale %-4s  mean %8.1f ms  median %8.1f ms  min %8.1f ms  max %8.1f ms\n",
                label, sum / static_cast<double>(std::max<std::size_t>(a.ms.size(), 1)), ms.median,
                ms.min, ms.max);
    printStages("", a.stageLines);
}

void printCompare(const char* label, const Side& a, const Side& b) {
    const Spread am = spread(a.ms);
    const Spread bm = spread(b.ms);
    const Spread r = spread(ratios(a.ms, b.ms));
    std::printf("  Render_Scale %-4s  A median %8.1f ms (%.1f..%.1f)  B median %8.1f ms "
                "(%.1f..%.1f)  B/A median %.4g (%.4g..%.4g)\n",
                label, am.median, am.min, am.max, bm.median, bm.min, bm.max, r.median, r.min,
                r.max);
    printStages("A ", a.stageLines);
    printStages("B ", b.stageLines);
}

/// One hot spot: side A against side B (the cost of A in frames of B), or, without B, the
/// analysis fields' share of the main pass in A's pass-time lines.
struct Hotspot {
    const char* name;
    unsigned width, height;
    Settings a;
    unsigned compareWidth, compareHeight; ///< 0: no side B
    Settings b;
    bool keyed;
    double goal;
};

int runHotspots(const std::string& plugin, unsigned frames, StderrCapture& capture) {
    const Settings sparks = {{"Render_Scale", 1.0f}, {"Scope", 1.0f}, {"Material", 9.0f}};
    const Settings none = {{"Render_Scale", 1.0f}, {"Scope", 1.0f}, {"Material", 0.0f}};
    const Settings autoScale = {{"Render_Scale", 0.0f}};
    const Settings full = {{"Render_Scale", 1.0f}};
    const Hotspot rows[] = {
        {"debris Sparks / none, keyed, Person, 1920x1080 Full", 1920, 1080, sparks, 1920, 1080,
         none, true, 1.25},
        {"debris Sparks / none, keyed, Person, 3840x2160 Full", 3840, 2160, sparks, 3840, 2160,
         none, true, 1.35},
        {"7680x4320 Auto / 3840x2160 Auto", 7680, 4320, autoScale, 3840, 2160, autoScale, false,
         1.10},
        {"fields / main, 1920x1080 Full", 1920, 1080, full, 0, 0, {}, false, 0.15},
    };
    std::printf("%-54s %-28s %s\n", "hot spot", "median (min..max)", "goal");
    for (const Hotspot& row : rows) {
        std::string error;
        Side a;
        a.path = plugin;
        a.width = row.width;
        a.height = row.height;
        a.settings = row.a;
        a.environment = {{"FX_MAIN_VARIANTS", "now"}}; // timed after the variants settle
        Side b;
        b.path = plugin;
        b.width = row.compareWidth;
        b.height = row.compareHeight;
        b.settings = row.b;
        b.environment = a.environment;
        const bool compare = row.compareWidth > 0;
        std::vector<Side*> sides = {&a};
        if (compare) sides.push_back(&b);
        if (!loadSide(a, nullptr, &error) || (compare && !loadSide(b, &a, &error)) ||
            !measure(sides, -1, compare ? frames : std::max(frames, 3 * kBatch), row.keyed, capture,
                     &error))
            return fail(error);
        Spread r;
        if (compare) {
            r = spread(ratios(b.ms, a.ms));
        } else {
            std::vector<double> share;
            for (const StageMs& l : a.stageLines)
                if (l[kMain] > 0.0) share.push_back(l[kFields] / l[kMain]);
            if (share.empty()) return fail(plugin + " prints no pass times");
            r = spread(share);
        }
        std::printf("%-54s %.3f (%.3f..%.3f)%*s <= %.2f %s\n", row.name, r.median, r.min, r.max, 5,
                    "", row.goal, r.median <= row.goal ? "met" : "missed");
        std::fflush(stdout);
    }
    return 0;
}

/// What the command line asks for.
struct Options {
    Side a;
    std::string comparePath;
    Settings compareSettings;
    Environment compareEnvironment;
    bool compare = false;
    bool hotspots = false;
    bool help = false;
    unsigned frames = kBatch;
    bool keyedScene = false; ///< the renderer's moving subject on a transparent backdrop
    std::vector<int> scales; ///< Render_Scale options to measure; empty: all four
};

/// NAME=VALUE with a number VALUE, added to `into`; false when the argument is not one.
bool readSetting(fx::support::ArgumentCursor& args, Settings& into) {
    const auto pair = args.nameValue();
    if (!pair) return false;
    const auto value = fx::support::parseNumber(pair->second, -3.0e38, 3.0e38);
    if (!value) return false;
    into.emplace_back(pair->first, static_cast<float>(*value));
    return true;
}

/// NAME=VALUE, added to `into`; false when the argument is not one.
bool readVariable(fx::support::ArgumentCursor& args, Environment& into) {
    const auto pair = args.nameValue();
    if (!pair) return false;
    into.push_back(*pair);
    return true;
}

/// Reads the arguments into `o`; an empty answer, or the message of the first bad one.
std::string parseArguments(int argc, char** argv, Options& o) {
    fx::support::ArgumentCursor args(argc, argv);
    while (args.next()) {
        if (args.is("--help") || args.is("-h")) {
            o.help = true;
        } else if (args.is("--hotspots")) {
            o.hotspots = true;
        } else if (args.is("--plugin", 1)) {
            o.a.path = args.value();
        } else if (args.is("--size", 1)) {
            const std::string size = args.value();
            const std::size_t x = size.find('x');
            const auto w = fx::support::parseWholeNumber(size.substr(0, x), 1, 65536);
            const auto h = x == std::string::npos
                               ? std::nullopt
                               : fx::support::parseWholeNumber(size.substr(x + 1), 1, 65536);
            if (!w || !h) return args.takes("WxH, e.g. 1920x1080");
            o.a.width = static_cast<unsigned>(*w);
            o.a.height = static_cast<unsigned>(*h);
        } else if (args.is("--frames", 1)) {
            // Pass-time lines come every 30 frames of a library: a measurement is whole batches.
            const auto n = args.wholeNumber(kBatch, 100 * kBatch);
            if (!n || *n % kBatch != 0)
                return args.takes("a multiple of 30 up to 3000 (pass-time lines come every 30 "
                                  "frames)");
            o.frames = static_cast<unsigned>(*n);
        } else if (args.is("--scene", 1)) {
            const std::string name = args.value();
            if (name != "pattern" && name != "keyed") return args.takes("pattern or keyed");
            o.keyedScene = name == "keyed";
        } else if (args.is("--set", 1)) {
            if (!readSetting(args, o.a.settings)) return args.takes("NAME=VALUE");
        } else if (args.is("--scale", 1)) {
            const std::string name = args.value();
            const auto* found = std::find(std::begin(kScaleNames), std::end(kScaleNames), name);
            if (found == std::end(kScaleNames)) return args.takes("Auto, Full, 75% or 50%");
            o.scales.push_back(static_cast<int>(found - std::begin(kScaleNames)));
        } else if (args.is("--compare-plugin", 1)) {
            o.comparePath = args.value();
            o.compare = true;
        } else if (args.is("--compare-set", 1)) {
            if (!readSetting(args, o.compareSettings)) return args.takes("NAME=VALUE");
            o.compare = true;
        } else if (args.is("--env", 1)) {
            if (!readVariable(args, o.a.environment)) return args.takes("NAME=VALUE");
        } else if (args.is("--compare-env", 1)) {
            if (!readVariable(args, o.compareEnvironment)) return args.takes("NAME=VALUE");
            o.compare = true;
        } else {
            return args.unknown("--help, --hotspots, --plugin, --size, --frames, --scene, --set, "
                                "--scale, --compare-plugin, --compare-set, --env, --compare-env");
        }
    }
    return std::string();
}

} // namespace

int main(int argc, char** argv) {
    fx::support::setToolName("quarn-bench");
    Options o;
    o.a.path = fx::support::besideExecutable(argv[0], FX_DEFAULT_PLUGIN_NAME);
    const std::string bad = parseArguments(argc, argv, o);
    if (!bad.empty()) return fail(bad);
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Side& a = o.a;
    Side b;
    if (o.compare) {
        b.path = o.comparePath.empty() ? a.path : o.comparePath;
        b.settings = a.settings;
        b.settings.insert(b.settings.end(), o.compareSettings.begin(), o.compareSettings.end());
        b.environment = o.compareEnvironment;
        b.settingsRequired = false; // another plugin may lack some of A's parameters
        b.width = a.width;
        b.height = a.height;
    }

    setenv("FX_PASS_TIMES", "1", 0); // read by the plugin when it is loaded; kept when set
    StderrCapture capture;
    if (!capture.start()) return fail("cannot capture the plugin's standard error");

    std::string error;
    EglContext context;
    if (!context.create(&error)) return fail(error);
    if (o.hotspots) {
        std::printf("%s, %u frames a side after %u to warm up, interleaved\n",
                    reinterpret_cast<const char*>(glGetString(GL_RENDERER)), o.frames, kBatch);
        return runHotspots(a.path, o.frames, capture);
    }
    if (!loadSide(a, nullptr, &error)) return fail(error);
    if (o.compare && !loadSide(b, &a, &error)) return fail(error);
    std::vector<Side*> sides = {&a};
    if (o.compare) sides.push_back(&b);

    std::vector<int> scales = o.scales;
    if (!a.host->findParameter("Render_Scale"))
        scales = {-1};
    else if (scales.empty())
        scales = {0, 1, 2, 3};
    if (o.compare)
        std::printf("A: %s\nB: %s%s\n", a.path.c_str(), b.path.c_str(),
                    o.compareSettings.empty() ? "" : " (with the --compare-set values)");
    std::printf("%ux%u, %u %s each after %u to warm up, %s\n", a.width, a.height, o.frames,
                o.compare ? "frame pairs (A, B, A, B, ...)" : "frames", kBatch,
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    for (const int scale : scales) {
        if (!measure(sides, scale, o.frames, o.keyedScene, capture, &error)) return fail(error);
        const char* label = scale >= 0 ? kScaleNames[scale] : "-";
        if (o.compare)
            printCompare(label, a, b);
        else
            printSingle(label, a);
        std::fflush(stdout);
    }
    return 0;
}

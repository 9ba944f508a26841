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
// --env and --compare-env set environment variables while side A or B is instantiated, for the
// plugin's switches read at GL initialisation. Today's path against the new one, for example:
//   quarn-bench --scale Auto --env FX_MAIN_VARIANTS=off --env FX_PHYSICS_TWO_STAGE=1
//               --compare-env FX_MAIN_VARIANTS=now
// --scene keyed feeds the renderer's built-in subject on a transparent backdrop instead of the
// opaque pattern: it moves, so it sheds debris. The debris layer against none, for example:
//   quarn-bench --scene keyed --scale Full --set Scope=1 --set Material=9 (Person, Sparks)
//               --compare-set Material=0
#include "tools/headless/EglContext.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/render/DefaultScene.h"

#include <GL/glew.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace fx::headless;
namespace fs = std::filesystem;

constexpr unsigned kBatch = 30; ///< frames per pass-time line
constexpr const char* kStageNames[8] = {"stab",  "fields", "hist", "pre",
                                        "state", "main",   "blit", "debris"};
using StageMs = std::array<double, 8>;
using Settings = std::vector<std::pair<std::string, float>>;

std::FILE* gMessages = stderr; ///< the real standard error while the plugin's is captured

int fail(const std::string& message) {
    std::fprintf(gMessages, "quarn-bench: %s\n", message.c_str());
    return 1;
}

std::string besideExecutable(const char* argv0, const char* name) {
    const std::string self(argv0);
    const std::size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + name;
}

/// A textured, partly moving picture, so every pass has work of its usual kind.
std::vector<std::uint8_t> picture(int w, int h, int frame) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                   static_cast<std::size_t>(x)) *
                                  4;
            const int u = x + 3 * frame;
            px[i] = static_cast<std::uint8_t>((u * 7) ^ (y * 3));
            px[i + 1] = static_cast<std::uint8_t>((u ^ y) * 5);
            px[i + 2] = static_cast<std::uint8_t>(y * 255 / std::max(h - 1, 1));
            px[i + 3] = 255;
        }
    return px;
}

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
            if (std::sscanf(line,
                            "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main %lf "
                            "blit %lf debris %lf",
                            &ms[0], &ms[1], &ms[2], &ms[3], &ms[4], &ms[5], &ms[6], &ms[7]) == 8)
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

/// One side of the measurement: a loaded plugin, one instance and what it measured.
struct Side {
    std::string path;
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<HeadlessHost> host;
    FFInstanceID instance = nullptr;
    Settings settings;
    std::vector<std::pair<std::string, std::string>> environment; ///< set while instantiating
    std::vector<double> ms;          ///< frame times of the measured frames
    std::vector<StageMs> stageLines; ///< pass-time lines of the measured frames
    std::string copy;                ///< a private copy of the library, removed at the end

    ~Side() {
        library.reset();
        if (!copy.empty()) fs::remove(copy);
    }
};

bool loadSide(Side& side, std::string* error) {
    side.library = std::make_unique<PluginLibrary>();
    if (!side.library->load(side.copy.empty() ? side.path : side.copy, error)) return false;
    side.host = std::make_unique<HeadlessHost>(*side.library);
    return true;
}

/// Sets `name` where the plugin has it; false when it has not.
bool setIfPresent(const Side& side, const std::string& name, float value) {
    const auto index = side.host->findParameter(name);
    if (!index) return false;
    side.host->setParameter(side.instance, *index, value);
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

StageMs average(const std::vector<StageMs>& lines) {
    StageMs sum{};
    for (const StageMs& l : lines)
        for (std::size_t k = 0; k < 8; ++k)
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
    for (std::size_t k = 0; k < 8; ++k)
        std::printf("  %s %.3f", kStageNames[k], avg[k]);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    Side a;
    a.path = besideExecutable(argv[0], FX_DEFAULT_PLUGIN_NAME);
    std::string comparePath;
    Settings compareSettings;
    std::vector<std::pair<std::string, std::string>> compareEnvironment;
    bool compare = false;
    unsigned width = 1920, height = 1080, frames = kBatch;
    bool keyedScene = false; ///< the renderer's moving subject on a transparent backdrop
    const char* scaleNames[] = {"Auto", "Full", "75%", "50%"};
    std::vector<int> scales; ///< Render_Scale options to measure; empty: all four
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto setting = [&](Settings& into) -> bool {
            const std::string s = argv[++i];
            const std::size_t eq = s.find('=');
            if (eq == std::string::npos) return false;
            into.emplace_back(s.substr(0, eq), std::strtof(s.c_str() + eq + 1, nullptr));
            return true;
        };
        const auto variable = [&](std::vector<std::pair<std::string, std::string>>& into) {
            const std::string s = argv[++i];
            const std::size_t eq = s.find('=');
            if (eq == std::string::npos || eq == 0) return false;
            into.emplace_back(s.substr(0, eq), s.substr(eq + 1));
            return true;
        };
        if (arg == "--plugin" && hasValue) {
            a.path = argv[++i];
        } else if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2 || width == 0 || height == 0)
                return fail("--size takes WxH, e.g. 1920x1080");
        } else if (arg == "--frames" && hasValue) {
            frames = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            if (frames == 0) return fail("--frames takes a number above 0");
        } else if (arg == "--scene" && hasValue) {
            const std::string name = argv[++i];
            if (name != "pattern" && name != "keyed") return fail("--scene takes pattern or keyed");
            keyedScene = name == "keyed";
        } else if (arg == "--set" && hasValue) {
            if (!setting(a.settings)) return fail("--set takes NAME=VALUE");
        } else if (arg == "--scale" && hasValue) {
            const std::string name = argv[++i];
            const auto* found = std::find(std::begin(scaleNames), std::end(scaleNames), name);
            if (found == std::end(scaleNames)) return fail("--scale takes Auto, Full, 75% or 50%");
            scales.push_back(static_cast<int>(found - std::begin(scaleNames)));
        } else if (arg == "--compare-plugin" && hasValue) {
            comparePath = argv[++i];
            compare = true;
        } else if (arg == "--compare-set" && hasValue) {
            if (!setting(compareSettings)) return fail("--compare-set takes NAME=VALUE");
            compare = true;
        } else if (arg == "--env" && hasValue) {
            if (!variable(a.environment)) return fail("--env takes NAME=VALUE");
        } else if (arg == "--compare-env" && hasValue) {
            if (!variable(compareEnvironment)) return fail("--compare-env takes NAME=VALUE");
            compare = true;
        } else {
            return fail("unknown argument '" + arg +
                        "' (--plugin, --size, --frames, --scene, --set, --scale, --compare-plugin, "
                        "--compare-set, --env, --compare-env)");
        }
    }
    // Pass-time lines come every 30 frames of a library, so each measurement is whole batches.
    frames = (frames + kBatch - 1) / kBatch * kBatch;

    Side b;
    if (compare) {
        b.path = comparePath.empty() ? a.path : comparePath;
        b.settings = a.settings;
        b.settings.insert(b.settings.end(), compareSettings.begin(), compareSettings.end());
        b.environment = compareEnvironment;
        // Each library counts its own frames for the pass-time line: the same plugin on both
        // sides is loaded a second time from a private copy.
        std::error_code same;
        if (fs::equivalent(a.path, b.path, same)) {
            b.copy =
                (fs::temp_directory_path() / ("quarn-bench-b-" + std::to_string(getpid()) + ".so"))
                    .string();
            std::error_code ec;
            fs::copy_file(a.path, b.copy, fs::copy_options::overwrite_existing, ec);
            if (ec) return fail("cannot copy the plugin for side B: " + ec.message());
        }
    }

    setenv("FX_PASS_TIMES", "1", 0); // read by the plugin when it is loaded; kept when set
    StderrCapture capture;
    if (!capture.start()) return fail("cannot capture the plugin's standard error");

    std::string error;
    EglContext context;
    if (!context.create(&error)) return fail(error);
    if (!loadSide(a, &error)) return fail(error);
    if (compare && !loadSide(b, &error)) return fail(error);
    std::vector<Side*> sides = {&a};
    if (compare) sides.push_back(&b);

    const auto scaleIndex = a.host->findParameter("Render_Scale");
    if (!scaleIndex)
        scales = {-1};
    else if (scales.empty())
        scales = {0, 1, 2, 3};
    OutputTarget output;
    if (!output.create(width, height, TargetFormat::Rgba8, &error)) return fail(error);
    if (compare)
        std::printf("A: %s\nB: %s%s\n", a.path.c_str(), b.path.c_str(),
                    compareSettings.empty() ? "" : " (with the --compare-set values)");
    std::printf("%ux%u, %u %s each after %u to warm up, %s\n", width, height, frames,
                compare ? "frame pairs (A, B, A, B, ...)" : "frames", kBatch,
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    for (const int scale : scales) {
        for (Side* side : sides) {
            for (const auto& [name, value] : side->environment)
                setenv(name.c_str(), value.c_str(), 1);
            side->instance = side->host->instantiate(width, height);
            for (const auto& [name, value] : side->environment)
                unsetenv(name.c_str());
            if (side->instance == nullptr) return fail(side->path + " failed to instantiate");
            // The scale first, so a --set or --compare-set of Render_Scale wins.
            if (scale >= 0) setIfPresent(*side, "Render_Scale", static_cast<float>(scale));
            for (const auto& [name, value] : side->settings)
                if (!setIfPresent(*side, name, value) && side == &a)
                    return fail("unknown parameter '" + name + "'");
            side->ms.clear();
            side->stageLines.clear();
        }

        for (unsigned f = 0; f < kBatch + frames; ++f) {
            InputTexture input;
            const std::vector<std::uint8_t> px =
                keyedScene ? fx::render::renderScene(width, height, f / 60.0, 0.0).pixels
                           : picture(static_cast<int>(width), static_cast<int>(height),
                                     static_cast<int>(f));
            if (!input.create(px.data(), width, height, 0, 0, &error)) return fail(error);
            for (Side* side : sides) {
                side->host->setTime(side->instance, f / 60.0);
                glFinish();
                const auto start = std::chrono::steady_clock::now();
                if (side->host->process(side->instance, input, output) != fx::ffgl::kSuccess)
                    return fail("a frame of " + side->path + " failed");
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

        const char* label = scale >= 0 ? scaleNames[scale] : "-";
        if (!compare) {
            std::vector<double> ms = a.ms;
            std::sort(ms.begin(), ms.end());
            double sum = 0.0;
            for (double m : ms)
                sum += m;
            std::printf("  Render_Scale %-4s  mean %8.1f ms  median %8.1f ms  min %8.1f ms  "
                        "max %8.1f ms\n",
                        label, sum / static_cast<double>(ms.size()), median(ms), ms.front(),
                        ms.back());
            printStages("", a.stageLines);
        } else {
            std::vector<double> ratio;
            for (std::size_t i = 0; i < a.ms.size(); ++i)
                ratio.push_back(b.ms[i] / a.ms[i]);
            const auto range = [](const std::vector<double>& v) {
                return std::make_pair(*std::min_element(v.begin(), v.end()),
                                      *std::max_element(v.begin(), v.end()));
            };
            const auto [aMin, aMax] = range(a.ms);
            const auto [bMin, bMax] = range(b.ms);
            const auto [rMin, rMax] = range(ratio);
            std::printf("  Render_Scale %-4s  A median %8.1f ms (%.1f..%.1f)  B median %8.1f ms "
                        "(%.1f..%.1f)  B/A median %.4g (%.4g..%.4g)\n",
                        label, median(a.ms), aMin, aMax, median(b.ms), bMin, bMax, median(ratio),
                        rMin, rMax);
            printStages("A ", a.stageLines);
            printStages("B ", b.stageLines);
        }
        std::fflush(stdout);
    }
    return 0;
}

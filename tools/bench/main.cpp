// quarn-bench: times whole frames of an FFGL effect driven through plugMain, as a host would,
// for each render scale. Each frame ends with glFinish, so a time covers CPU and GL work.
// Usage: quarn-bench [--plugin PATH] [--size WxH] [--frames N] [--set NAME=VALUE]...
//                    [--compare ROUNDS]
// --compare times the frame at the automatic render scale on two paths, alternating A, B, A, B
// for ROUNDS rounds: A is the general main program with the two-stage physics
// (FX_MAIN_VARIANTS=off, FX_PHYSICS_TWO_STAGE), B the specialised main programs, compiled
// before timing, with the one-draw physics. It prints each round's medians and the median, min
// and max of the per-round ratio B / A.
#include "tools/headless/EglContext.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace fx::headless;

int fail(const std::string& message) {
    std::fprintf(stderr, "quarn-bench: %s\n", message.c_str());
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

} // namespace

int main(int argc, char** argv) {
    std::string pluginPath = besideExecutable(argv[0], FX_DEFAULT_PLUGIN_NAME);
    unsigned width = 1920, height = 1080, frames = 20;
    std::vector<std::pair<std::string, float>> settings;
    unsigned compareRounds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--plugin" && hasValue) {
            pluginPath = argv[++i];
        } else if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2 || width == 0 || height == 0)
                return fail("--size takes WxH, e.g. 1920x1080");
        } else if (arg == "--frames" && hasValue) {
            frames = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            if (frames == 0) return fail("--frames takes a number above 0");
        } else if (arg == "--compare" && hasValue) {
            compareRounds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            if (compareRounds == 0) return fail("--compare takes a number of rounds above 0");
        } else if (arg == "--set" && hasValue) {
            const std::string s = argv[++i];
            const std::size_t eq = s.find('=');
            if (eq == std::string::npos) return fail("--set takes NAME=VALUE");
            settings.emplace_back(s.substr(0, eq), std::strtof(s.c_str() + eq + 1, nullptr));
        } else {
            return fail("unknown argument '" + arg +
                        "' (--plugin, --size, --frames, --set, --compare)");
        }
    }

    std::string error;
    EglContext context;
    if (!context.create(&error)) return fail(error);
    PluginLibrary plugin;
    if (!plugin.load(pluginPath, &error)) return fail(error);
    const HeadlessHost host(plugin);
    const auto scaleIndex = host.findParameter("Render_Scale");
    const char* scaleNames[] = {"Auto", "Full", "75%", "50%"};

    OutputTarget output;
    if (!output.create(width, height, TargetFormat::Rgba8, &error)) return fail(error);
    std::printf("%ux%u, %u frames each, %s\n", width, height, frames,
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    // One instance's median frame time in ms at the automatic scale; negative on failure.
    auto medianFrame = [&](bool specialised) -> double {
        if (specialised) {
            setenv("FX_MAIN_VARIANTS", "now", 1);
            unsetenv("FX_PHYSICS_TWO_STAGE");
        } else {
            setenv("FX_MAIN_VARIANTS", "off", 1);
            setenv("FX_PHYSICS_TWO_STAGE", "1", 1);
        }
        FFInstanceID instance = host.instantiate(width, height);
        if (instance == nullptr) return -1.0;
        for (const auto& [name, value] : settings)
            if (const auto index = host.findParameter(name))
                host.setParameter(instance, *index, value);
        std::vector<double> ms;
        for (unsigned f = 0; f < frames + 3; ++f) {
            InputTexture input;
            const std::vector<std::uint8_t> px =
                picture(static_cast<int>(width), static_cast<int>(height), static_cast<int>(f));
            if (!input.create(px.data(), width, height, 0, 0, &error)) return -1.0;
            host.setTime(instance, f / 60.0);
            glFinish();
            const auto start = std::chrono::steady_clock::now();
            if (host.process(instance, input, output) != fx::ffgl::kSuccess) return -1.0;
            glFinish();
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            if (f >= 3) ms.push_back(took.count()); // the first frames make targets and programs
        }
        host.deinstantiate(instance);
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    };
    if (compareRounds > 0) {
        std::vector<double> ratios;
        for (unsigned r = 0; r < compareRounds; ++r) {
            const double a = medianFrame(false);
            const double b = medianFrame(true);
            if (a <= 0.0 || b <= 0.0) return fail("a frame failed");
            ratios.push_back(b / a);
            std::printf("  round %u  A (general, two-stage physics) %8.1f ms  B (specialised, "
                        "one-draw physics) %8.1f ms  B/A %.3f\n",
                        r + 1, a, b, b / a);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("  B/A median %.3f  min %.3f  max %.3f over %u rounds\n",
                    ratios[ratios.size() / 2], ratios.front(), ratios.back(), compareRounds);
        return 0;
    }

    for (int scale = 0; scale < (scaleIndex ? 4 : 1); ++scale) {
        FFInstanceID instance = host.instantiate(width, height);
        if (instance == nullptr) return fail("the plugin failed to instantiate");
        for (const auto& [name, value] : settings) {
            const auto index = host.findParameter(name);
            if (!index) return fail("unknown parameter '" + name + "'");
            host.setParameter(instance, *index, value);
        }
        if (scaleIndex) host.setParameter(instance, *scaleIndex, static_cast<float>(scale));

        std::vector<double> ms;
        for (unsigned f = 0; f < frames + 3; ++f) {
            InputTexture input;
            const std::vector<std::uint8_t> px =
                picture(static_cast<int>(width), static_cast<int>(height), static_cast<int>(f));
            if (!input.create(px.data(), width, height, 0, 0, &error)) return fail(error);
            host.setTime(instance, f / 60.0);
            glFinish();
            const auto start = std::chrono::steady_clock::now();
            if (host.process(instance, input, output) != fx::ffgl::kSuccess)
                return fail("a frame failed");
            glFinish();
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            if (f >= 3) ms.push_back(took.count()); // the first frames make the targets
        }
        host.deinstantiate(instance);
        std::sort(ms.begin(), ms.end());
        double sum = 0.0;
        for (double m : ms)
            sum += m;
        std::printf("  Render_Scale %-4s  mean %8.1f ms  median %8.1f ms  max %8.1f ms\n",
                    scaleIndex ? scaleNames[scale] : "-", sum / static_cast<double>(ms.size()),
                    ms[ms.size() / 2], ms.back());
    }
    return 0;
}

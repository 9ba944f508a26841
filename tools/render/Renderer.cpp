// The run: validate everything that can be checked cheaply, then make the GL context and the
// instance, feed frames through plugMain with the host clock, and hand results to the outputs.
#include "tools/render/Renderer.h"

#include "tools/headless/EglContext.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/render/AlphaConversion.h"
#include "tools/render/EffectPlugin.h"
#include "tools/render/FrameSink.h"
#include "tools/render/FrameSource.h"
#include "tools/render/HostClock.h"
#include "tools/render/ParameterSettings.h"
#include "tools/render/Paths.h"
#include "tools/render/Progress.h"

#include <GL/glew.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fx::render {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

/// Frames of the scene written when no count is asked for: one loop at 30 fps.
constexpr unsigned kSceneFrames = 120;

struct Failure {
    int status;
    std::string message;
};

// A failure's report is one line: the EGL context's several reasons are joined.
std::string oneLine(std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, "; ");
    return text;
}

// The instance, de-instantiated on every way out while its context is still current.
class Instance {
public:
    Instance(const headless::HeadlessHost& host, FFInstanceID id) : host_(host), id_(id) {}
    ~Instance() {
        if (id_ != nullptr) host_.deinstantiate(id_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    FFInstanceID id() const { return id_; }

private:
    const headless::HeadlessHost& host_;
    FFInstanceID id_;
};

void prepareEnvironment(bool gpu) {
    // QuarnFX plugins take their shader time from the host clock when this is set, rather than
    // from the wall clock; other plugins ignore it.
    setenv("FX_DEMO_CLOCK", "1", 0);
    // Mesa then renders on llvmpipe even where a GPU is present, so pictures match across
    // machines; other EGL drivers ignore it.
    if (!gpu) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
}

std::string rendererName() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return text != nullptr ? text : "an unnamed GL renderer";
}

int listParameters(const EffectPlugin& plugin) {
    std::vector<headless::ParameterInfo> parameters = plugin.parameters();
    headless::EglContext context;
    std::string error;
    // Display names are answered per instance: make a small one if the plugin lets us.
    if (context.create(&error)) {
        const FFInstanceID id = plugin.host().instantiate(64, 64);
        if (id != nullptr) {
            Instance instance(plugin.host(), id);
            parameters = plugin.parameters(id);
        }
    }
    std::printf("%s: %zu parameters\n%s", plugin.description().c_str(), parameters.size(),
                formatParameterList(parameters).c_str());
    return kExitDone;
}

struct Plan {
    std::unique_ptr<FrameSource> source;
    std::vector<std::unique_ptr<FrameSink>> sinks;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 30.0;
    std::optional<unsigned> frames; ///< nothing: until the input ends
};

bool planRun(const RenderOptions& options, const std::vector<OutputKind>& kinds, Plan* plan,
             Failure* failure) {
    std::string error;
    if (options.input.empty()) {
        SceneSettings scene;
        scene.width = options.width.value_or(kSceneWidth);
        scene.height = options.height.value_or(kSceneHeight);
        scene.fps = options.fps.value_or(30.0);
        scene.backdrop = options.backdrop;
        plan->source = openScene(scene);
    } else {
        plan->source = openInput(options.input, &error);
        if (!plan->source) {
            *failure = {kExitFailed, error};
            return false;
        }
    }
    const FrameSource& source = *plan->source;
    plan->width = options.width.value_or(source.width());
    plan->height = options.height.value_or(source.height());
    plan->fps = options.fps.value_or(source.nativeFps().value_or(30.0));

    bool anySingle = false;
    bool allSingle = true;
    for (OutputKind kind : kinds) {
        anySingle = anySingle || kind == OutputKind::SinglePng;
        allSingle = allSingle && kind == OutputKind::SinglePng;
    }
    if (options.frames)
        plan->frames = options.frames;
    else if (allSingle || source.kind() == SourceKind::Still)
        plan->frames = 1;
    else if (source.kind() == SourceKind::Scene)
        plan->frames = kSceneFrames;
    else
        plan->frames = source.frameCount();
    if (anySingle && plan->frames.value_or(2) > 1) {
        *failure = {kExitBadCommandLine,
                    "a single .png output holds one frame; ask for --frames 1 or write to a "
                    "folder or a numbered pattern such as out/frame_%04d.png"};
        return false;
    }

    for (std::size_t i = 0; i < kinds.size(); ++i) {
        plan->sinks.push_back(makeSink(options.outputs[i], kinds[i]));
        if (!plan->sinks.back()->begin(plan->width, plan->height, plan->fps, &error)) {
            *failure = {kExitFailed, error};
            return false;
        }
    }
    return true;
}

bool renderFrames(const RenderOptions& options, const EffectPlugin& plugin,
                  const std::vector<ParameterSetting>& settings, Plan& plan, unsigned* written,
                  std::string* gpuName, Failure* failure) {
    std::string error;
    headless::EglContext context;
    if (!context.create(&error)) {
        *failure = {kExitFailed, oneLine(error)};
        return false;
    }
    *gpuName = rendererName();
    const headless::HeadlessHost& host = plugin.host();
    const FFInstanceID id = host.instantiate(plan.width, plan.height);
    if (id == nullptr) {
        *failure = {kExitFailed, "the plugin failed to instantiate at " +
                                     std::to_string(plan.width) + "x" +
                                     std::to_string(plan.height) + " on " + *gpuName};
        return false;
    }
    Instance instance(host, id);
    for (const ParameterSetting& s : settings) {
        if (host.setParameter(id, s.index, s.value) != ffgl::kSuccess) {
            *failure = {kExitFailed, "the plugin refused the value " + std::to_string(s.value) +
                                         " for parameter " + std::to_string(s.index)};
            return false;
        }
    }
    headless::OutputTarget target;
    if (!target.create(plan.width, plan.height, headless::TargetFormat::Rgba8, &error)) {
        *failure = {kExitFailed, error};
        return false;
    }

    const HostClock clock(plan.fps, options.bpm);
    Progress progress(plan.frames, !options.quiet && plan.frames.value_or(2) > 1);
    headless::InputTexture input;
    Image frame;
    for (std::uint64_t n = 0;; ++n) {
        if (stopRequested) {
            *failure = {kExitFailed, "interrupted"};
            return false;
        }
        const bool warming = n < options.warmup;
        if (!warming && plan.frames && *written >= *plan.frames) break;
        // Warm-up frames and the first written frame all show the first input frame.
        if (n == 0 || n > options.warmup) {
            switch (plan.source->next(&frame, &error)) {
            case FrameSource::Result::Frame: break;
            case FrameSource::Result::End:
                if (n == 0) {
                    *failure = {kExitFailed, "the input \"" + options.input + "\" has no frames"};
                    return false;
                }
                progress.finish();
                return true;
            case FrameSource::Result::Failed: *failure = {kExitFailed, error}; return false;
            }
            const Image upload = premultiplied(frame);
            const std::vector<std::uint8_t> rows =
                flippedRows(upload.pixels, upload.width, upload.height);
            if (!input.create(rows.data(), upload.width, upload.height, 0, 0, &error)) {
                *failure = {kExitFailed, error};
                return false;
            }
        }
        host.setTime(id, clock.hostTime(n));
        host.setBeatInfo(id, clock.bpm(), clock.barPhase(n));
        if (host.process(id, input, target) != ffgl::kSuccess) {
            *failure = {kExitFailed, "the plugin failed to process frame " + std::to_string(n + 1)};
            return false;
        }
        if (warming) continue;
        Image result;
        result.width = plan.width;
        result.height = plan.height;
        result.alpha = AlphaMode::Premultiplied;
        result.pixels = flippedRows(target.readRgba8(), plan.width, plan.height);
        ++*written;
        for (auto& sink : plan.sinks) {
            if (!sink->write(result, *written, &error)) {
                *failure = {kExitFailed, error};
                return false;
            }
        }
        progress.update(*written);
    }
    progress.finish();
    return true;
}

int fail(const Failure& failure) {
    std::fprintf(stderr, "quarn-render: %s\n", failure.message.c_str());
    return failure.status;
}

} // namespace

void requestStop() { stopRequested = 1; }

int runRenderer(const RenderOptions& options, const std::string& defaultPlugin) {
    std::string error;
    std::vector<OutputKind> kinds;
    for (const std::string& output : options.outputs) {
        OutputKind kind{};
        if (!classifyOutput(output, &kind, &error)) return fail({kExitBadCommandLine, error});
        kinds.push_back(kind);
    }

    prepareEnvironment(options.gpu);
    const std::string pluginPath = options.pluginPath.empty() ? defaultPlugin : options.pluginPath;
    if (options.pluginPath.empty() && !isFile(pluginPath))
        return fail({kExitFailed, "the built plugin is not beside quarn-render (\"" + pluginPath +
                                      "\"): build the QuarnCorvane target or give --plugin"});
    const std::unique_ptr<EffectPlugin> plugin = EffectPlugin::load(pluginPath, &error);
    if (!plugin) return fail({kExitFailed, error});
    if (options.list) return listParameters(*plugin);

    std::vector<ParameterSetting> settings;
    if (!resolveAssignments(plugin->host(), plugin->parameters(), options.assignments, &settings,
                            &error))
        return fail({kExitBadCommandLine, error});

    Plan plan;
    Failure failure;
    if (!planRun(options, kinds, &plan, &failure)) return fail(failure);

    unsigned written = 0;
    std::string gpuName;
    if (!renderFrames(options, *plugin, settings, plan, &written, &gpuName, &failure))
        return fail(failure);
    for (auto& sink : plan.sinks)
        if (!sink->finish(&error)) return fail({kExitFailed, error});

    if (!options.quiet) {
        std::string files;
        for (const auto& sink : plan.sinks)
            files += (files.empty() ? "" : ", ") + sink->describe(written);
        std::printf("%s: %u frame%s at %ux%u, %g fps, on %s: %s\n", plugin->name().c_str(), written,
                    written == 1 ? "" : "s", plan.width, plan.height, plan.fps, gpuName.c_str(),
                    files.c_str());
    }
    return kExitDone;
}

} // namespace fx::render

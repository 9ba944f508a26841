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
#include "tools/render/ImageFitting.h"
#include "tools/render/Messages.h"
#include "tools/render/ParameterSettings.h"
#include "tools/render/Paths.h"
#include "tools/render/PendingFile.h"
#include "tools/render/Progress.h"

#include <GL/glew.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fx::render {

namespace {

/// The signal that asked the run to stop; 0 while none has.
volatile std::sig_atomic_t stopSignal = 0;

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

const char* fitName(FitMode mode) {
    switch (mode) {
    case FitMode::Contain: return "contain";
    case FitMode::Cover: return "cover";
    case FitMode::Stretch: return "stretch";
    }
    return "";
}

std::string sizeText(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

struct Plan {
    std::unique_ptr<FrameSource> source;
    std::vector<std::unique_ptr<FrameSink>> sinks;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 30.0;
    std::optional<unsigned> frames; ///< nothing: until the input ends
    SinkSettings sinkSettings;
};

bool planRun(const RenderOptions& options, const std::vector<OutputKind>& kinds,
             const std::vector<ParameterSetting>& settings, Plan* plan, Failure* failure) {
    std::string error;
    if ((options.start || options.duration) && options.input.empty()) {
        *failure = {kExitBadCommandLine, "--start and --duration need a video input (-i)"};
        return false;
    }
    if (options.input.empty()) {
        SceneSettings scene;
        scene.width = options.width.value_or(kSceneWidth);
        scene.height = options.height.value_or(kSceneHeight);
        scene.fps = options.fps.value_or(30.0);
        scene.backdrop = options.backdrop;
        plan->source = openScene(scene);
    } else {
        TimeRange range;
        range.start = options.start.value_or(0.0);
        range.duration = options.duration;
        plan->source = openInput(options.input, range, &error);
        if (!plan->source) {
            *failure = {kExitFailed, error};
            return false;
        }
        if ((options.start || options.duration) && plan->source->kind() != SourceKind::Video) {
            *failure = {kExitBadCommandLine, "--start and --duration need a video input, and \"" +
                                                 options.input + "\" is not one"};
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
    const bool ramps = std::any_of(settings.begin(), settings.end(),
                                   [](const ParameterSetting& s) { return s.rampEnd.has_value(); });
    if (ramps && !plan->frames) {
        *failure = {kExitBadCommandLine, "a ramp (A..B) runs over the frames written, and the "
                                         "input does not say how many it has: give --frames"};
        return false;
    }

    const std::vector<std::string> inputFiles = source.files();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (!checkOutputSparesInput(options.outputs[i], kinds[i], options.input, inputFiles,
                                    &error)) {
            *failure = {kExitBadCommandLine, error};
            return false;
        }
    }

    SinkSettings& sink = plan->sinkSettings;
    sink.overwrite = options.overwrite;
    sink.encoder.crf = options.crf;
    sink.encoder.chroma = options.chroma;
    if (const std::optional<std::string> sound = source.soundFile()) {
        const double nativeFps = source.nativeFps().value_or(plan->fps);
        if (std::abs(nativeFps - plan->fps) > 1e-6 * nativeFps) {
            if (std::any_of(kinds.begin(), kinds.end(),
                            [](OutputKind k) { return k == OutputKind::Encoded; }))
                note("the sound of \"" + options.input +
                     "\" is left out: --fps differs from the video's own rate");
        } else {
            sink.encoder.soundFile = sound;
            sink.encoder.soundStart = options.start.value_or(0.0);
            sink.encoder.soundDuration =
                plan->frames ? std::optional<double>(*plan->frames / plan->fps) : options.duration;
        }
    }
    for (std::size_t i = 0; i < kinds.size(); ++i)
        plan->sinks.push_back(makeSink(options.outputs[i], kinds[i], sink));
    return true;
}

// The largest side this GL can take as a texture and a viewport.
GLint sizeLimit() {
    GLint texture = 0;
    GLint renderbuffer = 0;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return std::min({texture, renderbuffer, viewport[0], viewport[1]});
}

bool checkSizeLimit(const RenderOptions& options, const Plan& plan, const std::string& gpuName,
                    Failure* failure) {
    const GLint limit = sizeLimit();
    if (limit <= 0 || (plan.width <= std::uint32_t(limit) && plan.height <= std::uint32_t(limit)))
        return true;
    const std::string limitText =
        "this GL's limit of " + std::to_string(limit) + " pixels a side (" + gpuName + ")";
    if (options.width) {
        *failure = {kExitBadCommandLine,
                    "--size " + sizeText(plan.width, plan.height) + " is above " + limitText};
        return false;
    }
    // A size that fits, with the input's shape.
    const double scale = double(limit) / std::max(plan.width, plan.height);
    const auto w = std::max<long>(1, std::lround(std::floor(plan.width * scale)));
    const auto h = std::max<long>(1, std::lround(std::floor(plan.height * scale)));
    *failure = {kExitFailed, "the input is " + sizeText(plan.width, plan.height) + ", above " +
                                 limitText + "; render it smaller with --size, such as --size " +
                                 std::to_string(w) + "x" + std::to_string(h)};
    return false;
}

bool looksLikeSoftware(const std::string& renderer) {
    for (const char* word : {"llvmpipe", "softpipe", "software", "Software", "swrast"})
        if (renderer.find(word) != std::string::npos) return true;
    return false;
}

/// The parameters' values as the instance holds them, spelled for --set; animated ones as
/// given.
std::vector<std::string> valuesUsed(const EffectPlugin& plugin, FFInstanceID id,
                                    const std::vector<ParameterSetting>& settings) {
    std::vector<std::string> lines;
    for (const headless::ParameterInfo& p : plugin.parameters()) {
        const auto given =
            std::find_if(settings.begin(), settings.end(),
                         [&](const ParameterSetting& s) { return s.index == p.index; });
        std::string value;
        if (given != settings.end() && given->animated())
            value = given->text;
        else
            value = spelledValue(plugin.host(), p, plugin.host().getParameter(id, p.index));
        lines.push_back(p.name + "=" + value);
    }
    return lines;
}

bool savePreset(const std::string& path, const EffectPlugin& plugin,
                const std::vector<std::string>& lines, Failure* failure) {
    PendingFile file(path);
    {
        std::ofstream out(file.temporaryPath());
        out << "# " << plugin.description() << ", as quarn-render used it\n";
        for (const std::string& line : lines)
            out << line << "\n";
        if (!out) {
            *failure = {kExitFailed, "cannot write preset \"" + path + "\""};
            return false;
        }
    }
    std::string error;
    if (!file.commit(&error)) {
        *failure = {kExitFailed, error};
        return false;
    }
    return true;
}

bool applySettings(const headless::HeadlessHost& host, FFInstanceID id,
                   const std::vector<ParameterSetting>& settings, const FrameMoment& moment,
                   bool animatedOnly, Failure* failure) {
    for (const ParameterSetting& s : settings) {
        if (animatedOnly && !s.animated()) continue;
        const float value = settingValue(s, moment);
        if (host.setParameter(id, s.index, value) != ffgl::kSuccess) {
            *failure = {kExitFailed, "the plugin refused the value " + std::to_string(value) +
                                         " for parameter " + std::to_string(s.index)};
            return false;
        }
    }
    return true;
}

struct RunResult {
    unsigned written = 0;
    std::string gpuName;
    std::vector<std::string> values;
};

bool renderFrames(const RenderOptions& options, const EffectPlugin& plugin,
                  const std::vector<ParameterSetting>& settings, Plan& plan, RunResult* run,
                  Failure* failure) {
    std::string error;
    headless::EglContext context;
    if (!context.create(&error)) {
        *failure = {kExitFailed, oneLine(error)};
        return false;
    }
    run->gpuName = rendererName();
    if (options.gpu && looksLikeSoftware(run->gpuName))
        note("--gpu found no GPU to render on: rendering in software on " + run->gpuName);
    if (!checkSizeLimit(options, plan, run->gpuName, failure)) return false;
    const headless::HeadlessHost& host = plugin.host();
    const FFInstanceID id = host.instantiate(plan.width, plan.height);
    if (id == nullptr) {
        *failure = {kExitFailed, "the plugin failed to instantiate at " +
                                     sizeText(plan.width, plan.height) + " on " + run->gpuName};
        return false;
    }
    Instance instance(host, id);
    const HostClock clock(plan.fps, options.bpm);
    auto momentOf = [&](std::uint64_t n) {
        FrameMoment moment;
        moment.seconds = clock.hostTime(n);
        moment.beats = moment.seconds * options.bpm / 60.0;
        const double written = n < options.warmup ? 0.0 : double(n - options.warmup);
        const unsigned frames = plan.frames.value_or(1);
        moment.progress = frames > 1 ? written / (frames - 1) : 0.0;
        return moment;
    };
    if (!applySettings(host, id, settings, momentOf(0), false, failure)) return false;
    run->values = valuesUsed(plugin, id, settings);
    if (!options.savePreset.empty() &&
        !savePreset(options.savePreset, plugin, run->values, failure))
        return false;
    if (plan.sinks.empty()) return true;

    headless::OutputTarget target;
    if (!target.create(plan.width, plan.height, headless::TargetFormat::Rgba8, &error)) {
        *failure = {kExitFailed, error};
        return false;
    }
    for (auto& sink : plan.sinks) {
        if (!sink->begin(plan.width, plan.height, plan.fps, &error)) {
            *failure = {kExitFailed, error};
            return false;
        }
    }

    const bool animated = std::any_of(settings.begin(), settings.end(),
                                      [](const ParameterSetting& s) { return s.animated(); });
    Progress progress(plan.frames, options.warmup, !options.quiet);
    headless::InputTexture input;
    Image frame;
    std::uint32_t lastWidth = plan.source->width();
    std::uint32_t lastHeight = plan.source->height();
    unsigned inputFrames = 0;
    for (std::uint64_t n = 0;; ++n) {
        if (stopSignal != 0) {
            progress.finish();
            *failure = {128 + stopSignal, "interrupted"};
            return false;
        }
        const bool warming = n < options.warmup;
        if (!warming && plan.frames && run->written >= *plan.frames) break;
        progress.starting(n);
        // Warm-up frames and the first written frame all show the first input frame; a still is
        // read, fitted and uploaded once.
        const bool still = plan.source->kind() == SourceKind::Still;
        if (n == 0 || (n > options.warmup && !still)) {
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
            ++inputFrames;
            if (frame.width != lastWidth || frame.height != lastHeight) {
                warn("frame " + std::to_string(inputFrames) + " of \"" + options.input + "\" is " +
                     sizeText(frame.width, frame.height) + ", not " +
                     sizeText(lastWidth, lastHeight) + " like the frame before: fitted into " +
                     sizeText(plan.width, plan.height) + " (" + fitName(options.fit) + ")");
                lastWidth = frame.width;
                lastHeight = frame.height;
            }
            const Image upload =
                fittedImage(premultiplied(frame), plan.width, plan.height, options.fit);
            const std::vector<std::uint8_t> rows =
                flippedRows(upload.pixels, upload.width, upload.height);
            if (!input.create(rows.data(), upload.width, upload.height, 0, 0, &error)) {
                *failure = {kExitFailed, error};
                return false;
            }
        }
        if (animated && n > 0 && !applySettings(host, id, settings, momentOf(n), true, failure))
            return false;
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
        ++run->written;
        for (auto& sink : plan.sinks) {
            if (!sink->write(result, run->written, &error)) {
                *failure = {kExitFailed, error};
                return false;
            }
        }
    }
    progress.finish();
    return true;
}

int fail(const Failure& failure) {
    std::fprintf(stderr, "quarn-render: %s\n", failure.message.c_str());
    return failure.status;
}

} // namespace

void requestStop(int signal) { stopSignal = signal; }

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

    std::vector<ParameterAssignment> assignments;
    if (!options.preset.empty() && !readPresetFile(options.preset, &assignments, &error))
        return fail({kExitBadCommandLine, error});
    assignments.insert(assignments.end(), options.assignments.begin(), options.assignments.end());
    std::vector<ParameterSetting> settings;
    if (!resolveAssignments(plugin->host(), plugin->parameters(), assignments, &settings, &error))
        return fail({kExitBadCommandLine, error});

    Plan plan;
    Failure failure;
    if (options.outputs.empty()) {
        // Only a preset to save: an instance of the scene's size holds the values.
        plan.width = options.width.value_or(kSceneWidth);
        plan.height = options.height.value_or(kSceneHeight);
    } else if (!planRun(options, kinds, settings, &plan, &failure)) {
        return fail(failure);
    }

    RunResult run;
    if (!renderFrames(options, *plugin, settings, plan, &run, &failure)) return fail(failure);
    for (auto& sink : plan.sinks)
        if (!sink->finish(&error)) return fail({kExitFailed, error});

    if (options.verbose) {
        std::printf("values used:\n");
        for (const std::string& line : run.values)
            std::printf("  %s\n", line.c_str());
    }
    if (!options.quiet) {
        if (!options.savePreset.empty())
            std::printf("%s: %zu parameters saved to %s\n", plugin->name().c_str(),
                        run.values.size(), options.savePreset.c_str());
        if (!plan.sinks.empty()) {
            std::string files;
            for (const auto& sink : plan.sinks)
                files += (files.empty() ? "" : ", ") + sink->describe(run.written);
            std::printf("%s: %u frame%s at %ux%u, %g fps, on %s: %s\n", plugin->name().c_str(),
                        run.written, run.written == 1 ? "" : "s", plan.width, plan.height, plan.fps,
                        run.gpuName.c_str(), files.c_str());
        }
    }
    return kExitDone;
}

} // namespace fx::render

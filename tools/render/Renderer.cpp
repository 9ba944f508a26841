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
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fx::render {

namespace {

/// The signal that asked the run to stop; 0 while none has.
volatile std::sig_atomic_t stopSignal = 0;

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
    setenv("FX_DEBRIS_HOST_CLOCK", "1", 0); // the debris seed too, so chunks draw the same pieces
    // Set by --loop once the unseen pass has played the input (restartInput).
    unsetenv("FX_DEBRIS_LOOP_SECONDS");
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
    /// Frames of the unseen pass of --loop when known before it: a still's or the scene's.
    std::optional<unsigned> loopFrames;
    SinkSettings sinkSettings;
    /// The input frame rendered first: with --range, the first frame of its preroll.
    unsigned origin = 0;
    /// With --range: frames rendered unwritten before it, and the whole render's length, over
    /// which ramps run.
    unsigned preroll = 0;
    std::optional<unsigned> jobFrames;
};

// A path as one spelling: absolute, with "." and ".." and links resolved where they exist.
std::string pathIdentity(const std::string& path) {
    std::error_code ignored;
    std::filesystem::path p = std::filesystem::absolute(path, ignored).lexically_normal();
    std::string text = std::filesystem::weakly_canonical(p, ignored).string();
    if (text.empty()) text = p.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Options that only some outputs or inputs use, refused when nothing here uses them, and two
// outputs (the saved preset among them) that are one file.
bool checkOutputChoices(const RenderOptions& options, const std::vector<OutputKind>& kinds,
                        Failure* failure) {
    auto refuse = [&](const std::string& message) {
        *failure = {kExitBadCommandLine, message};
        return false;
    };
    std::vector<std::string> extensions;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i] == OutputKind::Encoded)
            extensions.push_back(lowerExtension(options.outputs[i]));
    auto any = [&](std::initializer_list<const char*> list) {
        return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& e) {
            return std::any_of(list.begin(), list.end(), [&](const char* x) { return e == x; });
        });
    };
    if (options.crf && !any({"mp4", "mkv", "webm"}))
        return refuse("--crf sets the quality of .mp4, .mkv and .webm outputs, and none is asked "
                      "for");
    if (options.chroma != Chroma::Default && !any({"mp4", "mkv", "webm"}))
        return refuse("--chroma sets the colour resolution of .mp4, .mkv and .webm outputs, and "
                      "none is asked for");
    if (options.codec != OutputCodec::Default && !any({"mov"}))
        return refuse("--codec chooses the codec of .mov outputs, and none is asked for");
    if (options.backdrop != 1.0 && !options.input.empty())
        return refuse("--backdrop belongs to the built-in scene, and an input (-i) replaces it");
    std::vector<std::pair<std::string, std::string>> written;
    for (const std::string& output : options.outputs)
        written.emplace_back(pathIdentity(output), output);
    if (!options.savePreset.empty())
        written.emplace_back(pathIdentity(options.savePreset), options.savePreset);
    for (std::size_t i = 0; i < written.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (written[i].first == written[j].first)
                return refuse("\"" + written[j].second + "\" and \"" + written[i].second +
                              "\" are the same file: give each output its own name");
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string& output = options.outputs[i];
        if (kinds[i] == OutputKind::SinglePng &&
            output.find_first_of("#%", output.rfind('/') + 1) != std::string::npos)
            return refuse("\"" + output +
                          "\" is not a numbered pattern: number frames with %d or "
                          "%04d, such as out/frame_%04d.png");
    }
    return true;
}

// The preset is written only where nothing of the user's is lost: never onto an input or the
// preset read, onto an existing file only with -y.
bool checkPresetTarget(const RenderOptions& options, const std::vector<std::string>& inputFiles,
                       Failure* failure) {
    const std::string& path = options.savePreset;
    if (path.empty()) return true;
    std::vector<std::string> inputs = inputFiles;
    if (!options.input.empty()) inputs.push_back(options.input);
    for (const std::string& input : inputs) {
        if (pathIdentity(input) != pathIdentity(path)) continue;
        *failure = {kExitBadCommandLine, "--save-preset \"" + path + "\" is the input \"" + input +
                                             "\": the preset must go elsewhere"};
        return false;
    }
    if (!options.preset.empty() && pathIdentity(options.preset) == pathIdentity(path)) {
        *failure = {kExitBadCommandLine, "--save-preset \"" + path + "\" is the --preset file \"" +
                                             options.preset +
                                             "\" it reads: save the preset under another name"};
        return false;
    }
    if (isFolder(path)) {
        *failure = {kExitFailed, "--save-preset \"" + path + "\" is a folder: give a file name"};
        return false;
    }
    if (isFile(path) && !options.overwrite) {
        *failure = {kExitFailed, "\"" + path + "\" exists; give -y (--overwrite) to replace it"};
        return false;
    }
    if (!isFolder(folderOf(path))) {
        *failure = {kExitFailed, "cannot write preset \"" + path + "\": folder \"" +
                                     folderOf(path) + "\" does not exist"};
        return false;
    }
    return true;
}

bool openSource(const RenderOptions& options, Plan* plan, Failure* failure) {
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
        return plan->source->skip(plan->origin, &error);
    }
    TimeRange range;
    range.start = options.start.value_or(0.0);
    range.duration = options.duration;
    range.skipFrames = plan->origin;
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
    if (plan->source->kind() != SourceKind::Video && !plan->source->skip(plan->origin, &error)) {
        *failure = {kExitFailed, error};
        return false;
    }
    return true;
}

// Where a --range starts rendering: its preroll before A, clamped at the input's first frame.
void planPreroll(const RenderOptions& options, Plan* plan) {
    if (!options.range) return;
    const unsigned first = options.range->first;
    const unsigned asked = options.preroll.value_or(kDefaultPreroll);
    plan->preroll = std::min(asked, first);
    plan->origin = first - plan->preroll;
    if (options.preroll && asked > first)
        note("--preroll " + std::to_string(asked) +
             " reaches before the input's first frame: " + std::to_string(first) + " frame" +
             (first == 1 ? "" : "s") + " of preroll, from frame 0");
}

// A range's frames: checked against the whole render's length (--frames, or the input's).
bool chooseRange(const RenderOptions& options, Plan* plan, Failure* failure) {
    const FrameSource& source = *plan->source;
    const auto [first, end] = *options.range;
    std::optional<unsigned> total = options.frames;
    if (!total && source.kind() == SourceKind::Scene) total = kSceneFrames;
    if (!total) total = source.frameCount();
    if (!total && source.kind() == SourceKind::Still) total = end;
    if (total && end > *total) {
        const std::string what =
            options.frames ? "the " + std::to_string(*total) + " frames --frames asks for"
            : options.input.empty()
                ? "the scene's " + std::to_string(*total) + " frames"
                : "\"" + options.input + "\", which has " + std::to_string(*total) + " frames";
        *failure = {kExitBadCommandLine, "--range " + std::to_string(first) + ".." +
                                             std::to_string(end) + " is outside " + what + " (0.." +
                                             std::to_string(*total) + ")"};
        return false;
    }
    plan->jobFrames = total;
    plan->frames = end - first;
    return true;
}

// How many frames are written: asked for, or chosen from the input and the outputs.
bool chooseFrameCount(const RenderOptions& options, const std::vector<OutputKind>& kinds,
                      Plan* plan, Failure* failure) {
    const FrameSource& source = *plan->source;
    const bool anySingle = std::any_of(kinds.begin(), kinds.end(),
                                       [](OutputKind k) { return k == OutputKind::SinglePng; });
    const bool allSingle = std::all_of(kinds.begin(), kinds.end(),
                                       [](OutputKind k) { return k == OutputKind::SinglePng; });
    if (options.range) {
        if (!chooseRange(options, plan, failure)) return false;
    } else if (options.frames)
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
    const bool moving = source.kind() == SourceKind::Sequence || source.kind() == SourceKind::Video;
    if (allSingle && !options.frames && !options.range && moving && !options.loop)
        note("\"" + options.outputs.front() + "\" holds one frame: the first of \"" +
             options.input + "\" (write a folder or a numbered pattern for all of them)");
    if (options.loop && !moving) plan->loopFrames = plan->frames;
    return true;
}

// The input's sound goes into the videos when the frames keep the input's own rate.
void planSound(const RenderOptions& options, const std::vector<OutputKind>& kinds, Plan* plan) {
    const std::optional<std::string> sound = plan->source->soundFile();
    if (!sound) return;
    EncoderSettings& encoder = plan->sinkSettings.encoder;
    const double nativeFps = plan->source->nativeFps().value_or(plan->fps);
    if (std::abs(nativeFps - plan->fps) > 1e-6 * nativeFps) {
        if (std::any_of(kinds.begin(), kinds.end(),
                        [](OutputKind k) { return k == OutputKind::Encoded; }))
            note("the sound of \"" + options.input +
                 "\" is left out: --fps differs from the video's own rate");
        return;
    }
    encoder.soundFile = sound;
    encoder.soundStart = options.start.value_or(0.0);
    if (options.range) {
        encoder.soundStart = options.range->first / plan->fps;
        encoder.soundDuration = *plan->frames / plan->fps;
        return;
    }
    // Where the count of frames is only an estimate, the sound stops with the last frame.
    const bool counted = options.frames || !plan->source->frameCountIsEstimate();
    encoder.soundDuration = plan->frames && counted
                                ? std::optional<double>(*plan->frames / plan->fps)
                                : options.duration;
}

bool planRun(const RenderOptions& options, const std::vector<OutputKind>& kinds,
             const std::vector<ParameterSetting>& settings, Plan* plan, Failure* failure) {
    std::string error;
    planPreroll(options, plan);
    if (!openSource(options, plan, failure)) return false;
    const FrameSource& source = *plan->source;
    plan->width = options.width.value_or(source.width());
    plan->height = options.height.value_or(source.height());
    plan->fps = options.fps.value_or(source.nativeFps().value_or(30.0));
    if (!chooseFrameCount(options, kinds, plan, failure)) return false;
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
    if (!checkPresetTarget(options, inputFiles, failure)) return false;

    SinkSettings& sink = plan->sinkSettings;
    sink.overwrite = options.overwrite;
    sink.encoder.crf = options.crf;
    sink.encoder.chroma = options.chroma;
    sink.encoder.codec = options.codec;
    planSound(options, kinds, plan);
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

// The preset under its temporary name, put in place with the outputs.
bool writePreset(PendingFile* file, const EffectPlugin& plugin,
                 const std::vector<std::string>& lines, Failure* failure) {
    const std::string path = file->finalPath();
    removeLeftovers(path);
    std::ofstream out(file->temporaryPath());
    out << "# " << plugin.description() << ", as quarn-render used it\n";
    for (const std::string& line : lines)
        out << line << "\n";
    if (out.flush()) return true;
    *failure = {kExitFailed,
                "cannot write preset \"" + path + "\": " + std::strerror(errno != 0 ? errno : EIO)};
    return false;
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

// The value `name` has in the values used ("Name=value" lines); empty when there is none.
std::string valueOf(const std::vector<std::string>& values, const std::string& name) {
    for (const std::string& line : values)
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return {};
}

bool opaque(const Image& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 255) return false;
    return true;
}

bool debrisOn(const std::vector<std::string>& values) {
    const std::string material = valueOf(values, "Material");
    return !material.empty() && material != "None" && valueOf(values, "Debris") != "0";
}

// Debris rises from the subject's edges. On an input with no transparency the alpha mask finds
// no edge, nor does a frame that is all subject: say how the subject is found instead of
// leaving the layer silently empty. True when debris is on and has a subject to break off.
bool noteSubjectForDebris(const std::vector<std::string>& values, const Image& first,
                          const std::string& input) {
    if (!debrisOn(values)) return false;
    const std::string material = valueOf(values, "Material");
    const bool fullFrame = valueOf(values, "Scope") == "Full Frame";
    const bool alphaMask = valueOf(values, "Mask_Source").rfind("Alpha", 0) == 0;
    const std::string what = input.empty() ? "the scene" : "\"" + input + "\"";
    if (fullFrame) {
        note("Material=" + material +
             " draws debris from the subject's edges, and Scope=Full "
             "Frame makes the whole frame the subject: set Scope=Person, with the subject found "
             "by the input's alpha or by Mask_Source=\"Luma Key\"");
        return false;
    }
    if (alphaMask && opaque(first)) {
        note("Material=" + material +
             " draws debris from the subject's edges, found from the "
             "input's alpha, and " +
             what +
             " has no transparency: key the subject out, or set "
             "Mask_Source=\"Luma Key\" (and Luma_Key) to find it by brightness");
        return false;
    }
    return true;
}

// Debris breaks off a subject as it moves: a still subject sheds none, however long the render.
void noteStillSubject(const std::vector<std::string>& values, const std::string& input) {
    note("Material=" + valueOf(values, "Material") +
         " breaks debris off the subject where it moves, and nothing in " +
         (input.empty() ? std::string("the scene") : "\"" + input + "\"") +
         " moves: a still subject sheds no debris (give a clip or a sequence in which the "
         "subject moves)");
}

void printSummary(const RenderOptions& options, const EffectPlugin& plugin, const Plan& plan,
                  const RunResult& run) {
    if (!options.savePreset.empty())
        std::printf("%s: %zu parameters saved to %s\n", plugin.name().c_str(), run.values.size(),
                    options.savePreset.c_str());
    if (plan.sinks.empty()) return;
    std::string files;
    for (const auto& sink : plan.sinks)
        files += (files.empty() ? "" : ", ") + sink->describe(run.written);
    std::printf("%s: %u frame%s at %ux%u, %g fps, on %s: %s\n", plugin.name().c_str(), run.written,
                run.written == 1 ? "" : "s", plan.width, plan.height, plan.fps, run.gpuName.c_str(),
                files.c_str());
}

// One render: the GL context and the instance, then frames through plugMain until the outputs
// have theirs. Rendered frame n (from 0) is a warm-up frame, a frame of the unseen pass of
// --loop, or a written one, in that order.
class FrameRun {
public:
    FrameRun(const RenderOptions& options, const EffectPlugin& plugin,
             const std::vector<ParameterSetting>& settings, Plan& plan, RunResult* run)
        : options_(options), plugin_(plugin), settings_(settings), plan_(plan), run_(*run),
          clock_(plan.fps, options.bpm),
          firstWritten_(options.loop    ? plan.loopFrames.value_or(kUntilInputEnds)
                        : options.range ? plan.preroll
                                        : options.warmup) {}

    /// Makes the context and the instance and sets the parameters; `run` then holds the values
    /// used.
    bool start(Failure* failure);
    /// Renders and writes every frame.
    bool renderAll(Failure* failure);

private:
    enum class Input { Shown, Ended, Failed };
    bool beginOutputs(Failure* failure);
    Input nextInput(std::uint64_t n, Failure* failure);
    bool upload(Failure* failure);
    bool process(std::uint64_t n, Failure* failure);
    bool writeOutputs(Failure* failure);
    bool sayWhyShort() const;
    void sayDecodeErrors() const;
    FrameMoment momentOf(std::uint64_t n) const;
    bool restartInput(Failure* failure);
    void setLoopLength(std::uint64_t frames) const;
    void noteIfNothingMoved() const;

    const RenderOptions& options_;
    const EffectPlugin& plugin_;
    const std::vector<ParameterSetting>& settings_;
    Plan& plan_;
    RunResult& run_;
    HostClock clock_;
    /// The first written frame; for --loop of a sequence or video, known when the unseen pass
    /// has ended.
    std::uint64_t firstWritten_;
    static constexpr std::uint64_t kUntilInputEnds = ~std::uint64_t(0);
    bool unseenPassDone_ = false;
    headless::EglContext context_;
    std::unique_ptr<Instance> instance_;
    headless::OutputTarget target_;
    headless::InputTexture input_;
    Image frame_;
    std::uint32_t lastWidth_ = 0;
    std::uint32_t lastHeight_ = 0;
    unsigned inputFrames_ = 0;
    /// Debris is on with a subject to break off; whether any input frame differs from the
    /// first, which is kept to tell.
    bool debrisOnSubject_ = false;
    bool inputMoves_ = false;
    std::vector<std::uint8_t> firstPixels_;
};

FrameMoment FrameRun::momentOf(std::uint64_t n) const {
    FrameMoment moment;
    moment.seconds = clock_.hostTime(plan_.origin + n);
    moment.beats = moment.seconds * options_.bpm / 60.0;
    // A range's ramps run over the whole render, from its frame 0.
    double written = n < firstWritten_ ? 0.0 : double(n - firstWritten_);
    if (plan_.jobFrames) written = double(plan_.origin + n);
    const unsigned frames = plan_.jobFrames.value_or(plan_.frames.value_or(1));
    moment.progress = frames > 1 ? written / (frames - 1) : 0.0;
    return moment;
}

bool FrameRun::start(Failure* failure) {
    std::string error;
    if (!context_.create(&error)) {
        *failure = {kExitFailed, oneLine(error)};
        return false;
    }
    run_.gpuName = rendererName();
    if (options_.gpu && looksLikeSoftware(run_.gpuName))
        note("--gpu found no GPU to render on: rendering in software on " + run_.gpuName);
    if (!checkSizeLimit(options_, plan_, run_.gpuName, failure)) return false;
    const headless::HeadlessHost& host = plugin_.host();
    const FFInstanceID id = host.instantiate(plan_.width, plan_.height);
    if (id == nullptr) {
        *failure = {kExitFailed, "the plugin failed to instantiate at " +
                                     sizeText(plan_.width, plan_.height) + " on " + run_.gpuName};
        return false;
    }
    instance_ = std::make_unique<Instance>(host, id);
    if (!applySettings(host, id, settings_, momentOf(0), false, failure)) return false;
    run_.values = valuesUsed(plugin_, id, settings_);
    return true;
}

bool FrameRun::beginOutputs(Failure* failure) {
    std::string error;
    if (!target_.create(plan_.width, plan_.height, headless::TargetFormat::Rgba8, &error)) {
        *failure = {kExitFailed, error};
        return false;
    }
    for (auto& sink : plan_.sinks) {
        if (!sink->begin(plan_.width, plan_.height, plan_.fps, &error)) {
            *failure = {kExitFailed, error};
            return false;
        }
    }
    lastWidth_ = plan_.source->width();
    lastHeight_ = plan_.source->height();
    return true;
}

// Warm-up frames and the first written frame all show the first input frame, and a still is
// read, fitted and uploaded once; otherwise each rendered frame shows the next input frame (the
// unseen pass of --loop has no warm-up).
FrameRun::Input FrameRun::nextInput(std::uint64_t n, Failure* failure) {
    const bool still = plan_.source->kind() == SourceKind::Still;
    const bool fresh = n == 0 || (!still && n > options_.warmup);
    if (!fresh) return Input::Shown;
    std::string error;
    switch (plan_.source->next(&frame_, &error)) {
    case FrameSource::Result::Frame: break;
    case FrameSource::Result::End:
        if (n == 0) {
            *failure = {kExitFailed, "the input \"" + options_.input + "\" has no frames"};
            return Input::Failed;
        }
        return Input::Ended;
    case FrameSource::Result::Failed: *failure = {kExitFailed, error}; return Input::Failed;
    }
    ++inputFrames_;
    if (n == 0) {
        debrisOnSubject_ = noteSubjectForDebris(run_.values, frame_, options_.input);
        if (debrisOnSubject_) firstPixels_ = frame_.pixels;
    } else if (debrisOnSubject_ && !inputMoves_) {
        inputMoves_ = frame_.pixels != firstPixels_;
    }
    return upload(failure) ? Input::Shown : Input::Failed;
}

bool FrameRun::upload(Failure* failure) {
    if (frame_.width != lastWidth_ || frame_.height != lastHeight_) {
        warn("frame " + std::to_string(inputFrames_) + " of \"" + options_.input + "\" is " +
             sizeText(frame_.width, frame_.height) + ", not " + sizeText(lastWidth_, lastHeight_) +
             " like the frame before: fitted into " + sizeText(plan_.width, plan_.height) + " (" +
             fitName(options_.fit) + ")");
        lastWidth_ = frame_.width;
        lastHeight_ = frame_.height;
    }
    const Image fitted =
        fittedImage(premultiplied(frame_), plan_.width, plan_.height, options_.fit);
    const std::vector<std::uint8_t> rows = flippedRows(fitted.pixels, fitted.width, fitted.height);
    std::string error;
    if (!input_.create(rows.data(), fitted.width, fitted.height, 0, 0, &error)) {
        *failure = {kExitFailed, error};
        return false;
    }
    return true;
}

bool FrameRun::process(std::uint64_t n, Failure* failure) {
    const headless::HeadlessHost& host = plugin_.host();
    const FFInstanceID id = instance_->id();
    const bool animated = std::any_of(settings_.begin(), settings_.end(),
                                      [](const ParameterSetting& s) { return s.animated(); });
    if (animated && n > 0 && !applySettings(host, id, settings_, momentOf(n), true, failure))
        return false;
    host.setTime(id, clock_.hostTime(plan_.origin + n));
    host.setBeatInfo(id, clock_.bpm(), clock_.barPhase(plan_.origin + n));
    if (host.process(id, input_, target_) != ffgl::kSuccess) {
        *failure = {kExitFailed, "the plugin failed to process frame " + std::to_string(n + 1) +
                                     " at " + sizeText(plan_.width, plan_.height) + " on " +
                                     run_.gpuName};
        return false;
    }
    return true;
}

bool FrameRun::writeOutputs(Failure* failure) {
    Image result;
    result.width = plan_.width;
    result.height = plan_.height;
    result.alpha = AlphaMode::Premultiplied;
    result.pixels = flippedRows(target_.readRgba8(), plan_.width, plan_.height);
    ++run_.written;
    std::string error;
    for (auto& sink : plan_.sinks) {
        if (!sink->write(result, run_.written, &error)) {
            *failure = {kExitFailed, error};
            return false;
        }
    }
    return true;
}

// The input ended before the frames the render meant to write; true when that was said with
// the decoder's report.
bool FrameRun::sayWhyShort() const {
    const std::string damage = plan_.source->damage();
    if (!plan_.frames || run_.written >= *plan_.frames) {
        if (!damage.empty()) warn(damage);
        return !damage.empty();
    }
    const std::string frames =
        std::to_string(run_.written) + " frame" + (run_.written == 1 ? "" : "s");
    if (options_.frames) {
        warn("\"" + options_.input + "\" ends after " + frames + ": " + frames +
             " written of the " + std::to_string(*options_.frames) + " --frames asks for" +
             (damage.empty() ? "" : " (" + damage + ")"));
    } else if (!damage.empty() || run_.written + 1 < *plan_.frames) {
        warn("\"" + options_.input + "\" ends after " + frames + " of the " +
             std::to_string(*plan_.frames) + " it announces" +
             (damage.empty() ? std::string(": it may be cut short or damaged")
                             : " (" + damage + ")"));
    }
    return !damage.empty();
}

// Errors the decoder reported on the way: frames may be missing or damaged though the input
// gave as many as it announced.
void FrameRun::sayDecodeErrors() const {
    const std::string errors = plan_.source->decodeErrors();
    if (errors.empty()) return;
    warn("ffmpeg reported " + errors + " while decoding \"" + options_.input +
         "\": frames may be missing or damaged");
}

void FrameRun::noteIfNothingMoved() const {
    const bool still = plan_.source->kind() == SourceKind::Still;
    if (debrisOnSubject_ && !inputMoves_ && (still || inputFrames_ > 1))
        noteStillSubject(run_.values, options_.input);
}

// The debris follows the position in a loop of this many frames (see restartInput).
void FrameRun::setLoopLength(std::uint64_t frames) const {
    char seconds[40];
    std::snprintf(seconds, sizeof seconds, "%.17g", static_cast<double>(frames) / plan_.fps);
    setenv("FX_DEBRIS_LOOP_SECONDS", seconds, 1);
}

bool FrameRun::restartInput(Failure* failure) {
    unseenPassDone_ = true;
    // The debris follows the position in the loop from here on, so the last written frame leads
    // into the first as any frame into the next; the unseen pass lay within the first loop.
    setLoopLength(firstWritten_);
    std::string error;
    if (plan_.source->rewind(&error)) return true;
    *failure = {kExitFailed, error};
    return false;
}

bool FrameRun::renderAll(Failure* failure) {
    if (!beginOutputs(failure)) return false;
    const std::optional<unsigned> before = options_.loop ? plan_.loopFrames
                                           : options_.range
                                               ? std::optional<unsigned>(plan_.preroll)
                                               : std::optional<unsigned>(options_.warmup);
    Progress progress(plan_.frames, before,
                      options_.loop ? Progress::Before::UnseenPass : Progress::Before::WarmUp,
                      !options_.quiet);
    // Where the loop's length is known before the unseen pass, the debris follows the position
    // in it from the first frame, so the unseen pass renews its pieces as every later pass does.
    if (options_.loop) {
        const std::optional<unsigned> length = plan_.loopFrames ? plan_.loopFrames
                                               : plan_.source->frameCountIsEstimate()
                                                   ? std::nullopt
                                                   : plan_.source->frameCount();
        if (length && *length > 0) setLoopLength(*length);
    }
    for (std::uint64_t n = 0;; ++n) {
        if (stopSignal != 0) {
            progress.finish();
            *failure = {128 + stopSignal, "interrupted"};
            return false;
        }
        if (n >= firstWritten_ && plan_.frames && run_.written >= *plan_.frames) break;
        progress.starting(n);
        if (options_.loop && !unseenPassDone_ && n == firstWritten_ && !restartInput(failure))
            return false;
        Input input = nextInput(n, failure);
        if (input == Input::Ended && options_.loop && !unseenPassDone_) {
            // The unseen pass has played the whole input: the written frames play it again.
            firstWritten_ = n;
            if (!options_.frames) plan_.frames = static_cast<unsigned>(n);
            progress.unseenPassEnded(n, plan_.frames);
            progress.starting(n);
            if (!restartInput(failure)) return false;
            input = nextInput(n, failure);
        }
        if (input == Input::Failed) return false;
        if (input == Input::Ended) {
            progress.finish();
            if (!sayWhyShort()) sayDecodeErrors();
            noteIfNothingMoved();
            return true;
        }
        if (!process(n, failure)) return false;
        if (n >= firstWritten_ && !writeOutputs(failure)) return false;
    }
    progress.finish();
    sayDecodeErrors();
    noteIfNothingMoved();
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
    Failure failure;
    if (!checkOutputChoices(options, kinds, &failure)) return fail(failure);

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
    if (options.outputs.empty()) {
        // Only a preset to save: an instance of the scene's size holds the values.
        plan.width = options.width.value_or(kSceneWidth);
        plan.height = options.height.value_or(kSceneHeight);
        if (!checkPresetTarget(options, {}, &failure)) return fail(failure);
    } else if (!planRun(options, kinds, settings, &plan, &failure)) {
        return fail(failure);
    }

    RunResult run;
    {
        FrameRun frames(options, *plugin, settings, plan, &run);
        if (!frames.start(&failure)) return fail(failure);
        if (!plan.sinks.empty() && !frames.renderAll(&failure)) return fail(failure);
    }
    // Everything is finished under temporary names before anything the user had is replaced,
    // so a failed render leaves no output and no preset.
    for (auto& sink : plan.sinks)
        if (!sink->finish(&error)) return fail({kExitFailed, error});
    PendingFile preset;
    if (!options.savePreset.empty()) {
        preset = PendingFile(options.savePreset);
        if (!writePreset(&preset, *plugin, run.values, &failure)) return fail(failure);
    }
    for (auto& sink : plan.sinks)
        if (!sink->commit(&error)) return fail({kExitFailed, error});
    if (!options.savePreset.empty() && !preset.commit(&error)) return fail({kExitFailed, error});

    if (options.verbose) {
        std::printf("values used:\n");
        for (const std::string& line : run.values)
            std::printf("  %s\n", line.c_str());
    }
    if (!options.quiet) printSummary(options, *plugin, plan, run);
    return kExitDone;
}

} // namespace fx::render

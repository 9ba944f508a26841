// The check child's result file, its host objects and the drawing helpers the checks share.
#include "tools/hostcheck/CheckSession.h"

#include "tools/headless/GlErrors.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/hostcheck/GuardedBuffer.h"
#include "tools/hostcheck/Report.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace fx::hostcheck {

namespace {

// Gives a check its working set inside the child process: a line-based result file, host-owned GL
// textures and framebuffers cached by size, and helpers that draw or watch plugin calls. Steps are
// written to the file before the risky call they name, so readResultFile can tell the parent where
// a child stopped. A frame goes through drawFrame, which fetches the cached output and inputs,
// clears and binds the target, and hands over to processTimed, whose first four calls also settle
// the pace. Cached GL objects belong to the session and have to go through releaseObjects while
// the context still exists.
constexpr float kColourAboveAlphaTolerance = 2.0f / 255.0f;

// A result line holds no line break.
std::string oneLine(std::string text) {
    // The reader splits the file by lines, so a plugin's text with a break in it would otherwise
    // turn into a second record, perhaps one starting with a keyword such as "result".
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

} // namespace

// Mode "w" empties an existing file. A failed open leaves a null handle, which isOpen reports and
// line() tolerates by dropping the text.
ResultFile::ResultFile(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}

ResultFile::~ResultFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void ResultFile::line(const std::string& text) {
    if (file_ == nullptr) return;
    std::fputs((oneLine(text) + "\n").c_str(), file_);
    std::fflush(file_); // what is written survives a crash of the plugin that comes next
}

void ResultFile::doing(const std::string& step) { line("doing " + step); }

void ResultFile::guarded(const std::string& step) { line("guarded " + step); }

void ResultFile::info(const std::string& key, const std::string& value) {
    line("info " + key + " " + value);
}

// The order matters to a reader that meets a cut-off file: the status comes first, so a child that
// dies after this line still has a verdict, only without its reason or notes.
void ResultFile::verdict(const Verdict& verdict) {
    line(std::string("result ") + statusWord(verdict.status));
    line("reason " + verdict.reason);
    for (const std::string& note : verdict.notes)
        line("note " + note);
}

// Rebuilds a record from whatever lines were written, keeping only the last step. A file that
// cannot be opened gives the default record; its status field is Ok by default, so hasVerdict has
// to be looked at before the verdict is believed.
ResultRecord readResultFile(const std::string& path) {
    ResultRecord record;
    std::ifstream file(path);
    std::string text;
    while (std::getline(file, text)) {
        // A line without a space is all keyword: substr with npos takes the whole text and the
        // rest is empty. Unknown keywords fall through the chain and are ignored.
        const std::size_t space = text.find(' ');
        const std::string word = text.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
        if (word == "doing" || word == "guarded") {
            record.lastStep = rest;
            record.lastStepGuarded = word == "guarded";
        } else if (word == "info") {
            // Only the first space separates key from value, so values may hold spaces. "info
            // frame-seconds 0.031" leaves "frame-seconds 0.031" here, the gap is at 13, and the
            // pair is "frame-seconds" and "0.031".
            const std::size_t gap = rest.find(' ');
            record.info.emplace_back(rest.substr(0, gap),
                                     gap == std::string::npos ? "" : rest.substr(gap + 1));
        } else if (word == "result") {
            record.hasVerdict = true;
            // Anything but "ok" or "skip" counts as a failure, so a damaged status word cannot
            // pass for success.
            record.verdict.status = rest == "ok"     ? CheckStatus::Ok
                                    : rest == "skip" ? CheckStatus::Skip
                                                     : CheckStatus::Fail;
        } else if (word == "reason") {
            record.verdict.reason = rest;
        } else if (word == "note") {
            record.verdict.notes.push_back(rest);
        }
    }
    return record;
}

CheckSession::CheckSession(headless::PluginLibrary& plugin, ResultFile& result)
    : result_(&result), host_(plugin) {
    host_.setStateReport(nullptr); // the host-contract check compares the state itself
    // Without plugin info the kind stays Effect, its default, and so does an unlisted type number;
    // both then get one input per frame.
    if (const PluginInfoStruct* info = host_.pluginInfo())
        kind_ = info->PluginType == 1   ? PluginKind::Source
                : info->PluginType == 2 ? PluginKind::Mixer
                                        : PluginKind::Effect;
}

unsigned CheckSession::inputCount() const {
    // inputRecords loops up to this count, so it decides how many textures a frame is handed.
    return kind_ == PluginKind::Source ? 0 : kind_ == PluginKind::Mixer ? 2 : 1;
}

CheckSession::~CheckSession() = default;

const headless::OutputTarget* CheckSession::output(FrameSize size, bool floating,
                                                   std::string* error) {
    // The floating flag is part of the key, so one size can have both an 8-bit and a float target.
    // The reference points into the map, and the slot is filled only once create has succeeded, so
    // a half-made target is not handed out.
    std::unique_ptr<headless::OutputTarget>& target = outputs_[{size, floating}];
    if (target) return target.get();
    auto made = std::make_unique<headless::OutputTarget>();
    if (!made->create(size.width, size.height,
                      floating ? headless::TargetFormat::Rgba32F : headless::TargetFormat::Rgba8,
                      error))
        return nullptr;
    target = std::move(made);
    return target.get();
}

const headless::InputTexture* CheckSession::input(FrameSize size, std::string* error,
                                                  unsigned which) {
    std::unique_ptr<headless::InputTexture>& texture = inputs_[{size, which}];
    if (texture) return texture.get();
    auto made = std::make_unique<headless::InputTexture>();
    // A mixer's second picture differs from its first.
    const std::vector<std::uint8_t> pixels = testPicture(size, size.width + 7 * which);
    if (!made->create(pixels.data(), size.width, size.height, 0, 0, error)) return nullptr;
    texture = std::move(made);
    return texture.get();
}

bool CheckSession::inputRecords(FrameSize size, std::vector<FFGLTextureStruct>* records,
                                std::string* error) {
    // Old records are dropped first, so a caller can reuse its vector. On failure it may hold the
    // records made so far and should not be used.
    records->clear();
    for (unsigned which = 0; which < inputCount(); ++which) {
        const headless::InputTexture* picture = input(size, error, which);
        if (picture == nullptr) return false;
        records->push_back(picture->record());
    }
    return true;
}

void CheckSession::prepareOutput(const headless::OutputTarget& target) {
    // Binding comes after the clear so that this target is the one in place when the plugin is
    // called.
    target.clear(0.0f, 0.0f, 0.0f, 0.0f);
    headless::HeadlessHost::bindOutput(target);
}

FFUInt32 CheckSession::processTimed(FFInstanceID instance,
                                    const std::vector<FFGLTextureStruct>& inputs,
                                    const headless::OutputTarget& target) {
    const auto start = std::chrono::steady_clock::now();
    const FFUInt32 answer = host_.processFrame(instance, inputs, target.framebuffer());
    // Once the pace is known, frames skip the glFinish and the bookkeeping below, so later frames
    // are not slowed by the measurement.
    if (paceSeconds_ >= 0.0) return answer;
    glFinish(); // the frame's GL work is the plugin's time too
    firstFrames_.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // The very first frame does the plugin's first-use work: it is timed but not counted.
    if (firstFrames_.size() == kPaceFrames + 1) {
        std::sort(firstFrames_.begin() + 1, firstFrames_.end());
        paceSeconds_ = firstFrames_[1 + kPaceFrames / 2];
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", paceSeconds_);
        result_->info("frame-seconds", seconds);
        result_->info("frame-size", sizeText({target.width(), target.height()}));
    }
    return answer;
}

// The GL objects are made before the target is prepared, so nothing but the plugin call follows
// the binding. Helpers that fail have already set the error; only a refused frame gets its text
// here.
bool CheckSession::drawFrame(FFInstanceID instance, FrameSize size, bool floating,
                             std::string* error) {
    const headless::OutputTarget* target = output(size, floating, error);
    if (target == nullptr) return false;
    std::vector<FFGLTextureStruct> inputs;
    if (!inputRecords(size, &inputs, error)) return false;
    prepareOutput(*target);
    if (processTimed(instance, inputs, *target) != ffgl::kSuccess) {
        *error = "a frame at " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                 " failed";
        return false;
    }
    return true;
}

void CheckSession::releaseObjects() {
    for (auto& [key, target] : outputs_)
        target->reset();
    for (auto& [key, texture] : inputs_)
        texture->reset();
    outputs_.clear();
    inputs_.clear();
}

std::string sizeText(FrameSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Coordinates are taken at pixel centres and scaled to -0.5..0.5 on both axes, so the disc
// stretches to an ellipse in a frame that is not square. The seed changes only the shade pattern,
// not the shape or alpha.
std::vector<std::uint8_t> testPicture(FrameSize size, unsigned seed) {
    const unsigned w = size.width, h = size.height;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w) - 0.5f;
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h) - 0.5f;
            // A soft disc over a ground of 60 % alpha; warm grey in the figure, cool grey around.
            const float inside = std::clamp((0.35f - std::sqrt(u * u + v * v)) * 12.0f, 0.0f, 1.0f);
            const float alpha = 0.6f + 0.4f * inside;
            // The remainder runs from 0 to 16, so the shade stays within 0.25..0.75 and no colour
            // can exceed alpha once multiplied by it. For the first pixel at 64x48 with seed 64
            // the remainder is 13, the shade 0.65625, and the stored bytes are 80, 80, 90, 153.
            const float shade =
                0.25f + 0.5f * static_cast<float>((x * 3 + y * 5 + seed) % 17) / 16.0f;
            const float colour[3] = {shade * (0.8f + 0.2f * inside), shade * 0.8f,
                                     shade * (0.9f - 0.2f * inside)};
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::lround(colour[c] * alpha * 255.0f));
            p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255.0f));
        }
    return px;
}

std::string findInvalidPixel(const std::vector<float>& pixels, FrameSize size) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const float r = pixels[i], g = pixels[i + 1], b = pixels[i + 2], a = pixels[i + 3];
        const char* what = nullptr;
        // This test has to come first: comparisons with NaN are false, so a NaN channel could slip
        // through the range tests below.
        if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b) || !std::isfinite(a))
            what = "a non-finite value";
        else if (a < 0.0f || a > 1.0f)
            what = "alpha outside 0..1";
        else if (std::min({r, g, b}) < 0.0f)
            what = "a negative colour";
        else if (std::max({r, g, b}) > a + kColourAboveAlphaTolerance)
            what = "colour above alpha (not premultiplied)";
        if (what == nullptr) continue;
        // Four floats make a pixel, so at width 64 index 1040 is pixel 260, reported as (4, 4).
        // Rows count from the start of the data.
        const std::size_t pixel = i / 4;
        char text[200];
        std::snprintf(text, sizeof text, "%s at (%zu, %zu): (%g, %g, %g, %g)", what,
                      pixel % size.width, pixel / size.width, r, g, b, a);
        return text;
    }
    return {};
}

std::string guardedStringQuery(CheckSession& session, FFUInt32 code, FFUInt32 index,
                               const std::string& parameter, FFUInt32 size, FFInstanceID instance) {
    GuardedBuffer buffer(size);
    if (buffer.data() == nullptr) return "the host could not make a guarded buffer";
    GetStringStruct query{};
    query.parameterNumber = index;
    query.stringBuffer.address = buffer.data();
    query.stringBuffer.maxToWrite = size;
    // Written and flushed before the call, because an overrun ends the process inside it and this
    // line is then the last one the parent finds.
    session.result().guarded(
        "code " + std::to_string(code) +
        (code == ffgl::GetParameterGroup ? " (parameter group)" : " (parameter display name)") +
        " for parameter " + std::to_string(index) + " (" + parameter + ") into a buffer of " +
        std::to_string(size) + " bytes" + (instance != nullptr ? " with an instance" : ""));
    // The plugin's answer is not looked at; getting past this call is the whole result, and what
    // it wrote goes away with the buffer.
    session.host().plugin().callPtr(code, &query, instance);
    return {};
}

std::string watchedCall(CheckSession& session, const std::string& what,
                        const std::function<void()>& call) {
    session.result().doing(what);
    headless::drainGlErrors(); // the host's own, if any, are not the plugin's
    const headless::GlStateSnapshot before = headless::GlStateSnapshot::capture();
    call();
    // Errors are collected before the second snapshot, so GL calls made by that capture cannot add
    // to them. An error is reported alone, without the state comparison.
    if (const std::string errors = headless::drainGlErrors(); !errors.empty())
        return what + " left " + errors;
    const headless::GlStateSnapshot after = headless::GlStateSnapshot::capture();
    if (after == before) return {};
    std::string difference = before.describeDifference(after);
    // Trailing breaks go first so that the joined text does not end in a semicolon: "a\nb\n"
    // becomes "a;b".
    while (!difference.empty() && difference.back() == '\n')
        difference.pop_back();
    std::replace(difference.begin(), difference.end(), '\n', ';');
    return what + " changed the host's state: " + difference;
}

} // namespace fx::hostcheck

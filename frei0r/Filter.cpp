// Frames go through the effect as quarn-render sends them: premultiplied and flipped to GL's
// bottom-up rows on the way in, read back and straightened on the way out, with the same time
// and beat information for the same moment.
#include "frei0r/Filter.h"

#include "tools/headless/GlErrors.h"
#include "tools/render/AlphaConversion.h"
#include "tools/render/HostClock.h"

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fx::frei0r {

namespace {

// Puts each frame through the effect on the filter's own GL thread, and copies input to output
// when that cannot be done. update() hands draw() to the thread, and draw() chooses between
// replaying the last output, restarting the instance and drawing on. Parameter calls only touch
// values_ and its flags under valuesMutex_; the drawing thread sends the values on before it
// draws. Making, running and destroying an instance happen under effect_.calls(), which is taken
// before valuesMutex_ where both are held.
void say(const std::string& line) { std::fprintf(stderr, "quarn_corvane: %s\n", line.c_str()); }

// Several instances fail for one reason: the first says so.
void sayOnce(std::atomic<bool>& said, const std::string& line) {
    // exchange() sets the flag and returns its old value in one step, so of several threads
    // failing together only one prints.
    if (!said.exchange(true)) say(line);
}

std::atomic<bool> saidNoGl{false};
// Shared by a missing output target, a missing instance and a failed upload: whichever comes first
// in the process silences the others.
std::atomic<bool> saidNoInstance{false};

// FX_FREI0R_TIMES set: each instance times its frames' stages and says so when it goes.
bool timesWanted() {
    // Read once per process, so a later change of the variable goes unnoticed; an empty value
    // counts as set.
    static const bool wanted = std::getenv("FX_FREI0R_TIMES") != nullptr;
    return wanted;
}

std::string oneLine(std::string text) {
    // The search resumes at the replacement, which holds no newline, so the loop ends: "a\nb"
    // becomes "a; b".
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, "; ");
    return text;
}

} // namespace

// effect_ must stay declared before host_, which is built from its library. run() waits for
// start(), so instance_ is settled when the constructor returns, as drawing() needs.
Filter::Filter(unsigned width, unsigned height)
    : effect_(EmbeddedEffect::instance()), width_(width), height_(height),
      host_(effect_.library()) {
    acquired_ = effect_.acquire();
    // The per-parameter vectors run parallel to effect_.parameters(). They are filled before the
    // early returns so that parameters can be set and read even when nothing is drawn. unsent_
    // starts false because a new instance is taken to hold the defaults.
    const std::vector<FilterParameter>& parameters = effect_.parameters();
    for (const FilterParameter& parameter : parameters)
        values_.push_back(parameter.info.defaultValue);
    unsent_.assign(values_.size(), false);
    texts_.resize(values_.size());
    badTexts_.resize(values_.size());
    if (!acquired_) {
        say("the effect failed to initialise: frames pass through unchanged");
        return;
    }
    if (width == 0 || height == 0) {
        say("a " + std::to_string(width) + "x" + std::to_string(height) +
            " frame has no pixels to draw: frames pass through unchanged");
        return;
    }
    // Made only past the checks above: an empty thread_ tells update(), runWithContext() and the
    // destructor that there is nothing to run on.
    thread_ = std::make_unique<GlThread>();
    thread_->run([this] { start(); });
}

// stop() needs the thread that has the context, and the thread is joined before effect_.release(),
// so no task of this filter is still calling the effect by then. release() pairs only with a
// successful acquire().
Filter::~Filter() {
    if (thread_) thread_->run([this] { stop(); });
    thread_.reset();
    if (acquired_) effect_.release();
}

// Runs as the thread's first task. Context, output and instance are made in that order, and a
// failure undoes the steps before it, leaving instance_ null.
void Filter::start() {
    std::string error;
    if (!context_.create(&error)) {
        sayOnce(saidNoGl, "no OpenGL 4.1 core context (" + oneLine(error) +
                              "): frames pass through unchanged");
        return;
    }
    if (!target_.create(width_, height_, headless::TargetFormat::Rgba8, &error)) {
        sayOnce(saidNoInstance, "no " + std::to_string(width_) + "x" + std::to_string(height_) +
                                    " output (" + error + "): frames pass through unchanged");
        context_.release();
        return;
    }
    host_.setStateReport(nullptr);
    {
        std::lock_guard<std::mutex> lock(effect_.calls());
        instance_ = host_.instantiate(width_, height_);
    }
    if (instance_ == nullptr) {
        sayOnce(saidNoInstance, "the effect made no instance at " + std::to_string(width_) + "x" +
                                    std::to_string(height_) + ": frames pass through unchanged");
        target_.reset();
        context_.release();
    }
}

// Does nothing when start() gave up, as that already released everything. Otherwise the instance
// and the GL objects go first and the context last, since they need it to be freed.
void Filter::stop() {
    if (!context_.isValid()) return;
    // Counts timed frames only, so a filter that drew one frame prints nothing and the averages
    // never divide by zero.
    if (times_.frames > 0) {
        const double n = static_cast<double>(times_.frames);
        char line[200];
        std::snprintf(line, sizeof line,
                      "%ux%u, %llu frames: upload %.2f ms, effect %.2f ms, read-back %.2f ms a "
                      "frame",
                      width_, height_, times_.frames, times_.upload / n, times_.effect / n,
                      times_.readBack / n);
        say(line);
    }
    if (instance_ != nullptr) {
        std::lock_guard<std::mutex> lock(effect_.calls());
        host_.deinstantiate(instance_);
        instance_ = nullptr;
    }
    input_.reset();
    target_.reset();
    context_.release();
}

bool Filter::runWithContext(const std::function<void()>& task) {
    if (!thread_) return false;
    // Written on the filter's thread and read after run() has returned, so it needs no lock. It
    // also stays false when the task throws, because GlThread swallows the exception before the
    // flag is set.
    bool ran = false;
    thread_->run([&] {
        if (!context_.isValid()) return;
        task();
        ran = true;
    });
    return ran;
}

// A fresh instance of the effect: its temporal state starts again, as after a cut. It is made
// before the old one goes, so the programs and targets the two share stay compiled.
bool Filter::restartInstance() {
    std::lock_guard<std::mutex> lock(effect_.calls());
    const FFInstanceID fresh = host_.instantiate(width_, height_);
    // The old instance stays in place on failure, so instance_ does not become null; draw() then
    // lets the frame pass through.
    if (fresh == nullptr) return false;
    host_.deinstantiate(instance_);
    instance_ = fresh;
    // The fresh instance holds defaults, so each value that differs must be sent again. With a
    // default of 0.5, a value of 0.7 is marked; one equal to 0.5 keeps the flag it had.
    std::lock_guard<std::mutex> values(valuesMutex_);
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (values_[i] != effect_.parameters()[i].info.defaultValue) unsent_[i] = true;
    return true;
}

void Filter::applyParameters() {
    // Held over both the send and the clearing of the flag: a value set in between would otherwise
    // lose its mark and never reach the instance.
    std::lock_guard<std::mutex> lock(valuesMutex_);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (!unsent_[i]) continue;
        host_.setParameter(instance_, static_cast<FFUInt32>(i), values_[i]);
        unsent_[i] = false;
    }
}

void Filter::setParameter(int index, const void* value) {
    const std::vector<FilterParameter>& parameters = effect_.parameters();
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (value == nullptr || index < 0 || static_cast<std::size_t>(index) >= parameters.size())
        return;
    const FilterParameter& parameter = parameters[static_cast<std::size_t>(index)];
    std::optional<float> wanted;
    if (parameter.kind == Frei0rKind::String) {
        const char* text = *static_cast<const char* const*>(value);
        wanted = optionOfText(parameter.info, text);
        if (!wanted) {
            // Hosts set every parameter before every frame: a text is reported when it changes.
            const std::string shown = text != nullptr ? text : "";
            std::lock_guard<std::mutex> lock(valuesMutex_);
            // Being optional, it tells "nothing reported yet" from a reported empty text, so a
            // first empty or null text is still reported.
            std::optional<std::string>& reported = badTexts_[static_cast<std::size_t>(index)];
            if (reported != shown) {
                std::string labels;
                for (const std::string& label : parameter.info.optionLabels)
                    labels += (labels.empty() ? "" : ", ") + label;
                say("\"" + shown + "\" is no option of " + parameter.info.name +
                    ": it keeps its value (options: " + labels + ")");
                reported = shown;
            }
            return;
        }
    } else {
        wanted = valueOfSlider(parameter.info, *static_cast<const double*>(value));
    }
    if (!wanted) return;
    std::lock_guard<std::mutex> lock(valuesMutex_);
    const auto i = static_cast<std::size_t>(index);
    // An unchanged value must not set changed_, or hosts that resend everything would keep draw()
    // from replaying repeated frames.
    if (values_[i] == *wanted) return;
    values_[i] = *wanted;
    // The two flags end differently: unsent_ lasts until applyParameters() sends this value,
    // changed_ until the next draw() reads it.
    unsent_[i] = true;
    changed_ = true;
}

void Filter::getParameter(int index, void* value) {
    const std::vector<FilterParameter>& parameters = effect_.parameters();
    if (value == nullptr || index < 0 || static_cast<std::size_t>(index) >= parameters.size())
        return;
    const auto i = static_cast<std::size_t>(index);
    std::lock_guard<std::mutex> lock(valuesMutex_);
    if (parameters[i].kind == Frei0rKind::String) {
        // The host may keep the pointer until the next call: the text lives in the filter.
        texts_[i] = labelOf(parameters[i].info, values_[i]);
        *static_cast<const char**>(value) = texts_[i].c_str();
    } else {
        *static_cast<double*>(value) = sliderOf(parameters[i].info, values_[i]);
    }
}

void Filter::update(double seconds, const std::uint32_t* input, std::uint32_t* output) {
    if (output == nullptr) return;
    // Widened before multiplying: 40000 x 40000 x 4 is 6,400,000,000, more than 32 bits hold.
    const std::size_t bytes = std::size_t(width_) * height_ * 4;
    bool drawn = false;
    if (input != nullptr && thread_) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(input);
        auto* out = reinterpret_cast<std::uint8_t*>(output);
        // drawn stays false when draw() throws too, so that frame is copied through below.
        thread_->run([&] { drawn = instance_ != nullptr && draw(seconds, in, out); });
    }
    // A host working in place already has its picture in output, and memcpy must not be given
    // overlapping buffers.
    if (!drawn && input != nullptr && input != output) std::memcpy(output, input, bytes);
}

bool Filter::draw(double seconds, const std::uint8_t* input, std::uint8_t* output) {
    const std::size_t bytes = std::size_t(width_) * height_ * 4;
    bool changed = false;
    {
        // Taken before applyParameters(): a value arriving later sets the flag again, so the next
        // frame is not replayed from an outdated output.
        std::lock_guard<std::mutex> lock(valuesMutex_);
        changed = changed_;
        changed_ = false;
    }
    seconds = frameTimes_.next(seconds);
    // The size test fails on the first frame and after a failed one, when lastInput_ is empty, and
    // keeps memcmp within the buffer.
    const bool samePicture =
        lastInput_.size() == bytes && std::memcmp(lastInput_.data(), input, bytes) == 0;
    Continuity::Step step = continuity_.next(seconds, samePicture);
    if (step == Continuity::Step::Repeat && !changed && lastOutput_.size() == bytes) {
        std::memcpy(output, lastOutput_.data(), bytes);
        return true;
    }
    // A Repeat with changed parameters restarts too, so the same moment is not added twice to the
    // effect's temporal state. With lastInput_ empty there is no earlier frame to break from, and
    // the instance is used as it is.
    if (step != Continuity::Step::Next && !lastInput_.empty() && !restartInstance()) return false;
    applyParameters();

    const bool timed = timesWanted();
    const auto start = std::chrono::steady_clock::now();
    render::Image picture;
    picture.width = width_;
    picture.height = height_;
    picture.alpha = render::AlphaMode::Straight;
    picture.pixels.assign(input, input + bytes);
    const std::vector<std::uint8_t> rows =
        render::flippedRows(render::premultiplied(picture).pixels, width_, height_);
    // Kept straight and top-down as the host sent it, since the next frame is compared in that
    // form. Moved only after rows has been made from it.
    lastInput_ = std::move(picture.pixels);
    std::string error;
    if (!input_.create(rows.data(), width_, height_, 0, 0, &error)) {
        sayOnce(saidNoInstance, "a frame could not be uploaded (" + error + "): passed through");
        return false;
    }
    // GL may queue work and return early; waiting here charges the upload to its own stage. The
    // wait slows frames, so it happens only when timing.
    if (timed) glFinish();
    const auto uploaded = std::chrono::steady_clock::now();
    const double time = seconds;
    FFUInt32 status = ffgl::kFail;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    {
        std::lock_guard<std::mutex> lock(effect_.calls());
        host_.setTime(instance_, time);
        // The bar's position as quarn-render's clock gives it.
        host_.setBeatInfo(instance_, kBeatsPerMinute,
                          render::HostClock::barPhaseAt(time, kBeatsPerMinute));
        status = host_.process(instance_, input_, target_);
        if (timed) glFinish();
    }
    const auto drawn = std::chrono::steady_clock::now();
    // The host binds its output for the frame; the context is left as the filter made it.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (status != ffgl::kSuccess) {
        if (!warnedFrame_) say("the effect failed a frame: it is passed through unchanged");
        warnedFrame_ = true;
        // Makes the next frame count as a new picture that goes to the same instance without a
        // restart.
        lastInput_.clear();
        return false;
    }
    render::Image result;
    result.width = width_;
    result.height = height_;
    result.alpha = render::AlphaMode::Premultiplied;
    result.pixels = render::flippedRows(target_.readRgba8(), width_, height_);
    // Stored in the host's final form, so a replay is a plain memcpy.
    lastOutput_ = render::straightened(result).pixels;
    // Drained even after the warning was given, so that errors do not pile up into later frames.
    const std::string errors = headless::drainGlErrors();
    if (!errors.empty() && !warnedGlError_) say("GL error after a frame: " + errors);
    warnedGlError_ = warnedGlError_ || !errors.empty();
    std::memcpy(output, lastOutput_.data(), bytes);
    if (timed && !times_.skippedFirst) {
        times_.skippedFirst = true; // the first frame also allocates and touches every buffer
    } else if (timed) {
        using Ms = std::chrono::duration<double, std::milli>;
        const auto end = std::chrono::steady_clock::now();
        times_.upload += Ms(uploaded - start).count();
        times_.effect += Ms(drawn - uploaded).count();
        times_.readBack += Ms(end - drawn).count();
        ++times_.frames;
    }
    return true;
}

} // namespace fx::frei0r

// What one check of the battery has while it runs in its child process: the plugin, the
// headless host, a file its verdict and progress go to, and the drawing helpers the checks share.
#pragma once

#include "tools/headless/HeadlessHost.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fx::hostcheck {

enum class CheckStatus { Ok, Fail, Skip };

struct Verdict {
    CheckStatus status = CheckStatus::Ok;
    std::string reason;
    /// What is worth knowing but fails nothing: output after values only a host can send (out
    /// of a parameter's range, non-finite), a plugin slower than real time.
    std::vector<std::string> notes;
};

inline Verdict passed(std::string reason) { return {CheckStatus::Ok, std::move(reason), {}}; }
inline Verdict failed(std::string reason) { return {CheckStatus::Fail, std::move(reason), {}}; }
inline Verdict skipped(std::string reason) { return {CheckStatus::Skip, std::move(reason), {}}; }

/// What the plugin is to the host: how many inputs each frame gets.
enum class PluginKind { Effect, Source, Mixer };

/// A frame size; the battery keeps them small so that it runs in seconds on a software renderer.
struct FrameSize {
    unsigned width;
    unsigned height;
    bool operator<(const FrameSize& other) const {
        return width != other.width ? width < other.width : height < other.height;
    }
};

constexpr FrameSize kSmallFrame = {64, 48};
constexpr FrameSize kLargeFrame = {160, 90};
constexpr FrameSize kSmallerFrame = {48, 32};
constexpr FrameSize kOddFrame = {61, 37};
/// Far taller than wide: a plugin whose own targets follow the frame's shape meets its GL's
/// texture limit here.
constexpr FrameSize kTallFrame = {3, 128};
/// For the long run of the leak check: a wide frame keeps a plugin's own analysis targets small.
constexpr FrameSize kWideFrame = {160, 16};

/// The result file a check child writes and its parent reads: "doing TEXT" lines as the check
/// goes (the last one names the step a crash or a hang happened in; the parent takes every new
/// line as a sign of life), "guarded TEXT" for a string query into a guarded buffer, "info KEY
/// VALUE" lines, then "result ok|FAIL|skip", "reason TEXT" and any "note TEXT".
class ResultFile {
public:
    explicit ResultFile(const std::string& path);
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    void doing(const std::string& step);
    /// A step that hands the plugin a guarded string buffer: a crash in it is an overrun.
    void guarded(const std::string& step);
    void info(const std::string& key, const std::string& value);
    void verdict(const Verdict& verdict);

private:
    void line(const std::string& text);
    std::FILE* file_ = nullptr;
};

/// What the parent reads back from a result file.
struct ResultRecord {
    bool hasVerdict = false;
    Verdict verdict;
    std::string lastStep;
    bool lastStepGuarded = false; ///< the last step was a string query into a guarded buffer
    std::vector<std::pair<std::string, std::string>> info;
};
ResultRecord readResultFile(const std::string& path);

/// A plugin loaded in the child, the host on it, and GL objects of the host's own, kept per size.
class CheckSession {
public:
    CheckSession(headless::PluginLibrary& plugin, ResultFile& result);
    ~CheckSession();
    CheckSession(const CheckSession&) = delete;
    CheckSession& operator=(const CheckSession&) = delete;

    const headless::HeadlessHost& host() const { return host_; }
    ResultFile& result() { return *result_; }
    /// A source draws without an input, an effect is given one and a mixer two.
    PluginKind kind() const { return kind_; }
    bool isSource() const { return kind_ == PluginKind::Source; }
    unsigned inputCount() const;

    /// The host's framebuffer of a size (GL_RGBA32F when `floating`, so that values outside
    /// 0..1 and non-finite values show), made on first use. Null with `error` set on failure.
    const headless::OutputTarget* output(FrameSize size, bool floating, std::string* error);
    /// The host's input picture `which` (0 or 1, a mixer's second) of a size, made on first use:
    /// a premultiplied figure on partly transparent ground. Null with `error` set on failure.
    const headless::InputTexture* input(FrameSize size, std::string* error, unsigned which = 0);
    /// The records a frame of this kind of plugin gets at `size`: none, one or two; false with
    /// `error` set when the host's pictures cannot be made.
    bool inputRecords(FrameSize size, std::vector<FFGLTextureStruct>* records, std::string* error);

    /// As a host does before each frame: binds the target with its viewport and clears it to
    /// transparent black, so that what a frame drew is that frame's alone.
    static void prepareOutput(const headless::OutputTarget& target);
    /// Code 17 with whatever is bound, timed: the first frames give the plugin's pace.
    FFUInt32 processTimed(FFInstanceID instance, const std::vector<FFGLTextureStruct>& inputs,
                          const headless::OutputTarget& target);
    /// Seconds a frame took, the median of the first few after the first; below 0 until they
    /// were drawn.
    double frameSeconds() const { return paceSeconds_; }

    /// Prepares the output of `size` and draws one frame of `instance` with the host's inputs of
    /// that size; false with `error` set when the call or making the objects fails.
    bool drawFrame(FFInstanceID instance, FrameSize size, bool floating, std::string* error);

    /// Releases the host's GL objects (before the context goes).
    void releaseObjects();

private:
    ResultFile* result_;
    headless::HeadlessHost host_;
    PluginKind kind_ = PluginKind::Effect;
    std::map<std::pair<FrameSize, bool>, std::unique_ptr<headless::OutputTarget>> outputs_;
    std::map<std::pair<FrameSize, unsigned>, std::unique_ptr<headless::InputTexture>> inputs_;
    std::vector<double> firstFrames_; ///< seconds of the first frames, until the pace is known
    double paceSeconds_ = -1.0;
};

/// Frames whose median is the pace written to the result file ("info frame-seconds"), after a
/// first frame that is not counted.
constexpr unsigned kPaceFrames = 3;
/// A frame slower than this at the battery's small sizes (under 4 frames a second) is reported
/// as slow.
constexpr double kSlowFrameSeconds = 0.25;

/// A premultiplied test picture, rows bottom-up: a greyish figure with a soft edge, no loud
/// colour in it.
std::vector<std::uint8_t> testPicture(FrameSize size, unsigned seed);

/// "64x48".
std::string sizeText(FrameSize size);

/// The first pixel that is not valid premultiplied colour (a non-finite channel, alpha outside
/// 0..1, a colour channel above alpha by more than a small tolerance), described; empty when all
/// are valid. `pixels` holds width x height x 4 floats.
std::string findInvalidPixel(const std::vector<float>& pixels, FrameSize size);

/// Code 50 (group) or 51 (display name) of parameter `index`, named `parameter`, into a buffer of
/// `size` bytes that ends at a guard page: a write past it crashes the child inside the call, and
/// the "guarded" step names the query. Empty, or why the buffer could not be made.
std::string guardedStringQuery(CheckSession& session, FFUInt32 code, FFUInt32 index,
                               const std::string& parameter, FFUInt32 size, FFInstanceID instance);

/// Runs one plugin call between two snapshots of the host's GL state, with pending GL errors
/// taken before it; what the call left (a GL error, a changed state) as a line, or empty.
std::string watchedCall(CheckSession& session, const std::string& what,
                        const std::function<void()>& call);

} // namespace fx::hostcheck

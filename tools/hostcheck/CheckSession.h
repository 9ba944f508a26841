// What one check of the battery has while it runs in its child process: the plugin, the
// headless host, a file its verdict and progress go to, and the drawing helpers the checks share.
#pragma once

#include "tools/headless/HeadlessHost.h"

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
};

inline Verdict passed(std::string reason) { return {CheckStatus::Ok, std::move(reason)}; }
inline Verdict failed(std::string reason) { return {CheckStatus::Fail, std::move(reason)}; }
inline Verdict skipped(std::string reason) { return {CheckStatus::Skip, std::move(reason)}; }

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
/// goes (the last one names the step a crash or a hang happened in), "info KEY VALUE" lines,
/// then "result ok|FAIL|skip" and "reason TEXT".
class ResultFile {
public:
    explicit ResultFile(const std::string& path);
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    void doing(const std::string& step);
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
    /// A source draws without an input; an effect is given one.
    bool isSource() const { return isSource_; }

    /// The host's framebuffer of a size (GL_RGBA32F when `floating`, so that values outside
    /// 0..1 and non-finite values show), made on first use. Null with `error` set on failure.
    const headless::OutputTarget* output(FrameSize size, bool floating, std::string* error);
    /// The host's input picture of a size, made on first use: a premultiplied figure on partly
    /// transparent ground. Null with `error` set on failure.
    const headless::InputTexture* input(FrameSize size, std::string* error);

    /// Binds the output of `size` and viewport as a host does and draws one frame of `instance`
    /// with the host's input of that size (none for a source); false with `error` set when the
    /// call or making the objects fails.
    bool drawFrame(FFInstanceID instance, FrameSize size, bool floating, std::string* error);

    /// Releases the host's GL objects (before the context goes).
    void releaseObjects();

private:
    ResultFile* result_;
    headless::HeadlessHost host_;
    bool isSource_ = false;
    std::map<std::pair<FrameSize, bool>, std::unique_ptr<headless::OutputTarget>> outputs_;
    std::map<FrameSize, std::unique_ptr<headless::InputTexture>> inputs_;
};

/// A premultiplied test picture, rows bottom-up: a greyish figure with a soft edge, no loud
/// colour in it.
std::vector<std::uint8_t> testPicture(FrameSize size, unsigned seed);

/// The first pixel that is not valid premultiplied colour (a non-finite channel, alpha outside
/// 0..1, a colour channel above alpha by more than a small tolerance), described; empty when all
/// are valid. `pixels` holds width x height x 4 floats.
std::string findInvalidPixel(const std::vector<float>& pixels, FrameSize size);

/// Runs one plugin call between two snapshots of the host's GL state, with pending GL errors
/// taken before it; what the call left (a GL error, a changed state) as a line, or empty.
std::string watchedCall(CheckSession& session, const std::string& what,
                        const std::function<void()>& call);

} // namespace fx::hostcheck

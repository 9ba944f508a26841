// Where the frames fed to the plugin come from: a still, an image sequence, a video, or the
// built-in scene.
#pragma once

#include "tools/render/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fx::render {

enum class SourceKind { Still, Sequence, Video, Scene };

class FrameSource {
public:
    virtual ~FrameSource() = default;

    enum class Result { Frame, End, Failed };
    /// The next frame; End after the last one (never for a still or the scene). On Failed,
    /// `error` says why.
    virtual Result next(Image* frame, std::string* error) = 0;

    virtual SourceKind kind() const = 0;
    /// Frames available; nothing when endless or unknown.
    virtual std::optional<unsigned> frameCount() const = 0;
    /// Whether frameCount() is only what the input's length suggests (frames of varying
    /// length), the true count known at the end.
    virtual bool frameCountIsEstimate() const { return false; }
    /// Size of the first frame.
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    /// The input's own frame rate, when it has one.
    virtual std::optional<double> nativeFps() const { return std::nullopt; }
    /// The files it reads frames from, so no output replaces them.
    virtual std::vector<std::string> files() const { return {}; }
    /// The video file whose sound goes with the frames, when there is one.
    virtual std::optional<std::string> soundFile() const { return std::nullopt; }
    /// Starts again at the first frame; on failure `error` says why.
    [[nodiscard]] virtual bool rewind(std::string* error) = 0;
    /// Passes over `count` frames unshown; false with `error` set when the input fails.
    [[nodiscard]] virtual bool skip(unsigned count, std::string* error);
    /// What the decoder reported about damage once the input has ended; empty when nothing.
    virtual std::string damage() const { return {}; }
    /// How many errors the decoder has reported so far, with the last; empty when none.
    virtual std::string decodeErrors() const { return {}; }
};

/// The part of a video input to read, in seconds.
struct TimeRange {
    double start = 0.0;
    std::optional<double> duration;
    /// Frames of the video (after `start`) that the decoder passes over without handing them on.
    unsigned skipFrames = 0;
};

/// The scene's size when nothing else is asked for.
constexpr std::uint32_t kSceneWidth = 640;
constexpr std::uint32_t kSceneHeight = 360;
/// Frames of the scene written when no count is asked for: one loop at 30 fps.
constexpr unsigned kSceneFrames = 120;

struct SceneSettings {
    std::uint32_t width = kSceneWidth;
    std::uint32_t height = kSceneHeight;
    double fps = 30.0;
    double backdrop = 1.0;
};

/// Opens `path` by what it is: a folder or a numbered pattern (printf style, %d or %04d) is an
/// image sequence; a PNG or JPEG (by content) a still; a file with a video extension a video;
/// anything else is refused. Null on failure, with `error` saying why. `range` applies to videos.
/// A damaged image in a sequence, or a pattern whose numbers stop before later files, gives a
/// warning: the frame before it is shown again in its place.
std::unique_ptr<FrameSource> openInput(const std::string& path, const TimeRange& range,
                                       std::string* error);

/// Whether `a` sorts before `b` with runs of digits compared as numbers ("2.png" < "10.png").
bool naturalLess(const std::string& a, const std::string& b);

/// The built-in scene: frame k shows time k / fps.
std::unique_ptr<FrameSource> openScene(const SceneSettings& settings);

/// Whether `path` holds a printf-style frame number (%d, %4d, %04d).
bool isNumberedPattern(const std::string& path);
/// The number `name` (a file name without folder) holds where `pattern` (the same) has its
/// conversion, when it is exactly the name the pattern gives for that number.
std::optional<unsigned> patternNumber(const std::string& pattern, const std::string& name);
/// `pattern` with `number` filled in.
std::string numberedPath(const std::string& pattern, unsigned number);

} // namespace fx::render

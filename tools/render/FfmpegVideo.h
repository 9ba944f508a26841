// Video files through the ffmpeg program: raw RGBA frames on a pipe, in either direction.
// ffmpeg is looked for only when a video is asked for.
#pragma once

#include "tools/render/Image.h"
#include "tools/render/Options.h"
#include "tools/render/PendingFile.h"
#include "tools/render/Subprocess.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fx::render {

/// The ffmpeg tool `name` ("ffmpeg", "ffprobe") on PATH; when missing, `error` says what needs
/// it (`purpose`) and how to install it.
[[nodiscard]] bool findFfmpegTool(const std::string& name, const std::string& purpose,
                                  std::string* path, std::string* error);

/// Whether `path` names a video container by its extension.
bool isVideoExtension(const std::string& path);
/// Whether `path` is an output ffmpeg encodes (.gif, .mp4, .mov, .mkv, .webm).
bool isEncodedOutputExtension(const std::string& path);

struct VideoInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0.0;                   ///< 0 when the file does not say
    std::optional<unsigned> frameCount; ///< when the file says or its duration tells
    double duration = 0.0;              ///< seconds; 0 when the file does not say
    std::string codec;                  ///< ffprobe's codec name, such as "h264" or "vp9"
    bool alpha = false;                 ///< VP8/VP9 with an alpha channel beside the picture
    bool hasAudio = false;
    /// Frames of varying length (a phone's clip that slows down): decoded by their timestamps
    /// at `fps`, the rate that holds every frame, with the long ones repeated.
    bool variableRate = false;
    /// The frames' own lengths differ (read from their times), not only the rate's measure.
    bool framesVary = false;
};

/// The first video stream's size as displayed (turned by its rotation, as ffmpeg decodes it),
/// rate and length, asked of ffprobe.
[[nodiscard]] bool probeVideo(const std::string& path, VideoInfo* info, std::string* error);

struct TimeRange;

/// Narrows `info` to the part of the video `range` asks for; refuses a start past its end.
[[nodiscard]] bool limitToRange(VideoInfo* info, const TimeRange& range, const std::string& path,
                                std::string* error);

/// Decodes the first video stream into straight RGBA8 frames, one after another, alpha included
/// where the file has it.
class VideoDecoder {
public:
    [[nodiscard]] bool start(const std::string& path, const VideoInfo& info, const TimeRange& range,
                             std::string* error);
    enum class Result { Frame, End, Failed };
    Result next(Image* frame, std::string* error);
    /// What ffmpeg reported while decoding (a damaged or cut file), once the stream has ended.
    const std::string& damage() const { return damage_; }
    /// How many errors ffmpeg has reported while decoding so far, with the last one; empty when
    /// none.
    std::string decodeErrors() const;

private:
    Subprocess ffmpeg_;
    VideoInfo info_;
    std::string path_;
    std::string damage_;
    std::string finishedErrors_; ///< decodeErrors() as it stood when ffmpeg finished
};

/// How a video output is encoded, beyond its size and rate.
struct EncoderSettings {
    OutputCodec codec = OutputCodec::Default; ///< for .mov outputs
    std::optional<unsigned> crf;
    Chroma chroma = Chroma::Default;
    /// A video whose first sound stream goes along, from `soundStart` seconds for
    /// `soundDuration` seconds (to its end when not given).
    std::optional<std::string> soundFile;
    double soundStart = 0.0;
    std::optional<double> soundDuration;
};

/// Encodes frames into a video or an animated GIF written under a temporary name. .mov (ProRes
/// 4444, or HAP) and .webm (VP9) keep alpha, GIFs one bit of it; .mp4 and .mkv (h264) show the
/// picture over black. 4:2:0 h264 needs even sizes and HAP multiples of 4: a side grows by
/// repeated edge pixels.
class VideoEncoder {
public:
    [[nodiscard]] bool start(const std::string& path, std::uint32_t width, std::uint32_t height,
                             double fps, const EncoderSettings& settings, std::string* error);
    [[nodiscard]] bool write(const Image& frame, std::string* error);
    /// Ends the stream and waits for ffmpeg; the file keeps its temporary name.
    [[nodiscard]] bool finish(std::string* error);
    /// Renames the finished file into place.
    [[nodiscard]] bool commit(std::string* error) { return file_.commit(error); }

    /// The size of the frames in the file, which can be larger than the frames given.
    std::uint32_t writtenWidth() const { return writtenWidth_; }
    std::uint32_t writtenHeight() const { return writtenHeight_; }
    /// Why the written size is larger than the frames given, when it is.
    const std::string& growthReason() const { return growthReason_; }
    /// "ProRes 4444 with alpha" and the like, for the summary.
    const std::string& codecDescription() const { return codecDescription_; }

private:
    /// The codec's ffmpeg options; sets what the file keeps and its written size.
    std::vector<std::string> codecArguments(const std::string& path,
                                            const EncoderSettings& settings);
    /// ffmpeg's reason with the temporary name spelled as the file's own.
    std::string failureText(const std::string& why) const;

    // Declared before ffmpeg_ so it is removed only after ffmpeg has been stopped: a file
    // ffmpeg makes while it is told to stop must not survive.
    PendingFile file_;
    Subprocess ffmpeg_;
    bool gif_ = false;
    bool keepsAlpha_ = false;
    bool alphaNoted_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t writtenWidth_ = 0;
    std::uint32_t writtenHeight_ = 0;
    std::string codecDescription_;
    std::string growthReason_;
};

} // namespace fx::render

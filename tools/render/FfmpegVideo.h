// Video files through the ffmpeg program: raw RGBA frames on a pipe, in either direction.
// ffmpeg is looked for only when a video is asked for.
#pragma once

#include "tools/render/Image.h"
#include "tools/render/PendingFile.h"
#include "tools/render/Subprocess.h"

#include <cstdint>
#include <optional>
#include <string>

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
};

/// The first video stream's size, rate and length, asked of ffprobe.
[[nodiscard]] bool probeVideo(const std::string& path, VideoInfo* info, std::string* error);

/// Decodes the first video stream into straight RGBA8 frames, one after another.
class VideoDecoder {
public:
    [[nodiscard]] bool start(const std::string& path, const VideoInfo& info, std::string* error);
    enum class Result { Frame, End, Failed };
    Result next(Image* frame, std::string* error);

private:
    Subprocess ffmpeg_;
    VideoInfo info_;
    std::string path_;
};

/// Encodes frames into a video or an animated GIF written under a temporary name. GIFs keep
/// transparency (one bit of it); other formats show the picture over black.
class VideoEncoder {
public:
    [[nodiscard]] bool start(const std::string& path, std::uint32_t width, std::uint32_t height,
                             double fps, std::string* error);
    [[nodiscard]] bool write(const Image& frame, std::string* error);
    /// Ends the stream, waits for ffmpeg and renames the file into place.
    [[nodiscard]] bool finish(std::string* error);

private:
    // Declared before ffmpeg_ so it is removed only after ffmpeg has been stopped: a file
    // ffmpeg makes while it is told to stop must not survive.
    PendingFile file_;
    Subprocess ffmpeg_;
    bool gif_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

} // namespace fx::render

// Where rendered frames go: PNG files (one, a folder of them, or a numbered pattern) or a
// video or GIF encoded by ffmpeg.
#pragma once

#include "tools/render/FfmpegVideo.h"
#include "tools/render/Image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fx::render {

enum class OutputKind {
    SinglePng,  ///< name.png: exactly one frame
    PngFolder,  ///< a folder (made if missing): frame_0001.png, frame_0002.png ...
    PngPattern, ///< a numbered pattern ending in .png, counting from 1
    Encoded,    ///< .gif, .mp4, .mov, .mkv or .webm through ffmpeg
};

/// What an -o argument asks for; an existing folder or a name without an extension is a
/// folder. Other extensions are refused with a message.
[[nodiscard]] bool classifyOutput(const std::string& path, OutputKind* kind, std::string* error);

/// Refuses an output that would write over, or remove, one of the input's files (compared by
/// file identity, so links and other spellings of a path count), or that is the input folder.
[[nodiscard]] bool checkOutputSparesInput(const std::string& output, OutputKind kind,
                                          const std::string& input,
                                          const std::vector<std::string>& inputFiles,
                                          std::string* error);

struct SinkSettings {
    bool overwrite = false; ///< replace existing files; remove a folder's earlier frames
    EncoderSettings encoder;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    /// Prepares the output (makes a folder, starts ffmpeg); checks what can be checked before
    /// any frame is rendered, existing files included.
    [[nodiscard]] virtual bool begin(std::uint32_t width, std::uint32_t height, double fps,
                                     std::string* error) = 0;
    /// Frame `number` counts from 1. Premultiplied or straight; PNGs are written straight.
    [[nodiscard]] virtual bool write(const Image& frame, unsigned number, std::string* error) = 0;
    /// Completes the output under its temporary name; nothing the user had is changed yet.
    [[nodiscard]] virtual bool finish(std::string* error) = 0;
    /// Puts the finished output in place, replacing what -y allowed; called once every output
    /// has finished.
    [[nodiscard]] virtual bool commit(std::string* error) = 0;
    /// The files written, for the closing summary, with their size and codec where these
    /// differ from the render's.
    virtual std::string describe(unsigned frames) const = 0;
};

std::unique_ptr<FrameSink> makeSink(const std::string& path, OutputKind kind,
                                    const SinkSettings& settings);

} // namespace fx::render

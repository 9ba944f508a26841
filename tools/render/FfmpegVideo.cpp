// ffmpeg and ffprobe command lines, and raw frames through their pipes.
#include "tools/render/FfmpegVideo.h"

#include "tools/render/AlphaConversion.h"
#include "tools/render/Paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace fx::render {

namespace {

bool oneOf(const std::string& extension, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* e) { return extension == e; });
}

std::string formatRate(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

// "30000/1001" or "25" as a number; 0 when unreadable.
double parseRate(const std::string& text) {
    const std::size_t slash = text.find('/');
    const double num = std::atof(text.substr(0, slash).c_str());
    const double den = slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
    return den > 0.0 && num > 0.0 ? num / den : 0.0;
}

} // namespace

bool findFfmpegTool(const std::string& name, const std::string& purpose, std::string* path,
                    std::string* error) {
    *path = findProgram(name);
    if (!path->empty()) return true;
    *error = name + " is not installed (not found on PATH); it is needed " + purpose +
             " (Debian: apt-get install ffmpeg)";
    return false;
}

bool isVideoExtension(const std::string& path) {
    return oneOf(lowerExtension(path), {"mp4", "mov", "mkv", "webm", "avi", "gif", "m4v", "mpg",
                                        "mpeg", "ts", "mts", "wmv", "flv", "ogv", "y4m"});
}

bool isEncodedOutputExtension(const std::string& path) {
    return oneOf(lowerExtension(path), {"gif", "mp4", "mov", "mkv", "webm"});
}

bool probeVideo(const std::string& path, VideoInfo* info, std::string* error) {
    std::string ffprobe;
    if (!findFfmpegTool("ffprobe", "to read video files", &ffprobe, error)) return false;
    Subprocess probe;
    if (!probe.start({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height,avg_frame_rate,r_frame_rate,nb_frames:format=duration",
                      "-of", "default=noprint_wrappers=1", path},
                     Subprocess::Pipe::FromChild, error))
        return false;
    std::string text;
    char buffer[1024];
    long long got = 0;
    while ((got = probe.read(buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    std::string why;
    if (!probe.finish(&why)) {
        *error = "cannot read video \"" + path + "\": " + why;
        return false;
    }
    double duration = 0.0;
    double averageRate = 0.0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "width") info->width = static_cast<std::uint32_t>(std::atol(value.c_str()));
        if (key == "height") info->height = static_cast<std::uint32_t>(std::atol(value.c_str()));
        if (key == "r_frame_rate") info->fps = parseRate(value);
        if (key == "avg_frame_rate") averageRate = parseRate(value);
        if (key == "nb_frames" && std::atol(value.c_str()) > 0)
            info->frameCount = static_cast<unsigned>(std::atol(value.c_str()));
        if (key == "duration") duration = std::atof(value.c_str());
    }
    if (averageRate > 0.0) info->fps = averageRate;
    if (info->width == 0 || info->height == 0) {
        *error = "\"" + path + "\" holds no video stream";
        return false;
    }
    if (!info->frameCount && duration > 0.0 && info->fps > 0.0)
        info->frameCount = static_cast<unsigned>(std::lround(duration * info->fps));
    return true;
}

bool VideoDecoder::start(const std::string& path, const VideoInfo& info, std::string* error) {
    std::string ffmpeg;
    if (!findFfmpegTool("ffmpeg", "to read video files", &ffmpeg, error)) return false;
    info_ = info;
    path_ = path;
    return ffmpeg_.start({ffmpeg, "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0",
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba", "-"},
                         Subprocess::Pipe::FromChild, error);
}

VideoDecoder::Result VideoDecoder::next(Image* frame, std::string* error) {
    frame->width = info_.width;
    frame->height = info_.height;
    frame->alpha = AlphaMode::Straight;
    frame->pixels.resize(std::size_t(info_.width) * info_.height * 4);
    const long long got = ffmpeg_.read(frame->pixels.data(), frame->pixels.size());
    if (got == static_cast<long long>(frame->pixels.size())) return Result::Frame;
    std::string why;
    const bool clean = ffmpeg_.finish(&why);
    if (got == 0 && clean) return Result::End;
    *error = "cannot decode video \"" + path_ +
             "\": " + (clean ? std::string("the stream ends inside a frame") : why);
    return Result::Failed;
}

bool VideoEncoder::start(const std::string& path, std::uint32_t width, std::uint32_t height,
                         double fps, std::string* error) {
    std::string ffmpeg;
    if (!findFfmpegTool("ffmpeg", "to write " + path, &ffmpeg, error)) return false;
    file_ = PendingFile(path);
    gif_ = lowerExtension(path) == "gif";
    width_ = width;
    height_ = height;
    std::vector<std::string> arguments = {ffmpeg,
                                          "-nostdin",
                                          "-v",
                                          "error",
                                          "-y",
                                          "-f",
                                          "rawvideo",
                                          "-pix_fmt",
                                          gif_ ? "rgba" : "rgb24",
                                          "-s",
                                          std::to_string(width) + "x" + std::to_string(height),
                                          "-framerate",
                                          formatRate(fps),
                                          "-i",
                                          "-"};
    if (gif_) {
        // One palette for the whole clip, with a slot kept for transparency.
        arguments.insert(arguments.end(),
                         {"-filter_complex",
                          "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse"});
    } else {
        // 4:2:0 video needs even sizes.
        arguments.insert(arguments.end(),
                         {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p"});
    }
    arguments.insert(arguments.end(),
                     {"-fflags", "+bitexact", "-flags", "+bitexact", file_.temporaryPath()});
    return ffmpeg_.start(arguments, Subprocess::Pipe::ToChild, error);
}

bool VideoEncoder::write(const Image& frame, std::string* error) {
    std::vector<std::uint8_t> bytes;
    if (gif_) {
        bytes = straightened(frame).pixels;
    } else {
        // Premultiplied colour is the picture composited over black.
        const Image over = premultiplied(frame);
        bytes.resize(std::size_t(width_) * height_ * 3);
        for (std::size_t i = 0, o = 0; o < bytes.size(); i += 4, o += 3) {
            bytes[o] = over.pixels[i];
            bytes[o + 1] = over.pixels[i + 1];
            bytes[o + 2] = over.pixels[i + 2];
        }
    }
    if (ffmpeg_.write(bytes.data(), bytes.size())) return true;
    std::string why;
    if (!ffmpeg_.finish(&why))
        *error = "cannot write \"" + file_.finalPath() + "\": " + why;
    else
        *error = "cannot write \"" + file_.finalPath() + "\": ffmpeg stopped reading";
    file_.discard();
    return false;
}

bool VideoEncoder::finish(std::string* error) {
    std::string why;
    if (!ffmpeg_.finish(&why)) {
        *error = "cannot write \"" + file_.finalPath() + "\": " + why;
        file_.discard();
        return false;
    }
    return file_.commit(error);
}

} // namespace fx::render

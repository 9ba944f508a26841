// ffmpeg and ffprobe command lines, and raw frames through their pipes.
#include "tools/render/FfmpegVideo.h"

#include "tools/render/AlphaConversion.h"
#include "tools/render/FrameSource.h"
#include "tools/render/Messages.h"
#include "tools/render/Paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fx::render {

namespace {

// The comparison is exact, so the callers lower the extension's case first and the lists hold
// lower-case names without a dot.
bool oneOf(const std::string& extension, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* e) { return extension == e; });
}

// Keeps six significant digits and drops trailing zeros: 29.97002997 becomes "29.97" and 25
// becomes "25". It also writes the seconds given to -ss and -t.
std::string formatRate(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

// A frame rate as ffmpeg should store it: the NTSC rates as 30000/1001 and the like, not as
// their rounded decimals.
std::string rateFraction(double fps) {
    // NTSC rates are whole numbers divided by 1.001. For 29.97 the product is 29.99997, within
    // 1e-4 of 30, so the result is "30000/1001". The rate 25 is whole already and stays "25"; 12.5
    // gives 12.5125, near no whole number, and stays "12.5".
    const double ntsc = fps * 1.001;
    if (std::abs(fps - std::round(fps)) > 1e-6 && std::abs(ntsc - std::round(ntsc)) < 1e-4)
        return std::to_string(std::lround(ntsc) * 1000) + "/1001";
    return formatRate(fps);
}

// The last line of ffmpeg's report, without its trailing blanks.
std::string lastReportLine(const std::string& text) {
    // For "a\nb \n" the last character that is no blank is the b at index 2, the newline before it
    // is at 1, and the result is "b". Text that is empty or all blanks gives an empty string.
    std::size_t end = text.find_last_not_of(" \r\n");
    if (end == std::string::npos) return {};
    const std::size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1,
                       end + 1 - (begin == std::string::npos ? 0 : begin + 1));
}

// The largest rate a clip of varying frame lengths is decoded at; beyond it, its own average.
constexpr double kMaxVariableRate = 120.0;

// "30000/1001" or "25" as a number; 0 when unreadable.
double parseRate(const std::string& text) {
    // Without a slash the whole text is the numerator and the denominator is 1. Text such as "0/0"
    // or "N/A" ends as 0, which callers treat as an unknown rate.
    const std::size_t slash = text.find('/');
    const double num = std::atof(text.substr(0, slash).c_str());
    const double den = slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
    return den > 0.0 && num > 0.0 ? num / den : 0.0;
}

} // namespace

// The purpose is set into the middle of the error sentence after "it is needed", so callers word
// it as "to read video files". On failure the path is left empty.
bool findFfmpegTool(const std::string& name, const std::string& purpose, std::string* path,
                    std::string* error) {
    *path = findProgram(name);
    if (!path->empty()) return true;
    *error = name + " is not installed (not found on PATH); it is needed " + purpose +
             " (Debian: apt-get install ffmpeg)";
    return false;
}

// Judged by the name alone; the file is not opened, so probeVideo still has to find out whether it
// holds a video.
bool isVideoExtension(const std::string& path) {
    return oneOf(lowerExtension(path), {"mp4", "mov", "mkv", "webm", "avi", "gif", "m4v", "mpg",
                                        "mpeg", "ts", "mts", "wmv", "flv", "ogv", "y4m"});
}

// Much shorter than the list of readable formats: these are the containers that VideoEncoder has
// settings for.
bool isEncodedOutputExtension(const std::string& path) {
    return oneOf(lowerExtension(path), {"gif", "mp4", "mov", "mkv", "webm"});
}

namespace {

// What ffprobe prints for `arguments` (after the program); false with its reason on failure.
bool runProbe(const std::vector<std::string>& arguments, std::string* text, std::string* error) {
    // Appends to the text rather than replacing it, so callers start with an empty string. After a
    // failure it may hold part of the output.
    Subprocess probe;
    if (!probe.start(arguments, Subprocess::Pipe::FromChild, error)) return false;
    char buffer[1024];
    long long got = 0;
    // The output is read to its end before finish is called; a child with more to print than the
    // pipe holds would otherwise wait for a reader. Zero and negative counts both end the loop,
    // and finish decides whether the run succeeded.
    while ((got = probe.read(buffer, sizeof buffer)) > 0)
        text->append(buffer, static_cast<std::size_t>(got));
    return probe.finish(error);
}

// The first video stream's packets, counted by reading the whole file without decoding it:
// for containers that do not say how many frames they hold (Matroska, WebM).
std::optional<unsigned> countVideoPackets(const std::string& ffprobe, const std::string& path) {
    // A failure here is not reported: the caller treats a missing count as unknown and carries on.
    std::string text;
    std::string error;
    if (!runProbe({ffprobe, "-v", "error", "-select_streams", "v:0", "-count_packets",
                   "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path},
                  &text, &error))
        return std::nullopt;
    // The output is a bare number. Empty or unreadable text turns into 0, which is returned as no
    // count.
    const long count = std::atol(text.c_str());
    return count > 0 ? std::optional<unsigned>(static_cast<unsigned>(count)) : std::nullopt;
}

// Whether the first video stream's frames last for times that differ by half or more (a clip
// that slows from 30 to 15 fps), read from its packets' times without decoding.
bool framesVaryInLength(const std::string& ffprobe, const std::string& path) {
    std::string text;
    std::string error;
    if (!runProbe({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                   "packet=pts_time", "-of", "csv=p=0", path},
                  &text, &error))
        return false;
    // Packets are stored in decoding order, which differs from display order when a codec reorders
    // frames, so the times are sorted before gaps are taken. Packets without a time are left out.
    std::vector<double> times;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line != "N/A") times.push_back(std::atof(line.c_str()));
    std::sort(times.begin(), times.end());
    // Zero stands for "no gap seen yet", which is why the first real gap is taken as it is instead
    // of through std::min.
    double shortest = 0.0;
    double longest = 0.0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double length = times[i] - times[i - 1];
        // Equal times are not a frame length and would otherwise spoil the shortest gap.
        if (length <= 0.0) continue;
        shortest = shortest > 0.0 ? std::min(shortest, length) : length;
        longest = std::max(longest, length);
    }
    // Times 0, 0.033, 0.067 and 0.133 give gaps of about 0.033 and 0.067, a ratio of 2, so the
    // answer is true. Fewer than two distinct times leave the shortest gap at 0 and give false.
    return shortest > 0.0 && longest >= 1.5 * shortest;
}

} // namespace

// Runs ffprobe once for the streams and the container, reads its sections, then settles the frame
// rate and the frame count. Flags such as hasAudio and variableRate are only ever set to true
// here, and fields ffprobe does not report keep their value, so the caller should pass a fresh
// VideoInfo.
bool probeVideo(const std::string& path, VideoInfo* info, std::string* error) {
    std::string ffprobe;
    if (!findFfmpegTool("ffprobe", "to read video files", &ffprobe, error)) return false;
    std::string text;
    // Kept apart from error so that the final message can put the file's path in front of
    // ffprobe's reason.
    std::string why;
    if (!runProbe({ffprobe, "-v", "error", "-show_entries",
                   "stream=codec_type,codec_name,width,height,avg_frame_rate,r_frame_rate,"
                   "nb_frames:stream_tags=alpha_mode,rotate:stream_side_data=rotation:"
                   "format=duration",
                   "-of", "default", path},
                  &text, &why)) {
        *error = "cannot read video \"" + path + "\": " + why;
        return false;
    }
    double averageRate = 0.0;
    long rotation = 0;
    // Sections: [STREAM] ... [/STREAM] per stream, then [FORMAT] ... [/FORMAT]. The first video
    // stream is the one read.
    enum class Section { None, Video, OtherStream, Format } section = Section::None;
    // Once set, later video streams are passed over, in line with the decoder, which maps 0:v:0.
    bool videoSeen = false;
    std::string type;
    std::size_t begin = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        // The fields are gathered afresh for each section and judged only at its closing line, so
        // the order in which ffprobe prints the keys does not matter.
        if (line == "[STREAM]" || line == "[FORMAT]") {
            fields.clear();
            section = line == "[FORMAT]" ? Section::Format : Section::OtherStream;
            continue;
        }
        if (line == "[/STREAM]") {
            std::string codecType;
            for (const auto& [key, value] : fields)
                if (key == "codec_type") codecType = value;
            // Sound in any stream counts, before or after the video stream, so this comes ahead of
            // the test that skips further streams.
            if (codecType == "audio") info->hasAudio = true;
            if (codecType != "video" || videoSeen) continue;
            videoSeen = true;
            for (const auto& [key, value] : fields) {
                if (key == "width")
                    info->width = static_cast<std::uint32_t>(std::atol(value.c_str()));
                if (key == "height")
                    info->height = static_cast<std::uint32_t>(std::atol(value.c_str()));
                // r_frame_rate is the base rate and goes into fps for now; the average is kept
                // aside, and the two are weighed against each other once the sections are read.
                if (key == "r_frame_rate") info->fps = parseRate(value);
                if (key == "avg_frame_rate") averageRate = parseRate(value);
                // Containers without a frame count report "N/A", which atol turns into 0, so the
                // count stays unset and is worked out further down.
                if (key == "nb_frames" && std::atol(value.c_str()) > 0)
                    info->frameCount = static_cast<unsigned>(std::atol(value.c_str()));
                if (key == "codec_name") info->codec = value;
                if (key == "TAG:alpha_mode" || key == "TAG:ALPHA_MODE") info->alpha = value == "1";
                // The turn comes either from side data or from the older rotate tag; when both are
                // present, the one printed later holds.
                if (key == "rotation" || key == "TAG:rotate") rotation = std::atol(value.c_str());
            }
            continue;
        }
        // Lines with no equals sign, such as the markers around side data, are skipped, so the
        // rotation inside them still lands among the stream's fields. Only the first sign splits,
        // so a value may contain more of them.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (section == Section::Format && line.substr(0, eq) == "duration")
            info->duration = std::max(0.0, std::atof(line.substr(eq + 1).c_str()));
        else
            fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    // The sizes come only from a video stream, so a zero also covers files that hold nothing but
    // sound.
    if (info->width == 0 || info->height == 0) {
        *error = "\"" + path + "\" holds no video stream";
        return false;
    }
    // ffmpeg turns the frames upright as it decodes them: a quarter turn swaps the sides.
    if (std::abs(rotation) % 180 == 90) std::swap(info->width, info->height);
    // The base rate holds every frame's timestamp; an average well below it means frames of
    // varying length.
    const double baseRate = info->fps;
    // Starts as the rate ffprobe reports and is replaced by a measured one when the packets are
    // counted.
    double measuredRate = averageRate;
    bool counted = false;
    // Counting reads the whole file, so it is done only when the container gave no frame count and
    // the duration and base rate are known to make use of it.
    if (!info->frameCount && info->duration > 0.0 && baseRate > 0.0) {
        if (const std::optional<unsigned> packets = countVideoPackets(ffprobe, path)) {
            measuredRate = *packets / info->duration;
            info->frameCount = packets;
            counted = true;
        }
    }
    // With a base rate of 30 and 300 packets in 12 s, the measured rate is 25, below 29.7, so the
    // clip is taken as variable. The margin of 1 % lets small rounding differences pass as a
    // steady rate.
    if (measuredRate > 0.0 && baseRate > 0.0 && baseRate <= kMaxVariableRate &&
        measuredRate < baseRate * 0.99) {
        info->variableRate = true;
        info->framesVary = framesVaryInLength(ffprobe, path);
        // The stored count is that of the original frames, but decoding fills the base rate's
        // grid. Clearing it lets the step below work it out again: 12 s at 30 fps gives 360 frames
        // rather than 300.
        info->frameCount.reset();
    } else if (averageRate > 0.0 && !counted) {
        // A steady clip plays at its average rate. One whose packets were counted keeps the base
        // rate.
        info->fps = averageRate;
    }
    // Rounded to the nearest frame: 10.01 s at 30000/1001 fps gives 300. Without a duration or a
    // rate the count stays empty, which means unknown.
    if (!info->frameCount && info->duration > 0.0 && info->fps > 0.0)
        info->frameCount = static_cast<unsigned>(std::lround(info->duration * info->fps));
    return true;
}

// Cuts the expected frame count down to the chosen range and refuses a start at or beyond the end.
// Nothing else in info changes.
bool limitToRange(VideoInfo* info, const TimeRange& range, const std::string& path,
                  std::string* error) {
    // A duration of 0 means unknown, so then the start cannot be judged here and is let through.
    if (range.start > 0.0 && info->duration > 0.0 && range.start >= info->duration) {
        *error = "--start " + formatRate(range.start) + " is past the end of \"" + path + "\" (" +
                 formatRate(info->duration) + " s long)";
        return false;
    }
    // An unknown rate or count is no error: there is simply nothing to shorten.
    if (info->fps <= 0.0 || !info->frameCount) return true;
    const double fps = info->fps;
    // With 300 frames at 30 fps, a start of 2 s skips 60 and leaves 240; a duration of 3 s then
    // limits the count to 90.
    const long skipped = std::lround(range.start * fps);
    long count = static_cast<long>(*info->frameCount) - skipped;
    if (range.duration) count = std::min(count, std::lround(*range.duration * fps));
    // At least one frame is expected. A start of 9.99 s in a 10 s clip at 30 fps rounds to 300
    // skipped frames, which would otherwise leave 0.
    info->frameCount = static_cast<unsigned>(std::max(1L, count));
    return true;
}

// Builds the ffmpeg command and starts it with its output on a pipe that next reads. The order of
// arguments matters: what stands before -i applies to the input, what follows it to the output.
bool VideoDecoder::start(const std::string& path, const VideoInfo& info, const TimeRange& range,
                         std::string* error) {
    std::string ffmpeg;
    if (!findFfmpegTool("ffmpeg", "to read video files", &ffmpeg, error)) return false;
    info_ = info;
    path_ = path;
    std::vector<std::string> arguments = {ffmpeg, "-nostdin", "-v", "error"};
    // Placed before -i, so ffmpeg seeks in the input instead of decoding and discarding everything
    // up to the start.
    if (range.start > 0.0) arguments.insert(arguments.end(), {"-ss", formatRate(range.start)});
    if (range.duration) arguments.insert(arguments.end(), {"-t", formatRate(*range.duration)});
    // ffmpeg's own VP8/VP9 decoders drop the alpha channel that libvpx's decode.
    if (info.alpha && (info.codec == "vp9" || info.codec == "vp8"))
        arguments.insert(arguments.end(), {"-c:v", info.codec == "vp9" ? "libvpx-vp9" : "libvpx"});
    // Names the first video stream outright, the same one probeVideo described, instead of leaving
    // the choice to ffmpeg.
    arguments.insert(arguments.end(), {"-i", path, "-map", "0:v:0"});
    // Frames of varying length are placed by their timestamps on the base rate's grid, each on
    // the grid point nearest its time as ffmpeg's fps filter places them, so each shows at its
    // own time and the sound stays with it.
    if (info.variableRate)
        arguments.insert(arguments.end(), {"-vf", "fps=" + rateFraction(info.fps)});
    else
        arguments.insert(arguments.end(), {"-fps_mode", "passthrough"});
    // Frames before a range are decoded and dropped inside ffmpeg, as the pipe would count them.
    if (range.skipFrames > 0 && !info.variableRate)
        arguments.insert(arguments.end(),
                         {"-vf", "trim=start_frame=" + std::to_string(range.skipFrames)});
    // Raw video carries no header or frame marks. next cuts the stream by size alone, so the width
    // and height in info must be those ffmpeg puts out, after any quarter turn.
    arguments.insert(arguments.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    return ffmpeg_.start(arguments, Subprocess::Pipe::FromChild, error);
}

// Reads one whole frame; a 1920x1080 picture is 8294400 bytes. Any shorter count means the stream
// is over, and what ffmpeg reported then decides between End and Failed.
VideoDecoder::Result VideoDecoder::next(Image* frame, std::string* error) {
    frame->width = info_.width;
    frame->height = info_.height;
    frame->alpha = AlphaMode::Straight;
    frame->pixels.resize(std::size_t(info_.width) * info_.height * 4);
    const long long got = ffmpeg_.read(frame->pixels.data(), frame->pixels.size());
    if (got == static_cast<long long>(frame->pixels.size())) return Result::Frame;
    std::string why;
    // Must come before finish: decodeErrors reads the report only while ffmpeg is running and
    // afterwards answers with the text saved here.
    finishedErrors_ = decodeErrors();
    const bool clean = ffmpeg_.finish(&why);
    damage_ = lastReportLine(ffmpeg_.errorOutput());
    // ffmpeg names the part that speaks: "[matroska,webm @ 0x55d0c] File ended prematurely".
    if (!damage_.empty() && damage_[0] == '[' && damage_.find("] ") != std::string::npos)
        damage_.erase(0, damage_.find("] ") + 2);
    // A proper end needs both no bytes left over and a successful exit. Leftover bytes after a
    // successful exit mean that the last frame was cut short.
    if (got == 0 && clean) return Result::End;
    *error = "cannot decode video \"" + path_ +
             "\": " + (clean ? std::string("the stream ends inside a frame") : why);
    return Result::Failed;
}

// Sums up ffmpeg's complaints so far, and may be called during decoding as well as after the end.
// An empty string means none were reported.
std::string VideoDecoder::decodeErrors() const {
    if (!ffmpeg_.isRunning()) return finishedErrors_;
    // One line an error, "Last message repeated N times" for N more of the one before.
    unsigned count = 0;
    std::string last;
    std::istringstream lines(ffmpeg_.errorOutput());
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line.empty()) continue;
        const std::size_t repeated = line.find("Last message repeated ");
        if (repeated != std::string::npos) {
            // 22 is the length of "Last message repeated ", so the number starts right there. Two
            // error lines followed by "Last message repeated 3 times" count as 5, and the last
            // message stays the second one.
            count += static_cast<unsigned>(std::strtoul(line.c_str() + repeated + 22, nullptr, 10));
            continue;
        }
        ++count;
        // ffmpeg names the part that speaks: "[h264 @ 0x55d0c] error while decoding MB 4 0".
        if (line[0] == '[' && line.find("] ") != std::string::npos)
            line.erase(0, line.find("] ") + 2);
        last = line;
    }
    if (count == 0) return {};
    return std::to_string(count) + " error" + (count == 1 ? "" : "s") + " (the last: \"" + last +
           "\")";
}

// Besides returning the codec's arguments, this sets keepsAlpha_, codecDescription_ and, where
// sides must grow, the written size and its reason. It reads gif_, width_ and height_, so start
// sets those first.
std::vector<std::string> VideoEncoder::codecArguments(const std::string& path,
                                                      const EncoderSettings& settings) {
    const std::string extension = lowerExtension(path);
    const bool full = settings.chroma == Chroma::Yuv444;
    // Sides grow by repeated edge pixels to what the codec takes.
    auto growTo = [&](std::uint32_t multiple, const char* why) {
        // Rounds up to the next multiple and leaves exact ones alone: with a multiple of 4, 1918
        // becomes 1920 and 1920 stays.
        writtenWidth_ = (width_ + multiple - 1) / multiple * multiple;
        writtenHeight_ = (height_ + multiple - 1) / multiple * multiple;
        growthReason_ = why;
    };
    if (gif_) {
        keepsAlpha_ = true;
        codecDescription_ = "GIF";
        // One palette for the whole clip, with a slot kept for transparency.
        return {"-filter_complex",
                "[0:v]split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse"};
    }
    // The HAP codecs take effect only together with a .mov path; for other extensions the setting
    // is passed over.
    const bool hap = settings.codec == OutputCodec::Hap ||
                     settings.codec == OutputCodec::HapAlpha || settings.codec == OutputCodec::HapQ;
    if (extension == "mov" && hap) {
        // HAP compresses 4x4 blocks; plain HAP and HAP Q are opaque.
        growTo(4, "HAP needs sides in multiples of 4");
        keepsAlpha_ = settings.codec == OutputCodec::HapAlpha;
        const char* format = settings.codec == OutputCodec::Hap        ? "hap"
                             : settings.codec == OutputCodec::HapAlpha ? "hap_alpha"
                                                                       : "hap_q";
        codecDescription_ = settings.codec == OutputCodec::Hap        ? "HAP"
                            : settings.codec == OutputCodec::HapAlpha ? "HAP with alpha"
                                                                      : "HAP Q";
        return {"-c:v", "hap", "-format", format, "-pix_fmt", keepsAlpha_ ? "rgba" : "rgb0"};
    }
    // A .mov with any other codec setting ends here, since the HAP choices have already returned.
    if (extension == "mov") {
        keepsAlpha_ = true;
        codecDescription_ = "ProRes 4444 with alpha";
        return {"-c:v",     "prores_ks",    "-profile:v", "4444",
                "-pix_fmt", "yuva444p10le", "-vendor",    "apl0"};
    }
    if (extension == "webm") {
        // Of the two pixel formats used here only yuva420p has an alpha plane, so asking for 4:4:4
        // gives up transparency.
        keepsAlpha_ = !full;
        codecDescription_ = full ? "VP9 4:4:4" : "VP9 with alpha";
        return {"-c:v",          "libvpx-vp9",
                "-pix_fmt",      full ? "yuv444p" : "yuva420p",
                "-crf",          std::to_string(settings.crf.value_or(24)),
                "-b:v",          "0",
                "-row-mt",       "1",
                "-cpu-used",     "4",
                "-auto-alt-ref", "0"};
    }
    // Whatever was not matched above, such as .mp4 and .mkv, is written as h264 without alpha.
    keepsAlpha_ = false;
    codecDescription_ = full ? "h264 4:4:4" : "h264";
    // 4:2:0 needs even sizes; 4:4:4 takes any.
    if (!full) growTo(2, "4:2:0 needs even sides");
    return {"-c:v",     "libx264",
            "-pix_fmt", full ? "yuv444p" : "yuv420p",
            "-crf",     std::to_string(settings.crf.value_or(18))};
}

// ffmpeg is given a temporary path and names it in its messages. Each mention is replaced by the
// final path, the one the user knows. With an empty temporary path the loop does not run, as a
// search for empty text would match everywhere.
std::string VideoEncoder::failureText(const std::string& why) const {
    std::string text = why;
    const std::string& temporary = file_.temporaryPath();
    for (std::size_t at = temporary.empty() ? std::string::npos : text.find(temporary);
         at != std::string::npos; at = text.find(temporary, at))
        text.replace(at, temporary.size(), file_.finalPath());
    return "cannot write \"" + file_.finalPath() + "\": " + text;
}

// Sets the sizes, picks the codec, then starts ffmpeg reading raw frames from a pipe. The
// arguments go in the order ffmpeg needs: picture input, optional sound input, then output options
// with the output path last.
bool VideoEncoder::start(const std::string& path, std::uint32_t width, std::uint32_t height,
                         double fps, const EncoderSettings& settings, std::string* error) {
    std::string ffmpeg;
    if (!findFfmpegTool("ffmpeg", "to write " + path, &ffmpeg, error)) return false;
    const std::string extension = lowerExtension(path);
    gif_ = extension == "gif";
    width_ = width;
    height_ = height;
    writtenWidth_ = width;
    writtenHeight_ = height;
    // True for just those extensions that codecArguments sends to its h264 fallback, so the two
    // must be changed together.
    const bool h264 = !gif_ && extension != "mov" && extension != "webm";
    if (settings.crf && h264 && *settings.crf > 51) {
        *error = "--crf goes up to 51 for h264 (" + path + ")";
        return false;
    }
    // Has to run before the argument list is built, because it settles keepsAlpha_ and the written
    // size that the list uses.
    const std::vector<std::string> codec = codecArguments(path, settings);
    file_ = PendingFile(path);
    // The pixel format and size describe the raw bytes that write sends. If either differed from
    // what write packs, ffmpeg would cut the stream at the wrong places.
    std::vector<std::string> arguments = {ffmpeg,
                                          "-nostdin",
                                          "-v",
                                          "error",
                                          "-y",
                                          "-f",
                                          "rawvideo",
                                          "-pix_fmt",
                                          keepsAlpha_ ? "rgba" : "rgb24",
                                          "-s",
                                          std::to_string(writtenWidth_) + "x" +
                                              std::to_string(writtenHeight_),
                                          "-framerate",
                                          rateFraction(fps),
                                          "-i",
                                          "-"};
    // GIF cannot hold sound, so a sound file is left out for it without an error.
    const bool sound = settings.soundFile && !gif_;
    if (sound) {
        // These stand before the second -i and therefore trim only the sound, not the picture from
        // the pipe.
        if (settings.soundStart > 0.0)
            arguments.insert(arguments.end(), {"-ss", formatRate(settings.soundStart)});
        if (settings.soundDuration)
            arguments.insert(arguments.end(), {"-t", formatRate(*settings.soundDuration)});

        arguments.insert(arguments.end(), {"-i", *settings.soundFile});
    }
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    if (sound) {
        // The picture is taken from the pipe even if the sound file has a video stream of its own.
        // The question mark makes the sound optional, so a file without any still encodes. WebM
        // takes Opus; the other containers here get AAC.
        arguments.insert(arguments.end(), {"-map", "0:v:0", "-map", "1:a:0?", "-c:a",
                                           extension == "webm" ? "libopus" : "aac"});
        // The frames' count is known only at their end: the sound stops with the last.
        if (!settings.soundDuration) arguments.insert(arguments.end(), {"-shortest"});
    }
    // The bitexact flags keep ffmpeg's version text out of the file, so that it does not differ
    // for that reason alone.
    arguments.insert(arguments.end(),
                     {"-fflags", "+bitexact", "-flags", "+bitexact", file_.temporaryPath()});
    return ffmpeg_.start(arguments, Subprocess::Pipe::ToChild, error);
}

// Expects a frame of the width and height given to start, because the pixels are indexed by those
// and not by the frame's own size.
bool VideoEncoder::write(const Image& frame, std::string* error) {
    const std::size_t channels = keepsAlpha_ ? 4 : 3;
    // Straight alpha for the formats that keep it; otherwise premultiplied colour, which is the
    // picture composited over black.
    const Image source = keepsAlpha_ ? straightened(frame) : premultiplied(frame);
    // Looks for a pixel that is not opaque until one has been found, then notes it once for the
    // whole clip. The test works on premultiplied pixels because the conversion leaves the alpha
    // byte as it was.
    if (!keepsAlpha_ && !alphaNoted_) {
        for (std::size_t i = 3; i < source.pixels.size(); i += 4) {
            if (source.pixels[i] == 255) continue;
            note(file_.finalPath() + " has no alpha: transparent parts show over black " +
                 (lowerExtension(file_.finalPath()) == "webm"
                      ? std::string("(VP9 keeps alpha only in 4:2:0, without --chroma 444)")
                      : std::string("(.mov, .webm, .gif and PNG outputs keep alpha)")));
            alphaNoted_ = true;
            break;
        }
    }
    // Rows are packed without padding at the written size, with 4 bytes a pixel for rgba or 3 for
    // rgb24, as announced in start.
    std::vector<std::uint8_t> bytes(std::size_t(writtenWidth_) * writtenHeight_ * channels);
    for (std::uint32_t y = 0; y < writtenHeight_; ++y) {
        // Rows and columns past the frame repeat its last ones.
        const std::uint32_t fromY = std::min(y, height_ - 1);
        // For a frame 5 pixels wide written as 6, column 5 takes its colour from column 4. The
        // same clamp applies to rows.
        for (std::uint32_t x = 0; x < writtenWidth_; ++x) {
            const std::uint8_t* p =
                &source.pixels[(std::size_t(fromY) * width_ + std::min(x, width_ - 1)) * 4];
            std::uint8_t* o = &bytes[(std::size_t(y) * writtenWidth_ + x) * channels];
            // With three channels the alpha byte is dropped, since the colour has already been
            // multiplied by it.
            for (std::size_t c = 0; c < channels; ++c)
                o[c] = p[c];
        }
    }
    if (ffmpeg_.write(bytes.data(), bytes.size())) return true;
    // A failed write usually means that ffmpeg has exited, so finish is called to fetch its
    // reason; if ffmpeg reports success all the same, a fixed text takes its place. The unfinished
    // file is then discarded.
    std::string why;
    *error = failureText(ffmpeg_.finish(&why) ? std::string("ffmpeg stopped reading") : why);
    file_.discard();
    return false;
}

// Call this after the last frame: only ffmpeg's exit tells whether the file was completed. On
// failure the temporary file is discarded; on success it stays with file_, and this method does
// not give it its final name.
bool VideoEncoder::finish(std::string* error) {
    std::string why;
    if (!ffmpeg_.finish(&why)) {
        *error = failureText(why);
        file_.discard();
        return false;
    }
    return true;
}

} // namespace fx::render

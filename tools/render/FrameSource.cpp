// The four kinds of input behind one interface.
#include "tools/render/FrameSource.h"

#include "tools/render/FfmpegVideo.h"
#include "tools/render/ImageFiles.h"
#include "tools/render/Messages.h"
#include "tools/render/Paths.h"
#include "tools/support/DefaultScene.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace fx::render {

namespace {

// Position and length of the %d conversion, or npos.
std::pair<std::size_t, std::size_t> findConversion(const std::string& path) {
    // The first percent sign followed by digits (or none) and a d wins: "frame_%04d.png" gives
    // position 6 and length 4. A sign followed by anything else is passed over, so "100%_%d.png"
    // gives position 5 and length 2.
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') continue;
        std::size_t j = i + 1;
        while (j < path.size() && std::isdigit(static_cast<unsigned char>(path[j])))
            ++j;
        if (j < path.size() && path[j] == 'd') return {i, j + 1 - i};
    }
    return {std::string::npos, 0};
}

// The comparison needs the extension in lower case and without its dot. Only the name is looked
// at, never the content.
bool hasImageExtension(const std::string& name) {
    const std::string extension = lowerExtension(name);
    return extension == "png" || extension == "jpg" || extension == "jpeg";
}

// A damaged image that still decodes counts as read and only gives a warning here. A failed read
// leaves its reason in `error`, and the caller decides whether that ends the run or a neighbouring
// frame stands in.
bool readFrame(const std::string& path, Image* image, std::string* error) {
    std::string damage;
    if (!readImageFile(path, image, error, &damage)) return false;
    if (!damage.empty()) warn(damage);
    return true;
}

// Holds one decoded picture and gives it out without end, so whoever calls next() has to decide
// how many frames to take.
class StillSource final : public FrameSource {
public:
    StillSource(Image image, std::string path) : image_(std::move(image)), path_(std::move(path)) {}
    Result next(Image* frame, std::string*) override {
        *frame = image_;
        return Result::Frame;
    }
    SourceKind kind() const override { return SourceKind::Still; }
    std::optional<unsigned> frameCount() const override { return std::nullopt; }
    std::uint32_t width() const override { return image_.width; }
    std::uint32_t height() const override { return image_.height; }
    std::vector<std::string> files() const override { return {path_}; }
    bool rewind(std::string*) override { return true; }

private:
    Image image_;
    std::string path_;
};

// Files are decoded one at a time as they are needed; the first that reads is read up front for
// its size. A file that cannot be read is warned about and the frame before it shown again.
class SequenceSource final : public FrameSource {
public:
    // The reported size is that of the first picture that reads. Later pictures are handed on at
    // their own size, as next() does not compare them with it.
    SequenceSource(std::vector<std::string> paths, std::size_t firstIndex, Image first)
        : width_(first.width), height_(first.height), paths_(std::move(paths)),
          firstIndex_(firstIndex), first_(std::move(first)) {}
    Result next(Image* frame, std::string*) override {
        // index_ stays at the end, so further calls give End again until rewind().
        if (index_ >= paths_.size()) return Result::End;
        // With firstIndex_ at 2, frames 0, 1 and 2 all show the picture decoded at opening, and
        // none of those files is read again.
        if (index_ <= firstIndex_) {
            last_ = first_;
        } else {
            std::string error;
            // Decoding goes into a separate image so that a failed read leaves last_ whole, ready
            // to be repeated.
            Image read;
            if (readFrame(paths_[index_], &read, &error))
                last_ = std::move(read);
            else
                warn(error + ": frame " + std::to_string(index_ + 1) + " repeats the one before");
        }
        *frame = last_;
        // The position moves on after a failed read too, which keeps the number of frames equal to
        // the number of files, as frameCount() promises.
        ++index_;
        return Result::Frame;
    }
    // Only the last file passed over that reads is read: it is the one an unreadable frame
    // after it shows in its place.
    bool skip(unsigned count, std::string*) override {
        // With 10 files, index_ at 4 and a count of 3, target is 7 and the files tried are 6, 5
        // and 4, in that order. If none of them reads, last_ keeps the picture it had.
        const std::size_t target = std::min(paths_.size(), index_ + count);
        for (std::size_t i = target; i-- > index_;) {
            // Going further back is pointless from here: the files up to firstIndex_ are all shown
            // as first_, which is already decoded.
            if (i <= firstIndex_) {
                last_ = first_;
                break;
            }
            Image read;
            std::string why;
            // The reason for a failure is dropped, since a file that is passed over is not shown
            // and needs no message about a repeated frame.
            if (readFrame(paths_[i], &read, &why)) {
                last_ = std::move(read);
                break;
            }
        }
        // Skipping past the last file is no failure; index_ then equals the number of files and
        // the next call to next() gives End.
        index_ = std::max(index_, target);
        return true;
    }
    SourceKind kind() const override { return SourceKind::Sequence; }
    std::optional<unsigned> frameCount() const override {
        return static_cast<unsigned>(paths_.size());
    }
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    std::vector<std::string> files() const override { return paths_; }
    bool rewind(std::string*) override {
        // last_ can stay as it is: next() and skip() both set it from first_ again when they start
        // from index 0.
        index_ = 0;
        return true;
    }

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::string> paths_;
    std::size_t firstIndex_; ///< the first file that reads; those before it show it
    // Kept for the whole life of the source, so that a rewind needs no second decoding of it.
    Image first_;
    // The picture shown or skipped to most recently, which stands in for a file that cannot be
    // read.
    Image last_;
    // The file that next() gives out next, from 0 up to paths_.size(), where the sequence has
    // ended.
    std::size_t index_ = 0;
};

// Expects a decoder that has already been started. The path, the stream's data and the range are
// kept beside it because going back, or skipping at a constant rate, means starting a new decoder
// with them.
class VideoSource final : public FrameSource {
public:
    VideoSource(VideoDecoder decoder, VideoInfo info, std::string path, TimeRange range)
        : decoder_(std::move(decoder)), info_(info), path_(std::move(path)), range_(range) {}
    Result next(Image* frame, std::string* error) override {
        switch (decoder_.next(frame, error)) {
        case VideoDecoder::Result::Frame: return Result::Frame;
        case VideoDecoder::Result::End: return Result::End;
        case VideoDecoder::Result::Failed: break;
        }
        return Result::Failed;
    }
    SourceKind kind() const override { return SourceKind::Video; }
    std::optional<unsigned> frameCount() const override { return info_.frameCount; }
    bool frameCountIsEstimate() const override { return info_.variableRate; }
    std::uint32_t width() const override { return info_.width; }
    std::uint32_t height() const override { return info_.height; }
    std::optional<double> nativeFps() const override {
        // A rate of zero or below counts as unknown, so a caller never gets a rate it cannot
        // divide by.
        return info_.fps > 0.0 ? std::optional<double>(info_.fps) : std::nullopt;
    }
    std::vector<std::string> files() const override { return {path_}; }
    std::optional<std::string> soundFile() const override {
        return info_.hasAudio ? std::optional<std::string>(path_) : std::nullopt;
    }
    bool rewind(std::string* error) override {
        // A running decoder is not wound back; it is replaced by an empty one, which is then
        // started from the beginning of range_.
        decoder_ = VideoDecoder();
        return decoder_.start(path_, info_, range_, error);
    }
    std::string damage() const override { return decoder_.damage(); }
    // The decoder passes over the frames before the range itself (rewind starts there again);
    // frames of varying length are placed on the grid only after ffmpeg's filters, so those
    // are read and dropped here.
    bool skip(unsigned count, std::string* error) override {
        if (info_.variableRate) return FrameSource::skip(count, error);
        // Returns before the restart below, so that a skip of nothing leaves the running decoder
        // alone.
        if (count == 0) return true;
        // The counts add up from the start of the range: skips of 10 and then 5 restart the
        // decoder with 15 frames to pass over. Frames already taken through next() are not part of
        // this sum, so at a constant rate skipping belongs before the first next().
        range_.skipFrames += count;
        decoder_ = VideoDecoder();
        return decoder_.start(path_, info_, range_, error);
    }
    std::string decodeErrors() const override { return decoder_.decodeErrors(); }

private:
    VideoDecoder decoder_;
    VideoInfo info_;
    std::string path_;
    TimeRange range_;
};

// Computes each frame from index_ alone, so it has no end and no files, and both skipping and
// rewinding are just a change of that number.
class SceneSource final : public FrameSource {
public:
    bool skip(unsigned count, std::string*) override {
        index_ += count;
        return true;
    }
    explicit SceneSource(const SceneSettings& settings) : settings_(settings) {}
    Result next(Image* frame, std::string*) override {
        frame->width = settings_.width;
        frame->height = settings_.height;
        // The drawn pixels are marked premultiplied, whereas pictures decoded from PNG or JPEG
        // files are marked straight; users of a frame have to look at this field.
        frame->alpha = AlphaMode::Premultiplied;
        // The time is index_ / fps in floating point, as fps is a double: index 45 at 30 fps draws
        // the scene at 1.5 seconds.
        frame->pixels = support::renderScene(settings_.width, settings_.height,
                                             index_ / settings_.fps, settings_.backdrop);
        ++index_;
        return Result::Frame;
    }
    SourceKind kind() const override { return SourceKind::Scene; }
    std::optional<unsigned> frameCount() const override { return std::nullopt; }
    std::uint32_t width() const override { return settings_.width; }
    std::uint32_t height() const override { return settings_.height; }
    bool rewind(std::string*) override {
        index_ = 0;
        return true;
    }

private:
    SceneSettings settings_;
    unsigned index_ = 0;
};

// Shared last step for folders and numbered patterns. It expects the paths in the order they are
// to be shown, decodes until one reads, and hands that picture to the source so that it is not
// decoded twice.
std::unique_ptr<FrameSource> openSequence(std::vector<std::string> paths, const std::string& input,
                                          std::string* error) {
    if (paths.empty()) {
        *error = "no PNG or JPEG frames found at \"" + input + "\"";
        return nullptr;
    }
    // Files before the first that reads show it in their place.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Image first;
        std::string why;
        if (readFrame(paths[i], &first, &why))
            return std::make_unique<SequenceSource>(std::move(paths), i, std::move(first));
        // Nothing has read and no file is left. A lone file gives its own reason; with several,
        // the message names the input and adds the reason of the last one.
        if (i + 1 == paths.size()) {
            *error =
                paths.size() == 1 ? why : "no frame of \"" + input + "\" can be read (" + why + ")";
            return nullptr;
        }
        // Comes after the test for the last file, so the failure that ends the search is reported
        // as the error and not also as a warning. Frame numbers in messages count from 1, hence i
        // + 1.
        warn(why + ": frame " + std::to_string(i + 1) + " shows the first one that reads");
    }
    // Not reached: the list is not empty here, and the loop's last turn returns whether its file
    // reads or not.
    return nullptr;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Files in the pattern's folder that it matches, by number; the folder part holds no conversion.
std::vector<unsigned> numbersOfPattern(const std::string& pattern) {
    std::vector<unsigned> numbers;
    DIR* directory = ::opendir(folderOf(pattern).c_str());
    // A folder that cannot be opened gives an empty list and no error, because the numbers serve
    // only for the warnings in framesOfPattern().
    if (directory == nullptr) return numbers;
    const std::string namePattern = baseName(pattern);
    while (const dirent* entry = ::readdir(directory)) {
        if (const std::optional<unsigned> n = patternNumber(namePattern, entry->d_name))
            numbers.push_back(*n);
    }
    ::closedir(directory);
    // readdir promises no order, while the caller searches this list with upper_bound and takes
    // its front as the lowest number.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The pattern must hold a conversion, which openInput() has checked: without one, numberedPath()
// gives the same name for each number, and the run over existing files would never end. An empty
// result is left to openSequence() to turn into an error.
std::vector<std::string> framesOfPattern(const std::string& pattern) {
    // Numbering starts at the first of 0 … 4 that exists, as ffmpeg's image reader does, and
    // runs while the files follow on.
    std::vector<std::string> paths;
    unsigned number = 0;
    while (number <= 4 && !isFile(numberedPath(pattern, number)))
        ++number;
    // The number whose file is missing ends the run and stays in `number`, where the search for
    // later files starts.
    for (; isFile(numberedPath(pattern, number)); ++number)
        paths.push_back(numberedPath(pattern, number));
    const std::vector<unsigned> all = numbersOfPattern(pattern);
    // With files 1, 2, 3, 5 and 6 the run stops at number 4, and upper_bound finds 5: two later
    // files that the user should hear about, since they are left out.
    const auto later = std::upper_bound(all.begin(), all.end(), number);
    if (later != all.end()) {
        const std::string where =
            paths.empty() ? "before its first frame" : "after " + baseName(paths.back());
        warn("input pattern \"" + pattern + "\" stops " + where + ": " +
             baseName(numberedPath(pattern, number)) + " is missing; " +
             std::to_string(all.end() - later) + " later file" +
             (all.end() - later == 1 ? "" : "s") + " from " +
             baseName(numberedPath(pattern, *later)) + " on " +
             (all.end() - later == 1 ? "is" : "are") + " not read");
    } else if (paths.empty() && !all.empty()) {
        warn("input pattern \"" + pattern + "\" starts at " +
             baseName(numberedPath(pattern, all.front())) +
             "; numbering must start at 0 to 4 (rename the files or give them as a folder)");
    }
    return paths;
}

// Adds the folder's images to `paths`. It fails only when the folder cannot be opened; a folder
// without images succeeds with nothing added, and openSequence() reports that.
bool framesOfFolder(const std::string& folder, std::vector<std::string>* paths,
                    std::string* error) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        *error = "cannot read folder \"" + folder + "\": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        // The leading dot excludes "." and ".." as well as hidden files. These tests need only the
        // name, so isFile() is asked only about names with an image extension.
        if (name.empty() || name[0] == '.' || !hasImageExtension(name)) continue;
        if (isFile(folder + "/" + name)) names.push_back(name);
    }
    ::closedir(directory);
    // readdir gives names in no fixed order, and a plain text sort would put frame_10.png before
    // frame_2.png.
    std::sort(names.begin(), names.end(), naturalLess);
    for (const std::string& name : names)
        paths->push_back(folder + "/" + name);
    return true;
}

} // namespace

// The general way to skip, for sources without a shorter one: each frame is produced and dropped.
// Reaching the end early is still a success, and the caller learns of it from its next call to
// next().
bool FrameSource::skip(unsigned count, std::string* error) {
    Image unused;
    for (unsigned i = 0; i < count; ++i) {
        const Result result = next(&unused, error);
        if (result == Result::Failed) return false;
        if (result == Result::End) break;
    }
    return true;
}

// Walks both names in step, comparing digit runs by value and other characters one by one.
// std::sort needs a strict order, so equal names must give false.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Compare the runs as numbers: skip leading zeros, then the longer run is larger.
            std::size_t ai = i;
            std::size_t bj = j;
            // A run of zeros alone is left with no digits, which makes it smaller than any other
            // number and equal to another run of zeros.
            while (ai < a.size() && a[ai] == '0')
                ++ai;
            while (bj < b.size() && b[bj] == '0')
                ++bj;
            std::size_t ae = ai;
            std::size_t be = bj;
            while (ae < a.size() && digit(a[ae]))
                ++ae;
            while (be < b.size() && digit(b[be]))
                ++be;
            // Comparing lengths first avoids a conversion to an integer, so a run too long for one
            // cannot overflow. For "007" and "10" the remaining lengths are 1 and 2, and 7 comes
            // first.
            if (ae - ai != be - bj) return ae - ai < be - bj;
            // The runs are equally long here, so comparing them as text gives the order of the
            // numbers: "12" comes before "19".
            if (const int order = a.compare(ai, ae - ai, b, bj, be - bj); order != 0)
                return order < 0;
            // Equal numbers: fewer leading zeros first, so the order stays total.
            if (ai - i != bj - j) return ai - i < bj - j;
            // The runs agree in value and in leading zeros, so the decision falls to whatever
            // follows them.
            i = ae;
            j = be;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name is used up, and the one with nothing left comes first: "a" before "ab".
    // Two equal names compare 0 with 0 and give false.
    return a.size() - i < b.size() - j;
}

std::optional<unsigned> patternNumber(const std::string& pattern, const std::string& name) {
    const auto [at, length] = findConversion(pattern);
    if (at == std::string::npos) return std::nullopt;
    const std::string before = pattern.substr(0, at);
    const std::string after = pattern.substr(at + length);
    // The name must be longer than both fixed parts together. That leaves at least one character
    // for the number and keeps the two parts from overlapping in a short name.
    if (name.size() <= before.size() + after.size() || name.compare(0, before.size(), before) ||
        name.compare(name.size() - after.size(), after.size(), after))
        return std::nullopt;
    const std::string digits =
        name.substr(before.size(), name.size() - before.size() - after.size());
    // Nine digits are at most 999999999, which fits a 32-bit unsigned, so neither stoul nor the
    // cast below can overflow.
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    const auto number = static_cast<unsigned>(std::stoul(digits));
    // Writing the number back catches wrong padding: for "frame_%04d.png", "frame_7.png" parses as
    // 7 but the pattern gives "frame_0007.png", so it does not match. "frame_12345.png" does
    // match, as the width is only a minimum.
    if (numberedPath(pattern, number) != name) return std::nullopt;
    return number;
}

bool isNumberedPattern(const std::string& path) {
    return findConversion(path).first != std::string::npos;
}

std::string numberedPath(const std::string& pattern, unsigned number) {
    const auto [at, length] = findConversion(pattern);
    if (at == std::string::npos) return pattern;
    const std::string conversion = pattern.substr(at, length);
    // The width is what stands between the percent sign and the d: "%04d" gives "04" and so 4,
    // while "%d" has nothing there and gives 0.
    const std::size_t width =
        conversion.size() > 2 ? std::stoul(conversion.substr(1, conversion.size() - 2)) : 0;
    const bool zeros = conversion.size() > 2 && conversion[1] == '0';
    std::string digits = std::to_string(number);
    // With "%04d", 7 becomes "0007" and 12345 stays whole; with "%4d" the filling is spaces.
    if (digits.size() < width) digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
    return pattern.substr(0, at) + digits + pattern.substr(at + length);
}

std::unique_ptr<FrameSource> openInput(const std::string& path, const TimeRange& range,
                                       std::string* error) {
    // A file that really has such a name is opened as that file; only otherwise is the name taken
    // as a pattern.
    if (isNumberedPattern(path) && !isFile(path))
        return openSequence(framesOfPattern(path), path, error);

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        *error = "cannot open input \"" + path + "\": " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> paths;
        if (!framesOfFolder(path, &paths, error)) return nullptr;
        return openSequence(std::move(paths), path, error);
    }
    // Pipes and devices are turned away before fopen, which would wait on a named pipe until
    // something writes to it.
    if (!S_ISREG(info.st_mode)) {
        *error = "input \"" + path + "\" is not a file or a folder";
        return nullptr;
    }
    // Opened only to see whether it can be read. sniffImageFormat() answers Other for a file it
    // cannot open, so without this test the system's reason would be lost.
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
    } else {
        *error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return nullptr;
    }

    const ImageFormat format = sniffImageFormat(path);
    // The content decides. The extension matters only for a file named like an image whose content
    // is not one: it goes to readFrame(), whose message says so, instead of being called
    // unsupported.
    if (format != ImageFormat::Other || hasImageExtension(path)) {
        Image image;
        if (!readFrame(path, &image, error)) return nullptr;
        return std::make_unique<StillSource>(std::move(image), path);
    }
    if (isVideoExtension(path)) {
        VideoInfo video;
        if (!probeVideo(path, &video, error)) return nullptr;
        // Runs before the decoder starts, so that the decoder and the VideoSource both get the
        // video's data as adjusted to the range.
        if (!limitToRange(&video, range, path, error)) return nullptr;
        if (video.framesVary) {
            char rate[32];
            // Six significant digits without trailing zeros: 30 is shown as "30" and 23.976024 as
            // "23.976".
            std::snprintf(rate, sizeof rate, "%.6g", video.fps);
            warn("\"" + path + "\" has a variable frame rate: its frames are placed at " + rate +
                 " fps by their times, a longer one repeated, as ffmpeg's fps filter does");
        }
        VideoDecoder decoder;
        // Started here, so that a video that cannot be decoded fails on opening and VideoSource
        // receives a running decoder.
        if (!decoder.start(path, video, range, error)) return nullptr;
        return std::make_unique<VideoSource>(std::move(decoder), video, path, range);
    }
    *error = "unsupported input format: \"" + path +
             "\" (give a PNG or JPEG image, a folder or numbered pattern of them, or a video)";
    return nullptr;
}

std::unique_ptr<FrameSource> openScene(const SceneSettings& settings) {
    return std::make_unique<SceneSource>(settings);
}

} // namespace fx::render

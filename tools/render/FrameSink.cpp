// The output kinds behind one interface, and the checks that keep them from replacing what the
// user did not ask to replace.
#include "tools/render/FrameSink.h"

#include "tools/render/FrameSource.h"
#include "tools/render/ImageFiles.h"
#include "tools/render/Paths.h"
#include "tools/render/PendingFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fx::render {

namespace {

// Both the names a folder output writes and the test for an earlier render's frames come from this
// one pattern, so changing it also changes which existing files count as earlier frames.
constexpr const char* kFolderFramePattern = "frame_%04d.png";

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares device and inode rather than spelling, so a relative path, a link or a doubled slash
// still matches. A path that cannot be read, such as an output not made yet, is the same as
// nothing.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Names a folder output writes: frame_0001.png, frame_12345.png, and no other spelling of
// those numbers (frame_1.png and frame_00001.png are someone else's).
bool isFolderFrameName(const std::string& name) {
    return patternNumber(kFolderFramePattern, name).has_value();
}

// The files in `folder` whose names `matches` accepts.
std::vector<std::string> filesNamed(const std::string& folder,
                                    bool (*matches)(const std::string&, const std::string&),
                                    const std::string& pattern) {
    std::vector<std::string> found;
    // A folder that cannot be opened gives an empty list, which callers take as holding no such
    // files.
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return found;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        // The isFile test keeps out a subfolder that happens to carry a frame's name.
        if (matches(pattern, name) && isFile(folder + "/" + name))
            found.push_back(folder + "/" + name);
    }
    ::closedir(directory);
    // readdir gives no useful order; sorting makes the front and back of the list the first and
    // last frame that checkEarlierFrames names.
    std::sort(found.begin(), found.end(), naturalLess);
    return found;
}

// Ignores the pattern argument; it is there only to fit the function pointer filesNamed takes.
bool matchesFolderFrame(const std::string&, const std::string& name) {
    return isFolderFrameName(name);
}

bool matchesPattern(const std::string& pattern, const std::string& name) {
    return patternNumber(pattern, name).has_value();
}

// Why `folder` cannot hold files: a path element that is a file, or a folder that is missing.
std::string missingFolderReason(const std::string& folder) {
    // Tests each leading part of the path that ends before a slash or at the end. For
    // "out/a.png/b" it tries "out", then "out/a.png", and reports the latter if it is a file.
    // Starting at 1 keeps a leading slash from giving an empty prefix.
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/') continue;
        const std::string prefix = folder.substr(0, i);
        struct stat info {};
        // Once one part cannot be found nothing deeper can be, so the search stops and the whole
        // folder is reported.
        if (::stat(prefix.c_str(), &info) != 0) break;
        if (!S_ISDIR(info.st_mode)) return "\"" + prefix + "\" is a file, not a folder";
    }
    return "folder \"" + folder + "\" does not exist";
}

// The folder an output file goes into must exist; folder and pattern outputs make theirs.
bool checkParentFolder(const std::string& path, std::string* error) {
    const std::string folder = folderOf(path);
    if (isFolder(folder)) return true;
    *error = "cannot write \"" + path + "\": " + missingFolderReason(folder);
    return false;
}

// Makes the missing folders, but stops first when a part of the path is a file, so that the error
// names that file.
bool makeOutputFolder(const std::string& path, const std::string& folder, std::string* error) {
    if (isFolder(folder)) return true;
    const std::string reason = missingFolderReason(folder);
    // Recognises the case by the wording missingFolderReason returns; the two texts must be
    // changed together.
    if (reason.find(" is a file, not a folder") != std::string::npos) {
        *error = "cannot write \"" + path + "\": " + reason;
        return false;
    }
    return makeFolders(folder, error);
}

bool refuseExisting(const std::string& path, bool overwrite, std::string* error) {
    if (overwrite || !isFile(path)) return true;
    *error = "\"" + path + "\" exists; give -y (--overwrite) to replace it";
    return false;
}

// Earlier frames are refused without -y; with it, they are replaced only once the new render is
// complete.
bool checkEarlierFrames(const std::string& output, const std::vector<std::string>& earlier,
                        bool overwrite, std::string* error) {
    // With three earlier frames the text reads "holds 3 frames of an earlier render
    // (frame_0001.png ... frame_0003.png)"; with one, the plural and the range are dropped.
    if (earlier.empty() || overwrite) return true;
    *error = "\"" + output + "\" holds " + std::to_string(earlier.size()) + " frame" +
             (earlier.size() == 1 ? "" : "s") + " of an earlier render (" +
             baseName(earlier.front()) +
             (earlier.size() > 1 ? " ... " + baseName(earlier.back()) : "") +
             "); give -y (--overwrite) to replace them";
    return false;
}

// Holds one image: write puts it in a pending file and commit moves that into place. Each write
// starts a new pending file, so the last frame written is the one committed.
class SinglePngSink final : public FrameSink {
public:
    SinglePngSink(std::string path, bool overwrite)
        : path_(std::move(path)), overwrite_(overwrite) {}
    bool begin(std::uint32_t, std::uint32_t, double, std::string* error) override {
        if (!checkParentFolder(path_, error) || !refuseExisting(path_, overwrite_, error))
            return false;
        // Comes after both checks, so a refused output leaves the folder untouched.
        removeLeftovers(path_);
        return true;
    }
    // The frame waits under a temporary name until every output is done.
    bool write(const Image& frame, unsigned, std::string* error) override {
        pending_ = PendingFile(path_);
        if (writePngFile(pending_.temporaryPath(), frame, error)) return true;
        // The writer's message names the temporary file, which the user never asked for, so the
        // output's own path is put in its place.
        const std::string& temporary = pending_.temporaryPath();
        if (const std::size_t at = error->find(temporary); at != std::string::npos)
            error->replace(at, temporary.size(), path_);
        return false;
    }
    bool finish(std::string*) override { return true; }
    bool commit(std::string* error) override {
        // An empty temporary path means no frame was written; there is nothing to move, and that
        // counts as success.
        return pending_.temporaryPath().empty() || pending_.commit(error);
    }
    std::string describe(unsigned) const override { return path_; }

private:
    std::string path_;
    bool overwrite_;
    PendingFile pending_;
};

// Frames go straight into place, unless they replace an earlier render's: then they are written
// into a hidden folder beside them and swapped in only when the render has succeeded, so a
// failed or interrupted render leaves the earlier frames as they were.
class NumberedPngSink final : public FrameSink {
public:
    NumberedPngSink(std::string path, bool folder, bool overwrite)
        : path_(std::move(path)), folder_(folder), overwrite_(overwrite) {}
    // Runs after a failed or abandoned render too. commit clears staging_ once the frames are in
    // place, so only an unfinished staging folder is removed here.
    ~NumberedPngSink() override {
        if (!staging_.empty()) removeTree(staging_);
    }
    // A copy would share the staging folder, and whichever sink was destroyed first would delete
    // the other's frames.
    NumberedPngSink(const NumberedPngSink&) = delete;
    NumberedPngSink& operator=(const NumberedPngSink&) = delete;

    bool begin(std::uint32_t, std::uint32_t, double, std::string* error) override {
        const std::string folder = folderOf(pattern());
        if (!makeOutputFolder(path_, folder, error)) return false;
        // The hidden folder of an earlier -y render, and the frames it was writing.
        removeLeftovers(pattern());
        const std::string namePattern = baseName(pattern());
        removeLeftovers(folder,
                        [&](const std::string& name) { return matchesPattern(namePattern, name); });
        // Must be listed before any frame is written, or this render's own frames would be taken
        // for earlier ones.
        earlier_ = folder_ ? filesNamed(folder, matchesFolderFrame, "")
                           : filesNamed(folder, matchesPattern, baseName(path_));
        if (!checkEarlierFrames(path_, earlier_, overwrite_, error)) return false;
        // Leaving staging_ empty is the signal that write, commit and the destructor use for
        // frames written directly to their final names.
        if (earlier_.empty()) return true;
        staging_ = temporaryPathFor(pattern());
        if (::mkdir(staging_.c_str(), 0777) != 0) {
            *error = "cannot write into \"" + folder + "\": " + std::strerror(errno);
            // Cleared so that the destructor does not remove a folder this sink failed to make.
            staging_.clear();
            return false;
        }
        return true;
    }
    bool write(const Image& frame, unsigned number, std::string* error) override {
        if (staging_.empty()) return writePngFile(fileFor(number), frame, error);
        // commit renames 1 up to this number, so staged frames must be numbered from 1 without
        // gaps, the last one written having the highest number.
        staged_ = number;
        return writePngFile(stagedFile(number), frame, error);
    }
    bool finish(std::string*) override { return true; }
    bool commit(std::string* error) override {
        if (staging_.empty()) return true;
        // Removes every earlier frame, not just those about to be replaced: when 6 new frames
        // follow 10 old ones, frames 7 to 10 would otherwise stay and look like part of the new
        // render.
        for (const std::string& file : earlier_) {
            // A frame that has already disappeared since begin is no obstacle, so ENOENT is passed
            // over.
            if (std::remove(file.c_str()) != 0 && errno != ENOENT) {
                *error =
                    "cannot replace the earlier frame \"" + file + "\": " + std::strerror(errno);
                return false;
            }
        }
        for (unsigned number = 1; number <= staged_; ++number) {
            if (std::rename(stagedFile(number).c_str(), fileFor(number).c_str()) != 0) {
                *error = "cannot write \"" + fileFor(number) + "\": " + std::strerror(errno);
                return false;
            }
        }
        removeTree(staging_);
        // Tells the destructor there is nothing left to remove, and makes a second commit do
        // nothing.
        staging_.clear();
        return true;
    }
    // For 24 frames in "out" this gives "out/frame_0001.png ... frame_0024.png"; for none or one,
    // just the first name.
    std::string describe(unsigned frames) const override {
        if (frames <= 1) return fileFor(1);
        return fileFor(1) + " ... " + baseName(fileFor(frames));
    }

private:
    // The numbered path the frames get: a folder's own pattern, or the one given.
    std::string pattern() const {
        if (!folder_) return path_;
        std::string stem = path_;
        // Turns "out//" into "out" before the pattern is added; the size test keeps the root "/"
        // from becoming empty.
        while (stem.size() > 1 && stem.back() == '/')
            stem.pop_back();
        return stem + "/" + kFolderFramePattern;
    }
    std::string fileFor(unsigned number) const { return numberedPath(pattern(), number); }
    // Staged files already carry their final base names, so commit only has to change the folder.
    std::string stagedFile(unsigned number) const {
        return staging_ + "/" + baseName(fileFor(number));
    }

    std::string path_;
    bool folder_;
    bool overwrite_;
    std::vector<std::string> earlier_;
    std::string staging_; ///< the hidden folder new frames wait in; empty when none is needed
    unsigned staged_ = 0;
};

// Passes frames to a VideoEncoder, which keeps its own pending file: finish ends the encoding and
// commit renames the result, so finish must come first.
class EncodedSink final : public FrameSink {
public:
    EncodedSink(std::string path, const SinkSettings& settings)
        : path_(std::move(path)), settings_(settings) {}
    bool begin(std::uint32_t width, std::uint32_t height, double fps, std::string* error) override {
        // Kept so that describe can tell whether the encoder enlarged the picture.
        width_ = width;
        height_ = height;
        if (!checkParentFolder(path_, error) || !refuseExisting(path_, settings_.overwrite, error))
            return false;
        removeLeftovers(path_);
        return encoder_.start(path_, width, height, fps, settings_.encoder, error);
    }
    bool write(const Image& frame, unsigned, std::string* error) override {
        return encoder_.write(frame, error);
    }
    bool finish(std::string* error) override { return encoder_.finish(error); }
    bool commit(std::string* error) override { return encoder_.commit(error); }
    std::string describe(unsigned) const override {
        std::string text = path_ + " (" + encoder_.codecDescription();
        // A 101x75 render stored as 102x76, for example, is reported with the written size and the
        // encoder's reason.
        if (encoder_.writtenWidth() != width_ || encoder_.writtenHeight() != height_)
            text += ", " + std::to_string(encoder_.writtenWidth()) + "x" +
                    std::to_string(encoder_.writtenHeight()) + ": " + encoder_.growthReason() +
                    ", the edge pixels repeat";
        return text + ")";
    }

private:
    std::string path_;
    SinkSettings settings_;
    VideoEncoder encoder_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

} // namespace

bool classifyOutput(const std::string& path, OutputKind* kind, std::string* error) {
    const std::string extension = lowerExtension(path);
    // Tested first because a pattern also ends in .png and would otherwise pass for a single
    // image. The folder test comes next, so an existing folder named "shots.png" is still a
    // folder, and a name without an extension becomes one.
    if (isNumberedPattern(path)) {
        if (extension != "png") {
            *error = "a numbered output pattern must end in .png: \"" + path + "\"";
            return false;
        }
        *kind = OutputKind::PngPattern;
    } else if (isFolder(path) || path.back() == '/' || extension.empty()) {
        *kind = OutputKind::PngFolder;
    } else if (extension == "png") {
        *kind = OutputKind::SinglePng;
    } else if (isEncodedOutputExtension(path)) {
        *kind = OutputKind::Encoded;
    } else {
        *error = "unsupported output format: \"" + path +
                 "\" (give a .png file, a folder, a numbered .png pattern, or a .gif, .mp4, " +
                 ".mov, .mkv or .webm file)";
        return false;
    }
    return true;
}

// Takes no overwrite setting: an output that would replace its own input is refused even with -y.
bool checkOutputSparesInput(const std::string& output, OutputKind kind, const std::string& input,
                            const std::vector<std::string>& inputFiles, std::string* error) {
    if (kind == OutputKind::SinglePng || kind == OutputKind::Encoded) {
        for (const std::string& file : inputFiles) {
            if (!sameFile(output, file)) continue;
            *error =
                "\"" + output + "\" is the input \"" + file + "\": the output must go elsewhere";
            return false;
        }
        return true;
    }
    std::string folder = output;
    if (kind == OutputKind::PngPattern) {
        folder = folderOf(output);
    } else {
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
    }
    // The input folder itself is refused outright, whatever names its files have.
    if (!input.empty() && isFolder(input) && sameFile(folder, input)) {
        *error = "\"" + output + "\" is the input folder: the frames must go elsewhere";
        return false;
    }
    // Input files in the output folder matter only if their names are ones the output could write:
    // "frame_0003.png" blocks a folder output, "photo.jpg" beside it does not.
    for (const std::string& file : inputFiles) {
        if (!sameFile(folderOf(file), folder)) continue;
        const std::string name = baseName(file);
        const bool written = kind == OutputKind::PngFolder ? isFolderFrameName(name)
                                                           : matchesPattern(baseName(output), name);
        if (!written) continue;
        *error = "\"" + output + "\" would replace the input frame \"" + file +
                 "\": the frames must go elsewhere";
        return false;
    }
    return true;
}

std::unique_ptr<FrameSink> makeSink(const std::string& path, OutputKind kind,
                                    const SinkSettings& settings) {
    switch (kind) {
    case OutputKind::SinglePng: return std::make_unique<SinglePngSink>(path, settings.overwrite);
    case OutputKind::PngFolder:
        return std::make_unique<NumberedPngSink>(path, true, settings.overwrite);
    case OutputKind::PngPattern:
        return std::make_unique<NumberedPngSink>(path, false, settings.overwrite);
    case OutputKind::Encoded: return std::make_unique<EncodedSink>(path, settings);
    }
    // Reached only for a value outside the enumeration; each listed kind returns above.
    return nullptr;
}

} // namespace fx::render

// The output kinds behind one interface.
#include "tools/render/FrameSink.h"

#include "tools/render/FfmpegVideo.h"
#include "tools/render/FrameSource.h"
#include "tools/render/ImageFiles.h"
#include "tools/render/Paths.h"

namespace fx::render {

namespace {

// The folder an output file goes into must exist; we make folders only for folder outputs.
bool checkParentFolder(const std::string& path, std::string* error) {
    const std::string folder = folderOf(path);
    if (isFolder(folder)) return true;
    *error = "cannot write \"" + path + "\": folder \"" + folder + "\" does not exist";
    return false;
}

class SinglePngSink final : public FrameSink {
public:
    explicit SinglePngSink(std::string path) : path_(std::move(path)) {}
    bool begin(std::uint32_t, std::uint32_t, double, std::string* error) override {
        return checkParentFolder(path_, error);
    }
    bool write(const Image& frame, unsigned, std::string* error) override {
        return writePngFile(path_, frame, error);
    }
    bool finish(std::string*) override { return true; }
    std::string describe(unsigned) const override { return path_; }

private:
    std::string path_;
};

class NumberedPngSink final : public FrameSink {
public:
    NumberedPngSink(std::string path, bool folder) : path_(std::move(path)), folder_(folder) {}
    bool begin(std::uint32_t, std::uint32_t, double, std::string* error) override {
        if (folder_) return makeFolders(path_, error);
        return checkParentFolder(path_, error);
    }
    bool write(const Image& frame, unsigned number, std::string* error) override {
        return writePngFile(fileFor(number), frame, error);
    }
    bool finish(std::string*) override { return true; }
    std::string describe(unsigned frames) const override {
        if (frames <= 1) return fileFor(1);
        const std::string last = fileFor(frames);
        const std::size_t slash = last.rfind('/');
        return fileFor(1) + " ... " + (slash == std::string::npos ? last : last.substr(slash + 1));
    }

private:
    std::string fileFor(unsigned number) const {
        if (!folder_) return numberedPath(path_, number);
        std::string stem = path_;
        while (stem.size() > 1 && stem.back() == '/')
            stem.pop_back();
        return numberedPath(stem + "/frame_%04d.png", number);
    }

    std::string path_;
    bool folder_;
};

class EncodedSink final : public FrameSink {
public:
    explicit EncodedSink(std::string path) : path_(std::move(path)) {}
    bool begin(std::uint32_t width, std::uint32_t height, double fps, std::string* error) override {
        return checkParentFolder(path_, error) && encoder_.start(path_, width, height, fps, error);
    }
    bool write(const Image& frame, unsigned, std::string* error) override {
        return encoder_.write(frame, error);
    }
    bool finish(std::string* error) override { return encoder_.finish(error); }
    std::string describe(unsigned) const override { return path_; }

private:
    std::string path_;
    VideoEncoder encoder_;
};

} // namespace

bool classifyOutput(const std::string& path, OutputKind* kind, std::string* error) {
    const std::string extension = lowerExtension(path);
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

std::unique_ptr<FrameSink> makeSink(const std::string& path, OutputKind kind) {
    switch (kind) {
    case OutputKind::SinglePng: return std::make_unique<SinglePngSink>(path);
    case OutputKind::PngFolder: return std::make_unique<NumberedPngSink>(path, true);
    case OutputKind::PngPattern: return std::make_unique<NumberedPngSink>(path, false);
    case OutputKind::Encoded: return std::make_unique<EncodedSink>(path);
    }
    return nullptr;
}

} // namespace fx::render

// Joining: the chunks' PNG frames, in order and without each chunk's overlap frame, go through
// quarn-render's own outputs, so a folder, a pattern or a video is written as one render on one
// machine writes it, sound included.
#include "tools/farm/Join.h"

#include "tools/render/FfmpegVideo.h"
#include "tools/render/FrameSink.h"
#include "tools/render/FrameSource.h"
#include "tools/render/ImageFiles.h"
#include "tools/render/Options.h"
#include "tools/render/Paths.h"
#include "tools/render/PendingFile.h"
#include "tools/render/Subprocess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace fx::farm {

namespace {

// Turns the chunks' PNG frames into the outputs the user asked for. On each node encodeSegments
// codes a chunk's frames into one .mov segment per .mov output; later joinChunks checks that all
// chunks are done, measures the seams, has ffmpeg string those segments together and feeds the
// frames to sinks for the other outputs. Both parse the same render options, so an output's index
// means the same in both. Frame files count from 1 within a chunk, and file 1 of every chunk but
// the first is the overlap.
std::string frameFile(const Job& job, std::size_t chunk, unsigned number) {
    return render::numberedPath(chunkPattern(job.folder, chunk), number);
}

unsigned framesOf(const Job& job, std::size_t chunk) {
    // Counts the overlap frame: chunk 1 with range [3,6) writes frames 2 to 5, so 4 files.
    return job.chunks[chunk].end - firstWritten(job, chunk);
}

std::string chunkName(const Job& job, std::size_t chunk) {
    return "chunk " + std::to_string(chunk + 1) + " (frames " +
           std::to_string(job.chunks[chunk].first) + ".." + std::to_string(job.chunks[chunk].end) +
           ")";
}

// The input's rate and sound, as quarn-render finds them.
struct SourceFacts {
    double fps = 30.0;
    std::optional<std::string> sound;
};

bool sourceFacts(const render::RenderOptions& options, SourceFacts* facts, std::string* error) {
    if (options.input.empty()) {
        facts->fps = options.fps.value_or(30.0);
        return true;
    }
    const std::unique_ptr<render::FrameSource> source =
        render::openInput(options.input, render::TimeRange(), error);
    if (!source) return false;
    const double native = source->nativeFps().value_or(30.0);
    facts->fps = options.fps.value_or(native);
    // Sound is kept only when the render runs at the input's own rate, since at another it would
    // drift from the picture. The tolerance is relative: at 30 fps a difference up to 0.00003
    // still counts as equal.
    if (std::abs(native - facts->fps) <= 1e-6 * native) facts->sound = source->soundFile();
    return true;
}

// Named by the output's index, so two .mov outputs do not collide. It lies in the chunk's folder
// and is cleared with it when the chunk is rendered again.
std::string segmentFile(const Job& job, std::size_t chunk, std::size_t output) {
    return chunkFolder(job.folder, chunk) + "/segment-" + std::to_string(output) + ".mov";
}

// The video outputs' settings as quarn-render takes them from the options, with the input's
// sound over the whole render when it has some at the render's rate.
render::EncoderSettings encoderSettings(const Job& job, const render::RenderOptions& options,
                                        const SourceFacts& facts) {
    render::EncoderSettings settings;
    settings.crf = options.crf;
    settings.chroma = options.chroma;
    settings.codec = options.codec;
    if (facts.sound) {
        settings.soundFile = facts.sound;
        // Frames become seconds over the whole render, not one chunk: frames [60,150) at 30 fps
        // take the sound from 2.0 s for 3.0 s.
        settings.soundStart = job.first / facts.fps;
        settings.soundDuration = (job.end - job.first) / facts.fps;
    }
    return settings;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The chunks' segments one after another, packets copied, and the sound muxed once: written
// under a temporary name that `file` holds until it is committed.
bool concatenateSegments(const Job& job, std::size_t output, const std::string& path,
                         const render::EncoderSettings& settings, render::PendingFile* file,
                         std::string* error) {
    std::string ffmpeg;
    if (!render::findFfmpegTool("ffmpeg", "to write " + path, &ffmpeg, error)) return false;
    const std::string list = job.folder + "/segments-" + std::to_string(output) + ".txt";
    {
        std::ofstream out(list);
        for (std::size_t k = 0; k < job.chunks.size(); ++k) {
            std::string quoted;
            for (const char c : segmentFile(job, k, output))
                quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            // The list is in ffmpeg's own syntax, where a quote inside a quoted name is closed,
            // escaped and reopened, as in a shell.
            out << "file '" << quoted << "'\n";
        }
        if (!out.flush()) {
            *error = "cannot write \"" + list + "\"";
            return false;
        }
    }
    *file = render::PendingFile(path);
    render::removeLeftovers(path);
    // -safe 0 is needed because the list holds absolute paths, which ffmpeg's concat reader
    // refuses by default.
    std::vector<std::string> arguments = {ffmpeg,   "-nostdin", "-v", "error", "-y", "-f",
                                          "concat", "-safe",    "0",  "-i",    list};
    if (settings.soundFile) {
        // -ss and -t stand before the sound's -i, so they cut the sound and leave the segments
        // alone.
        arguments.insert(arguments.end(), {"-ss", seconds(settings.soundStart)});
        if (settings.soundDuration)
            arguments.insert(arguments.end(), {"-t", seconds(*settings.soundDuration)});
        // The question mark makes the audio stream optional, so a sound file without one does not
        // fail the join.
        arguments.insert(arguments.end(), {"-i", *settings.soundFile, "-map", "0:v:0", "-map",
                                           "1:a:0?", "-c:a", "aac"});
    }
    arguments.insert(arguments.end(), {"-c:v", "copy", "-fflags", "+bitexact", "-flags",
                                       "+bitexact", file->temporaryPath()});
    render::Subprocess command;
    if (!command.start(arguments, render::Subprocess::Pipe::FromChild, error)) return false;
    char buffer[256];
    // Reading to the end of ffmpeg's output waits for it to close the pipe; finish then tells
    // whether it succeeded.
    while (command.read(buffer, sizeof buffer) > 0) {
    }
    if (command.finish(error)) return true;
    *error = "cannot join the segments of \"" + path + "\": " + *error;
    return false;
}

} // namespace

// Asked at encoding and again at joining, so segments are made for exactly the outputs that will
// look for them. A change here makes the segments of chunks already done no longer match.
bool joinsSegments(const std::string& path) {
    return render::isEncodedOutputExtension(path) && render::lowerExtension(path) == "mov";
}

// Runs on the node after quarn-render has written the chunk's PNGs and before the done file. The
// coding is thus spread over the nodes, and the join only copies packets. With no .mov output it
// still parses the options and opens the input, but writes nothing.
bool encodeSegments(const Job& job, std::size_t chunk, std::string* error) {
    const render::ParseResult parsed = render::parseArguments(job.renderOptions);
    if (!parsed.error.empty()) {
        *error = parsed.error;
        return false;
    }
    const render::RenderOptions& options = parsed.options;
    SourceFacts facts;
    if (!sourceFacts(options, &facts, error)) return false;
    render::EncoderSettings settings = encoderSettings(job, options, facts);
    // Segments are silent: concatenateSegments adds the sound once over the whole length, so it
    // has no breaks at the seams.
    settings.soundFile.reset();
    for (std::size_t i = 0; i < options.outputs.size(); ++i) {
        if (!joinsSegments(options.outputs[i])) continue;
        render::Image frame;
        render::VideoEncoder encoder;
        // Skips the overlap, which the chunk before already holds. For range [3,6) files 2 to 4
        // are coded, which are frames 3, 4 and 5.
        const unsigned from = chunk == 0 ? 1 : 2;
        for (unsigned number = from; number <= framesOf(job, chunk); ++number) {
            if (!render::readImageFile(frameFile(job, chunk, number), &frame, error)) return false;
            // The encoder needs the picture's size, which is known only once the first frame is
            // read.
            if (number == from && !encoder.start(segmentFile(job, chunk, i), frame.width,
                                                 frame.height, facts.fps, settings, error))
                return false;
            if (!encoder.write(frame, error)) return false;
        }
        if (!encoder.finish(error) || !encoder.commit(error)) return false;
    }
    return true;
}

// Compares the same input frame as two chunks rendered it: the last file of chunk k - 1 and the
// first of chunk k. With [0,3) and [3,6) both are frame 2. Only seams that differ are added, so an
// empty list means that all match.
bool measureSeams(const Job& job, std::vector<Seam>* seams, std::string* error) {
    for (std::size_t k = 1; k < job.chunks.size(); ++k) {
        render::Image before;
        render::Image after;
        if (!render::readImageFile(frameFile(job, k - 1, framesOf(job, k - 1)), &before, error) ||
            !render::readImageFile(frameFile(job, k, 1), &after, error))
            return false;
        Seam seam;
        seam.frame = firstWritten(job, k);
        seam.chunk = static_cast<unsigned>(k);
        // Pictures of different sizes cannot be compared pixel by pixel, so the seam counts as
        // wholly different.
        if (before.width != after.width || before.height != after.height) {
            seam.pixels = std::size_t(after.width) * after.height;
            seam.difference = 255;
            seams->push_back(seam);
            continue;
        }
        // Pixels are four bytes each. A pixel counts once however many channels differ, and the
        // seam keeps its largest channel difference: 10 against 13 in one channel gives 3.
        for (std::size_t i = 0; i + 3 < before.pixels.size(); i += 4) {
            unsigned largest = 0;
            for (std::size_t c = 0; c < 4; ++c)
                largest = std::max<unsigned>(
                    largest, static_cast<unsigned>(
                                 std::abs(int(before.pixels[i + c]) - int(after.pixels[i + c]))));
            if (largest == 0) continue;
            ++seam.pixels;
            seam.difference = std::max(seam.difference, largest);
        }
        if (seam.pixels > 0) seams->push_back(seam);
    }
    return true;
}

int joinChunks(const Job& job, std::string* report) {
    auto fail = [&](const std::string& text) {
        *report += text + "\n";
        return kExitFailed;
    };
    // All missing chunks are gathered before failing, so one report names each of them with its
    // log.
    std::vector<std::size_t> missing;
    for (std::size_t k = 0; k < job.chunks.size(); ++k)
        if (!chunkDone(job, k)) missing.push_back(k);
    if (!missing.empty()) {
        for (const std::size_t k : missing)
            *report +=
                chunkName(job, k) + " did not finish: see \"" + chunkLog(job.folder, k) + "\"\n";
        return fail("no output is written; the finished chunks are kept: give --resume to "
                    "render only the missing ones");
    }

    std::string error;
    std::vector<Seam> seams;
    // Seams are measured before any output is started, so --strict can refuse without leaving a
    // trace of one.
    if (!measureSeams(job, &seams, &error)) return fail(error);
    // Seam k lies between chunks k - 1 and k counted from 0, which the user sees as k and k + 1.
    for (const Seam& seam : seams)
        *report += "seam at frame " + std::to_string(seam.frame) + " (chunks " +
                   std::to_string(seam.chunk) + " and " + std::to_string(seam.chunk + 1) +
                   "): " + std::to_string(seam.pixels) + " pixel" + (seam.pixels == 1 ? "" : "s") +
                   " differ, by up to " + std::to_string(seam.difference) +
                   "/255 (a longer --preroll brings the chunks together)\n";
    if (!seams.empty() && job.strict)
        return fail("--strict: " + std::to_string(seams.size()) + " seam" +
                    (seams.size() == 1 ? "" : "s") + " of " +
                    std::to_string(job.chunks.size() - 1) + " differ; no output is written");

    const render::ParseResult parsed = render::parseArguments(job.renderOptions);
    if (!parsed.error.empty()) return fail(parsed.error);
    const render::RenderOptions& options = parsed.options;
    SourceFacts facts;
    if (!sourceFacts(options, &facts, &error)) return fail(error);

    render::SinkSettings settings;
    settings.overwrite = options.overwrite;
    settings.encoder = encoderSettings(job, options, facts);
    std::vector<std::unique_ptr<render::FrameSink>> sinks;
    std::vector<render::PendingFile> joined;
    std::string joinedNames;
    for (std::size_t i = 0; i < options.outputs.size(); ++i) {
        const std::string& output = options.outputs[i];
        if (joinsSegments(output)) {
            joined.emplace_back();
            // The joined file stays under its temporary name, held in `joined`, until the commits
            // at the end.
            if (!concatenateSegments(job, i, output, settings.encoder, &joined.back(), &error))
                return fail(error);
            joinedNames += ", " + output + " (segments joined as they were coded)";
            continue;
        }
        render::OutputKind kind{};
        if (!render::classifyOutput(output, &kind, &error)) return fail(error);
        sinks.push_back(render::makeSink(output, kind, settings));
    }

    render::Image frame;
    // The first frame is read ahead only for its size, which begin needs; the loop below reads it
    // again to write it.
    if (!render::readImageFile(frameFile(job, 0, 1), &frame, &error)) return fail(error);
    for (auto& sink : sinks)
        if (!sink->begin(frame.width, frame.height, facts.fps, &error)) return fail(error);
    // With only segment outputs no frame is decoded here, so the count comes from the range;
    // otherwise it grows with each frame written and numbers the frames from 1 across all chunks.
    unsigned written = sinks.empty() ? job.end - job.first : 0;
    for (std::size_t k = 0; k < job.chunks.size() && !sinks.empty(); ++k) {
        const unsigned from = k == 0 ? 1 : 2;
        for (unsigned number = from; number <= framesOf(job, k); ++number) {
            if (!render::readImageFile(frameFile(job, k, number), &frame, &error))
                return fail(error);
            ++written;
            for (auto& sink : sinks)
                if (!sink->write(frame, written, &error)) return fail(error);
        }
    }
    // Every sink must finish before the first commit, so an output that fails to complete stops
    // the join while none has been committed. The joined segments are committed last.
    for (auto& sink : sinks)
        if (!sink->finish(&error)) return fail(error);
    for (auto& sink : sinks)
        if (!sink->commit(&error)) return fail(error);
    for (render::PendingFile& file : joined)
        if (!file.commit(&error)) return fail(error);
    std::string files;
    for (const auto& sink : sinks)
        files += (files.empty() ? "" : ", ") + sink->describe(written);
    // joinedNames starts with ", ", which is cut off when no sink's name stands before it.
    files += files.empty() && !joinedNames.empty() ? joinedNames.substr(2) : joinedNames;
    *report += std::to_string(written) + " frames from " + std::to_string(job.chunks.size()) +
               " chunks: " + files + "\n";
    return kExitDone;
}

} // namespace fx::farm

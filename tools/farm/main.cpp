// quarn-farm: renders one quarn-render job as chunks on a Slurm cluster (or as processes on this
// machine) and joins them into the outputs one render would write. See kUsage.
#include "tools/farm/Engines.h"
#include "tools/farm/Job.h"
#include "tools/farm/Join.h"
#include "tools/render/FrameSink.h"
#include "tools/render/FrameSource.h"
#include "tools/render/Options.h"
#include "tools/render/Paths.h"
#include "tools/render/PendingFile.h"
#include "tools/support/Arguments.h"
#include "tools/support/Messages.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using fx::support::fail;
using fx::support::message;

// Turns a command line into a job on disk and hands it to an engine. main() first branches off the
// two internal steps, --chunk and --join; otherwise parseFarmOptions() fills a FarmOptions and
// plan() does the rest. plan() settles the frames, the chunks and the outputs before it touches
// the working folder, then leaves a marker there and calls runJob(). The helpers pass a failure up
// as a text in `error`, which plan() turns into a message and an exit status. The working folder
// outlives a failed run, which is what --resume builds on.
constexpr const char* kUsage = R"(Usage: quarn-farm [options] -- QUARN-RENDER OPTIONS

Renders one quarn-render job in chunks, on a Slurm cluster or on this machine, and joins them
into the outputs the quarn-render options name, exactly as one render writes them. Each chunk
first renders a preroll of the frames before it, unwritten, so the effect's temporal stages
arrive at its first frame as they do in one render; each chunk after the first also renders the
frame before its range, and the join reports every such seam where two chunks differ.

Options:
  --engine slurm|local  submit one Slurm array job of the chunks and a join job after it
                        (default), or run the chunks as processes here, a few at a time
  --chunks K            chunks to split the frames into (default 4)
  --preroll N           frames each chunk renders unwritten before its first (default:
                        quarn-render's, 240)
  --work DIR            the working folder (default ./quarn-farm.work); with Slurm it must be
                        on storage every node sees at the same path, as must the programs and
                        the input: each chunk checks that it sees the planner's marker there
  --resume              continue the job in the working folder: only the chunks that did not
                        finish are rendered again
  --strict              a seam that differs fails the join, and no output is written
  --partition P         the Slurm partition to submit to (default: the cluster's default)
  -h, --help            print this help and exit

Outputs appear only when every chunk has succeeded; existing files are replaced only with -y,
as quarn-render does. The working folder is removed once the outputs are written.
Exit status: 0 done, 1 failed, 2 a bad command line.
)";

// `preroll` stays unset when the option is not given, so that an explicit 0 can be told from no
// choice at all. `renderOptions` holds the words after -- as they were typed, --range included.
struct FarmOptions {
    fx::farm::Engine engine = fx::farm::Engine::Slurm;
    unsigned chunks = 4;
    std::optional<unsigned> preroll;
    std::string work = "quarn-farm.work";
    std::string partition;
    bool resume = false;
    bool strict = false;
    std::vector<std::string> renderOptions;
};

int badCommandLine(const std::string& text) {
    message(text);
    return fx::farm::kExitBadCommandLine;
}

// Parses up to "--"; the rest are quarn-render's. Answers an exit status, or -1 to go on.
int parseFarmOptions(int argc, char** argv, FarmOptions* options) {
    fx::support::ArgumentCursor cursor(argc, argv);
    while (cursor.next()) {
        // The inner loop drains the cursor, so a word after -- is taken as it is: a -h there
        // reaches quarn-render's parser and does not print this help.
        if (cursor.current() == "--") {
            while (cursor.next())
                options->renderOptions.push_back(cursor.current());
            break;
        }
        if (cursor.is("-h") || cursor.is("--help")) {
            // Help ends the parse at once. A mistake before -h is still reported, one after it is
            // not looked at.
            std::fputs(kUsage, stdout);
            return fx::farm::kExitDone;
        } else if (cursor.is("--engine", 1)) {
            const std::string engine = cursor.value();
            if (engine == "slurm")
                options->engine = fx::farm::Engine::Slurm;
            else if (engine == "local")
                options->engine = fx::farm::Engine::Local;
            else
                return badCommandLine(cursor.takes("slurm or local, not \"" + engine + "\""));
        } else if (cursor.is("--chunks", 1)) {
            // Slurm's default limit on an array job's size.
            const auto n = cursor.wholeNumber(1, 1000);
            if (!n) return badCommandLine(cursor.takes("a whole number from 1 to 1000"));
            // The range check above keeps the value between 1 and 1000, so the cast to unsigned
            // loses nothing.
            options->chunks = static_cast<unsigned>(*n);
        } else if (cursor.is("--preroll", 1)) {
            const auto n = cursor.wholeNumber(0, 1000000);
            if (!n) return badCommandLine(cursor.takes("a whole number from 0 to 1000000"));
            options->preroll = static_cast<unsigned>(*n);
        } else if (cursor.is("--work", 1)) {
            options->work = cursor.value();
            if (options->work.empty()) return badCommandLine(cursor.takes("a folder"));
        } else if (cursor.is("--partition", 1)) {
            options->partition = cursor.value();
        } else if (cursor.is("--resume")) {
            options->resume = true;
        } else if (cursor.is("--strict")) {
            options->strict = true;
        } else {
            return badCommandLine(cursor.unknown("quarn-render's options go after --; see --help"));
        }
    }
    // Catches both a missing -- and a -- with nothing behind it.
    if (options->renderOptions.empty())
        return badCommandLine("give quarn-render's options after --, such as -- -i clip.mov -o "
                              "out.mov (see --help)");
    // The exit statuses are 0, 1 and 2, so a negative answer cannot be mistaken for one; main()
    // tests for >= 0.
    return -1;
}

// The render options the chunks share: the user's less --range, which the farm splits.
bool sharedRenderOptions(const std::vector<std::string>& given, std::vector<std::string>* shared,
                         std::string* error) {
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string& option = given[i];
        if (option.find('\n') != std::string::npos) {
            *error = "a quarn-render option holds a line break: \"" + option + "\"";
            return false;
        }
        // The two-word form: ++i steps over the value and the loop's own increment moves on. From
        // -i a.mov --range 10..20 -y the shared list becomes -i a.mov -y. A --range that is the
        // last word has no value to skip and is copied like other options.
        if (option == "--range" && i + 1 < given.size()) {
            ++i;
            continue;
        }
        // The one-word form, as in --range=10..20. Searching backwards from position 0 can match
        // only at the start, so this is a prefix test.
        if (option.rfind("--range=", 0) == 0) continue;
        shared->push_back(option);
    }
    return true;
}

// What the farm cannot split, refused before anything runs.
std::string refusedRenderOption(const fx::render::RenderOptions& options) {
    // An empty answer means the job can be split. This test comes before the one for outputs
    // because a bare --help names no output and would otherwise get the wrong message.
    if (options.help || options.list) return "--help and --list belong to quarn-render itself";
    if (options.outputs.empty()) return "nothing to write: give quarn-render an output with -o";
    if (options.preroll) return "give --preroll to quarn-farm, before --";
    if (!options.savePreset.empty())
        return "--save-preset is written by quarn-render on its own: run it once without the farm";
    if (options.loop) return "--loop renders the whole input unseen first: it cannot be chunked";
    if (options.warmup > 0)
        return "--warmup repeats the first frame and cannot be chunked: a chunk's preroll "
               "plays the frames before it";
    if (options.start || options.duration)
        return "--start and --duration: give the frames to render as --range A..B";
    return {};
}

// The frames of the whole render, as quarn-render counts them.
bool countFrames(const fx::render::RenderOptions& options, unsigned* total, std::string* error) {
    // An explicit --frames wins over what the input says, and the input is not opened here at all.
    if (options.frames) {
        *total = *options.frames;
        return true;
    }
    if (options.input.empty()) {
        *total = fx::render::kSceneFrames;
        return true;
    }
    // Opened with a default TimeRange rather than the user's --range, because plan() checks that
    // range against the count found here.
    const std::unique_ptr<fx::render::FrameSource> source =
        fx::render::openInput(options.input, fx::render::TimeRange(), error);
    if (!source) return false;
    // A still has no length of its own, so the end of the range serves as the total: --range
    // 10..20 gives 20 and passes the bounds check in plan(). Without a range it is one frame.
    if (source->kind() == fx::render::SourceKind::Still) {
        *total = options.range ? options.range->second : 1;
        return true;
    }
    // Without a count there is no last frame to split towards, so the user has to supply it.
    if (!source->frameCount()) {
        *error = "\"" + options.input + "\" does not say how many frames it has: give --frames";
        return false;
    }
    *total = *source->frameCount();
    return true;
}

// Refuses, before anything renders, outputs that quarn-render would refuse at the end: one
// that exists without -y, a folder without its own, an output that is the input.
bool checkOutputs(const fx::render::RenderOptions& options, int* status, std::string* error) {
    *status = fx::farm::kExitFailed;
    const bool overwrite = options.overwrite;
    std::vector<std::string> inputFiles;
    if (!options.input.empty()) {
        // Opened only to learn which files the input consists of, so that each output can be
        // compared with them below. The source is closed again when this statement ends.
        if (auto source = fx::render::openInput(options.input, fx::render::TimeRange(), error))
            inputFiles = source->files();
        else
            return false;
    }
    for (const std::string& output : options.outputs) {
        fx::render::OutputKind kind{};
        // Only these two failures change the status to a bad command line; the others keep the
        // plain failure set at the top.
        if (!fx::render::classifyOutput(output, &kind, error) ||
            !fx::render::checkOutputSparesInput(output, kind, options.input, inputFiles, error)) {
            *status = fx::farm::kExitBadCommandLine;
            return false;
        }
        // Covers the kinds that write one file. Folders and numbered patterns are judged by their
        // own sink in the next step.
        if ((kind == fx::render::OutputKind::Encoded ||
             kind == fx::render::OutputKind::SinglePng) &&
            !overwrite && fx::render::isFile(output)) {
            *error = "\"" + output + "\" exists; give -y (--overwrite) to replace it";
            return false;
        }
        if (kind == fx::render::OutputKind::PngFolder ||
            kind == fx::render::OutputKind::PngPattern) {
            fx::render::SinkSettings settings;
            settings.overwrite = overwrite;
            // Must be asked before the sink begins, since begin() may create the folder. For a
            // folder output "frames" the added "/x" makes folderOf() answer "frames" itself rather
            // than its parent; a pattern already ends in a file name.
            const bool existed = fx::render::isFolder(fx::render::folderOf(
                kind == fx::render::OutputKind::PngFolder ? output + "/x" : output));
            auto sink = fx::render::makeSink(output, kind, settings);
            // begin() is run for its verdict alone: no frame is given to the sink.
            const bool fine = sink->begin(1, 1, 30.0, error);
            // The sink goes first, so that it no longer holds anything in the folder when that is
            // removed.
            sink.reset();
            // Only a folder that was not there before is taken away, and this happens before
            // `fine` is tested, so a refused output leaves no new folder behind either.
            if (!existed)
                fx::render::removeTree(fx::render::folderOf(
                    kind == fx::render::OutputKind::PngFolder ? output + "/x" : output));
            if (!fine) return false;
        }
    }
    return true;
}

// Works on the text of the path: "." and ".." are folded without following links, so the path need
// not exist yet, as a new working folder does not.
std::string absolutePath(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

// Two 32-bit draws of eight hex digits each make 16 characters, which fit the buffer with their
// terminator.
std::string randomToken() {
    std::random_device device;
    char text[32];
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

// Makes or reopens the working folder; false with `error` set when it cannot serve this job.
bool prepareWorkFolder(const FarmOptions& options, fx::farm::Job* job, std::string* error) {
    const std::string folder = job->folder;
    const std::string parent = fx::render::folderOf(folder);
    // Only the last level may be new: for --work a/b/c, a/b has to exist.
    if (!fx::render::isFolder(parent)) {
        *error = "the working folder's parent \"" + parent + "\" does not exist";
        return false;
    }
    // plan() removes the folder after a success, so a job file found here belongs to a run that
    // did not get that far.
    const bool existing = fx::render::isFile(fx::farm::jobFile(folder));
    if (existing && !options.resume) {
        *error = "\"" + folder +
                 "\" holds an unfinished job: give --resume to finish it, or "
                 "remove the folder to start again";
        return false;
    }
    if (options.resume) {
        fx::farm::Job earlier;
        if (!fx::farm::readJob(folder, &earlier, error)) {
            *error += ": nothing to resume";
            return false;
        }
        // Finished chunks are kept on a resume, so whatever decides their frames and their borders
        // must be the same. `strict` is left out on purpose: it concerns the join and not the
        // rendering.
        if (earlier.renderOptions != job->renderOptions || earlier.first != job->first ||
            earlier.end != job->end || earlier.preroll != job->preroll ||
            earlier.chunks.size() != job->chunks.size()) {
            *error = "\"" + folder +
                     "\" holds another job (other options, frames or chunks): "
                     "give the same command with --resume, or another --work";
            return false;
        }
        // The new command decides on strictness, so a job whose join failed over a seam can be
        // resumed without --strict. The rest comes from the stored job, and the result is written
        // back to keep the file in step.
        earlier.strict = job->strict;
        *job = earlier;
        return fx::farm::writeJob(*job, error);
    }
    if (!fx::render::makeFolders(folder, error)) return false;
    std::error_code unreadable;
    // The folder must start empty because plan() deletes the whole tree after a success, and files
    // already in it would go too. One that cannot be listed is refused as well.
    if (!std::filesystem::is_empty(folder, unreadable) || unreadable) {
        *error = "the working folder \"" + folder + "\" is not empty: give an empty or new one";
        return false;
    }
    return fx::farm::writeJob(*job, error);
}

int plan(const FarmOptions& options, const char* self) {
    fx::farm::Job job;
    std::string error;
    if (!sharedRenderOptions(options.renderOptions, &job.renderOptions, &error))
        return badCommandLine(error);
    // Parses the user's full list, not the shared one, because --range is needed below to set the
    // job's bounds.
    const fx::render::ParseResult parsed = fx::render::parseArguments(options.renderOptions);
    if (!parsed.error.empty()) return badCommandLine("quarn-render options: " + parsed.error);
    const fx::render::RenderOptions& render = parsed.options;
    if (const std::string refused = refusedRenderOption(render); !refused.empty())
        return badCommandLine(refused);
    unsigned total = 0;
    if (!countFrames(render, &total, &error)) return fail(error);
    // The range is half open: 0..100 means frames 0 to 99, which makes `end` minus `first` the
    // number of frames.
    job.first = render.range ? render.range->first : 0;
    job.end = render.range ? render.range->second : total;
    // An end equal to the total is allowed: with 100 frames, 90..100 passes and 90..101 is
    // refused.
    if (job.end > total)
        return badCommandLine("--range " + std::to_string(job.first) + ".." +
                              std::to_string(job.end) + " is outside the input's " +
                              std::to_string(total) + " frames (0.." + std::to_string(total) + ")");
    const unsigned frames = job.end - job.first;
    // Each chunk needs at least one frame of its own. With --range 10..13 there are three frames,
    // so even the default of four chunks is refused.
    if (options.chunks > frames)
        return badCommandLine("--chunks " + std::to_string(options.chunks) + " is more than the " +
                              std::to_string(frames) + " frame" + (frames == 1 ? "" : "s") +
                              " to render: give at most " + std::to_string(frames));
    job.preroll = options.preroll;
    job.strict = options.strict;
    job.chunks = fx::farm::splitFrames(job.first, job.end, options.chunks);
    // Made absolute because the chunks and the join run as processes of their own, with Slurm on
    // other nodes.
    job.folder = absolutePath(options.work);
    job.directory = absolutePath(".");
    if (int status = 0; !checkOutputs(render, &status, &error)) {
        message(error);
        return status;
    }
    // Comes after checkOutputs(), so a refused output leaves no working folder behind.
    if (!prepareWorkFolder(options, &job, &error)) return fail(error);

    // Every node must see this folder: the chunks look for a marker only this run knows.
    const std::string token = randomToken();
    {
        std::ofstream marker(fx::farm::visibilityMarker(job.folder));
        marker << token << "\n";
        // The text must have left the stream's buffer before a chunk looks for it. A marker that
        // could not be opened is caught here too, as the stream is then already in a failed state.
        if (!marker.flush()) return fail("cannot write into \"" + job.folder + "\"");
    }
    fx::farm::EngineSettings engine;
    engine.engine = options.engine;
    engine.self = fx::farm::programPath(self);
    engine.token = token;
    engine.partition = options.partition;
    // Indices count from 0. On a resume this list can be empty, and runJob() is still called,
    // since the join may be what is left to do.
    std::vector<std::size_t> todo;
    for (std::size_t k = 0; k < job.chunks.size(); ++k)
        if (!fx::farm::chunkDone(job, k)) todo.push_back(k);
    if (options.resume)
        message("resuming: " + std::to_string(todo.size()) + " of " +
                std::to_string(job.chunks.size()) + " chunks to render");
    std::string report;
    const int status = fx::farm::runJob(job, engine, todo, &report);
    std::fputs(report.c_str(), status == fx::farm::kExitDone ? stdout : stderr);
    // Deleting is tied to success alone: after a failure the folder holds the finished chunks that
    // a resume will not render again.
    if (status == fx::farm::kExitDone)
        fx::render::removeTree(job.folder);
    else
        message("the job stays in \"" + job.folder +
                "\": once the cause is mended, give the same command with --resume");
    return status;
}

} // namespace

int main(int argc, char** argv) {
    fx::support::setToolName("quarn-farm");
    // With SIGPIPE ignored, writing to a pipe whose reader has gone returns an error to the code
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The two steps the engines start on the nodes: one chunk, and the join.
    if (argc == 5 && std::string(argv[1]) == "--chunk")
        return fx::farm::renderChunk(argv[2], std::strtoul(argv[3], nullptr, 10), argv[4]);
    if (argc == 3 && std::string(argv[1]) == "--join") return fx::farm::joinStep(argv[2]);
    FarmOptions options;
    // Help and a bad command line both end here with their status; only -1 goes on to plan().
    if (const int status = parseFarmOptions(argc, argv, &options); status >= 0) return status;
    // argv[0] goes along so that the engine settings can name this same program for the steps it
    // starts.
    return plan(options, argv[0]);
}

// The job file: one "key value" line per setting, then the render options, one per line.
#include "tools/farm/Job.h"

#include "tools/render/Paths.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fx::farm {

// Cuts a frame range into chunks, names their files in the working folder, and carries the job
// between processes as text that writeJob puts down and readJob takes back. chunkArguments turns
// the job into one chunk's quarn-render command line. Each boundary here is computed from the
// whole range, so one run ends where the next begins: ten frames in three give [0,3), [3,6) and
// [6,10). The product is taken in 64 bits because frames times count can exceed 32.
std::vector<Chunk> splitFrames(unsigned first, unsigned end, unsigned count) {
    std::vector<Chunk> chunks;
    const unsigned long long frames = end - first;
    for (unsigned k = 0; k < count; ++k)
        chunks.push_back({first + static_cast<unsigned>(frames * k / count),
                          first + static_cast<unsigned>(frames * (k + 1) / count)});
    return chunks;
}

std::string jobFile(const std::string& folder) { return folder + "/job"; }
// Pads to at least three digits, so chunk 7 is /chunk-007 and chunk 1000 is /chunk-1000. The Slurm
// log name in Engines.cpp uses the same padding and must change with it.
std::string chunkFolder(const std::string& folder, std::size_t chunk) {
    char name[32];
    std::snprintf(name, sizeof name, "/chunk-%03zu", chunk);
    return folder + name;
}
std::string chunkPattern(const std::string& folder, std::size_t chunk) {
    return chunkFolder(folder, chunk) + "/frame_%06d.png";
}
std::string chunkDoneFile(const std::string& folder, std::size_t chunk) {
    return chunkFolder(folder, chunk) + ".done";
}
std::string chunkLog(const std::string& folder, std::size_t chunk) {
    return chunkFolder(folder, chunk) + ".log";
}
std::string joinResultFile(const std::string& folder) { return folder + "/join.result"; }
std::string visibilityMarker(const std::string& folder) { return folder + "/visible"; }

bool writeJob(const Job& job, std::string* error) {
    std::ofstream out(jobFile(job.folder));
    out << "directory " << job.directory << "\n";
    out << "range " << job.first << " " << job.end << "\n";
    if (job.preroll) out << "preroll " << *job.preroll << "\n";
    out << "strict " << (job.strict ? 1 : 0) << "\n";
    out << "chunks " << job.chunks.size() << "\n";
    for (const Chunk& chunk : job.chunks)
        out << "chunk " << chunk.first << " " << chunk.end << "\n";
    // This section must come last: readJob takes every line after it as an option, word for word.
    // The folder is not stored, as the reader already knows it.
    out << "options\n";
    for (const std::string& option : job.renderOptions)
        out << option << "\n";
    if (out.flush()) return true;
    *error = "cannot write the job into \"" + job.folder + "\"";
    return false;
}

bool readJob(const std::string& folder, Job* job, std::string* error) {
    std::ifstream in(jobFile(folder));
    if (!in) {
        *error = "\"" + folder + "\" holds no job (no file \"" + jobFile(folder) + "\")";
        return false;
    }
    *job = Job();
    job->folder = folder;
    std::string line;
    bool options = false;
    while (std::getline(in, line)) {
        if (options) {
            job->renderOptions.push_back(line);
            continue;
        }
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // Takes all after the first space, so a path with spaces stays whole where >> would stop
        // at the next one.
        if (key == "directory") job->directory = line.substr(line.find(' ') + 1);
        if (key == "range") fields >> job->first >> job->end;
        // The optional must hold a value before the stream can read into it.
        if (key == "preroll") job->preroll.emplace(), fields >> *job->preroll;
        if (key == "strict") {
            int strict = 0;
            fields >> strict;
            job->strict = strict != 0;
        }
        if (key == "chunk") {
            Chunk chunk;
            fields >> chunk.first >> chunk.end;
            job->chunks.push_back(chunk);
        }
        if (key == "options") options = true;
    }
    // The options line follows all settings, so its absence shows a file cut short. An empty list
    // of options is accepted.
    if (!options || job->chunks.empty()) {
        *error = "the job file \"" + jobFile(folder) + "\" is incomplete";
        return false;
    }
    return true;
}

unsigned firstWritten(const Job& job, std::size_t chunk) {
    // With chunks [0,3) and [3,6), chunk 1 starts at frame 2, which is also the last frame of
    // chunk 0.
    const unsigned first = job.chunks[chunk].first;
    return chunk == 0 ? first : first - 1;
}

std::vector<std::string> chunkArguments(const Job& job, std::size_t chunk) {
    // The user's options less the outputs, how they are encoded and -y: the chunk's frames go
    // into its folder as PNGs, and the join encodes.
    std::vector<std::string> arguments;
    const std::vector<std::string>& given = job.renderOptions;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string& option = given[i];
        bool dropped = false;
        for (const char* name : {"-o", "--output", "--codec", "--crf", "--chroma"}) {
            // Handles both spellings: "-o out.mov" also skips the value through ++i, while
            // "--output=out.mov" is a single entry. `option` was bound before the step, so it
            // still names the option.
            if (option == name) ++i, dropped = true;
            if (option.rfind(std::string(name) + "=", 0) == 0) dropped = true;
        }
        if (dropped) continue;
        if (option == "-y" || option == "--overwrite" || option == "-q" || option == "--quiet" ||
            option == "-v" || option == "--verbose")
            continue;
        arguments.push_back(option);
    }
    arguments.insert(arguments.end(), {"--range", std::to_string(firstWritten(job, chunk)) + ".." +
                                                      std::to_string(job.chunks[chunk].end)});
    if (job.preroll) arguments.insert(arguments.end(), {"--preroll", std::to_string(*job.preroll)});
    arguments.insert(arguments.end(), {"-q", "-y", "-o", chunkPattern(job.folder, chunk)});
    return arguments;
}

bool chunkDone(const Job& job, std::size_t chunk) {
    // renderChunk writes this file after the frames and segments, so a chunk folder without it may
    // be half full.
    return render::isFile(chunkDoneFile(job.folder, chunk));
}

} // namespace fx::farm

// A chunked render's job: the quarn-render options it runs, the chunks it is split into and the
// working folder they meet in. Every node reads the same folder, so the job is written there
// once by the planner and read back by each chunk and by the join.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fx::farm {

/// Exit statuses, as quarn-render's.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadCommandLine = 2;

/// Input frames [first, end) of one chunk, written by one quarn-render.
struct Chunk {
    unsigned first = 0;
    unsigned end = 0;
};

struct Job {
    std::string folder;    ///< the working folder, absolute
    std::string directory; ///< where the options' relative paths start: the planner's folder
    std::vector<std::string> renderOptions; ///< as the user gave them, outputs included
    unsigned first = 0;                     ///< input frames [first, end) of the whole render
    unsigned end = 0;
    std::optional<unsigned> preroll; ///< nothing: quarn-render's default
    bool strict = false;             ///< a differing seam fails the join
    std::vector<Chunk> chunks;
};

/// Splits [first, end) into `count` runs of nearly equal length, in order.
std::vector<Chunk> splitFrames(unsigned first, unsigned end, unsigned count);

/// The job's file in its folder, and reading it back; false with `error` set on failure.
[[nodiscard]] bool writeJob(const Job& job, std::string* error);
[[nodiscard]] bool readJob(const std::string& folder, Job* job, std::string* error);

/// Paths in the working folder.
std::string jobFile(const std::string& folder);
std::string chunkFolder(const std::string& folder, std::size_t chunk);
std::string chunkPattern(const std::string& folder, std::size_t chunk);
std::string chunkDoneFile(const std::string& folder, std::size_t chunk);
std::string chunkLog(const std::string& folder, std::size_t chunk);
std::string joinResultFile(const std::string& folder);
/// The file the planner leaves for every node to find: its name holds a token only this job
/// knows, so a node that sees the file sees this folder and not one of its own.
std::string visibilityMarker(const std::string& folder);

/// The first frame a chunk writes: the frame before its range for every chunk but the first,
/// which overlaps the chunk before and measures the seam between them.
unsigned firstWritten(const Job& job, std::size_t chunk);

/// The quarn-render command line of `chunk` after the program's path.
std::vector<std::string> chunkArguments(const Job& job, std::size_t chunk);

/// Whether the chunk finished: its done file is there.
bool chunkDone(const Job& job, std::size_t chunk);

} // namespace fx::farm

// Where chunks run: as one Slurm array job with a join job after it, or as processes on this
// machine; and the two steps each node runs, a chunk and the join.
#pragma once

#include "tools/farm/Job.h"

#include <string>
#include <vector>

namespace fx::farm {

enum class Engine { Slurm, Local };

struct EngineSettings {
    Engine engine = Engine::Slurm;
    std::string self;      ///< this program's absolute path, which the nodes run
    std::string token;     ///< what the visibility marker holds
    std::string partition; ///< Slurm partition; empty for the cluster's default
};

/// This program's absolute path.
std::string programPath(const char* argv0);

/// Renders the chunks `todo` and joins every chunk into the outputs; `report` gets what the
/// join says. Answers the exit status.
int runJob(const Job& job, const EngineSettings& settings, const std::vector<std::size_t>& todo,
           std::string* report);

/// One chunk on a node: checks that the node sees the working folder, renders the chunk with
/// quarn-render beside this program and marks it done. Answers the exit status.
int renderChunk(const std::string& folder, unsigned long chunk, const std::string& token);

/// The join on a node: writes its result into the working folder for the planner to read.
int joinStep(const std::string& folder);

} // namespace fx::farm

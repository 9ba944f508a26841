// The engines and the steps they start. Chunks and the join are this program again, with
// --chunk or --join, so nothing about the job passes through a shell.
#include "tools/farm/Engines.h"

#include "tools/farm/Join.h"
#include "tools/render/Paths.h"
#include "tools/render/PendingFile.h"
#include "tools/render/Subprocess.h"
#include "tools/support/Messages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Starts the chunk renders and the join, as child processes here or as Slurm jobs, and waits for
// them. runJob picks the engine: runLocal spawns this program with --chunk and calls joinChunks
// itself, while the Slurm path submits scripts that reach renderChunk and joinStep on the nodes.
// Planner and nodes meet only in the working folder: a done file, not an exit status, marks a
// chunk finished, and the Slurm join hands back its status and report in its result file.
extern char** environ;

namespace fx::farm {

namespace {

// The handler only sets this flag, since starting scancel is not allowed inside a signal handler;
// the polling loop in runSlurm reads it and cancels.
volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "this node";
    return name;
}

// Starts `arguments` with its standard output and error into `log` (appended) or inherited
// when empty; -1 on failure, with `error` set.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& log, std::string* error) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns the error number
    // itself, hence strerror(failed) and not errno.
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed == 0) return pid;
    *error = "cannot start \"" + arguments[0] + "\": " + std::strerror(failed);
    return -1;
}

// Turns a child's end into a shell-style status: its own exit code, or 128 plus the signal, so a
// child killed by signal 9 gives 137. An interrupted wait is tried again.
int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return kExitFailed;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Runs a Slurm command; its standard output in `output`, or false with its complaint.
bool runSlurm(const std::vector<std::string>& arguments, std::string* output, std::string* error) {
    render::Subprocess command;
    if (!command.start(arguments, render::Subprocess::Pipe::FromChild, error)) return false;
    char buffer[1024];
    long long got = 0;
    while ((got = command.read(buffer, sizeof buffer)) > 0)
        output->append(buffer, static_cast<std::size_t>(got));
    return command.finish(error);
}

// Makes one shell word of the text: a single quote inside closes the quoting, adds an escaped
// quote and reopens, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool writeScript(const std::string& path, const std::string& command, std::string* error) {
    std::ofstream out(path);
    out << "#!/bin/sh\n" << command << "\n";
    if (out.flush()) return true;
    *error = "cannot write \"" + path + "\"";
    return false;
}

// Fills free places before it waits, then joins in this process. The children's exit statuses are
// not looked at: a chunk that failed has no done file, and joinChunks names it.
// hardware_concurrency may answer 0, which the outer max turns into 1.
int runLocal(const Job& job, const EngineSettings& settings, const std::vector<std::size_t>& todo,
             std::string* report) {
    // A few at a time: each render already keeps every core busy.
    const std::size_t parallel =
        std::max<std::size_t>(1, std::min<std::size_t>(2, std::thread::hardware_concurrency()));
    std::vector<pid_t> running;
    std::string error;
    for (std::size_t i = 0; i < todo.size() || !running.empty();) {
        if (i < todo.size() && running.size() < parallel) {
            const std::size_t k = todo[i++];
            const pid_t pid =
                spawn({settings.self, "--chunk", job.folder, std::to_string(k), settings.token},
                      chunkLog(job.folder, k), &error);
            if (pid < 0) {
                *report += error + "\n";
                // No further chunk is tried after a failed start; those already running are waited
                // for below.
                break;
            }
            running.push_back(pid);
            continue;
        }
        int status = 0;
        // Takes whichever child ends first, so this process must have no other children meanwhile.
        // An interrupted wait gives -1, which matches no pid, and the loop goes on.
        const pid_t done = waitpid(-1, &status, 0);
        if (done < 0 && errno != EINTR) break;
        running.erase(std::remove(running.begin(), running.end(), done), running.end());
    }
    for (const pid_t pid : running)
        waitFor(pid);
    return joinChunks(job, report);
}

// Whether any of the jobs is still known to Slurm; false with `error` set when squeue fails.
bool jobsQueued(const std::string& squeue, const std::string& ids, bool* queued,
                std::string* error) {
    std::string output;
    if (!runSlurm({squeue, "-h", "-j", ids, "-o", "%i"}, &output, error)) return false;
    *queued = output.find_first_not_of(" \n") != std::string::npos;
    return true;
}

int runSlurm(const Job& job, const EngineSettings& settings, const std::vector<std::size_t>& todo,
             std::string* report) {
    auto fail = [&](const std::string& text) {
        *report += text + "\n";
        return kExitFailed;
    };
    const std::string sbatch = render::findProgram("sbatch");
    const std::string squeue = render::findProgram("squeue");
    const std::string scancel = render::findProgram("scancel");
    if (sbatch.empty() || squeue.empty())
        return fail("Slurm is not installed here (sbatch and squeue are not on PATH): run "
                    "quarn-farm on a cluster's login node, start a one-node cluster with "
                    "scripts/slurm-local.sh start, or give --engine local");
    std::string error;
    const std::string chunkScript = job.folder + "/chunk.sh";
    const std::string joinScript = job.folder + "/join.sh";
    // exec puts this program in the shell's place, so its exit status is the job's. The task id
    // stays in double quotes for the node's shell to fill in; it is the chunk's index, counted
    // from 0.
    if (!writeScript(chunkScript,
                     "exec " + quoted(settings.self) + " --chunk " + quoted(job.folder) +
                         " \"$SLURM_ARRAY_TASK_ID\" " + quoted(settings.token),
                     &error) ||
        !writeScript(joinScript, "exec " + quoted(settings.self) + " --join " + quoted(job.folder),
                     &error))
        return fail(error);
    // If the join died before writing, a result left by an earlier attempt would be read below as
    // this one's.
    render::removeTree(joinResultFile(job.folder));

    std::vector<std::string> common = {sbatch, "--parsable", "--ntasks=1", "--chdir=" + job.folder};
    if (!settings.partition.empty()) common.push_back("--partition=" + settings.partition);
    std::string ids;
    std::string chunkJob;
    if (!todo.empty()) {
        std::string list;
        for (const std::size_t k : todo)
            list += (list.empty() ? "" : ",") + std::to_string(k);
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(),
                         {"--job-name=quarn-farm-chunks", "--array=" + list,
                          "--output=" + job.folder + "/chunk-%3a.log", chunkScript});
        if (!runSlurm(arguments, &chunkJob, &error))
            return fail("Slurm did not take the chunks: " + error +
                        " (is slurmctld running? scripts/slurm-local.sh start starts a "
                        "one-node cluster)");
        // --parsable may print the cluster after the id: "4711;alpha" is cut to "4711".
        chunkJob = chunkJob.substr(0, chunkJob.find_first_of(";\n"));
        ids = chunkJob;
    }
    std::vector<std::string> arguments = common;
    arguments.insert(arguments.end(),
                     {"--job-name=quarn-farm-join", "--output=" + job.folder + "/join.log"});
    // afterany starts the join however the chunks ended, so joinChunks can name the failed ones;
    // afterok would hold it back. With nothing to render there is no job to depend on.
    if (!chunkJob.empty()) arguments.push_back("--dependency=afterany:" + chunkJob);
    arguments.push_back(joinScript);
    std::string joinJob;
    if (!runSlurm(arguments, &joinJob, &error)) {
        if (!chunkJob.empty()) {
            std::string ignored;
            // Without a join the chunks would run for nothing, so they are withdrawn.
            runSlurm({scancel, chunkJob}, &ignored, &ignored);
        }
        return fail("Slurm did not take the join: " + error);
    }
    joinJob = joinJob.substr(0, joinJob.find_first_of(";\n"));
    ids += (ids.empty() ? "" : ",") + joinJob;
    support::message("submitted to Slurm: " +
                     (chunkJob.empty() ? std::string() : "chunks as job " + chunkJob + ", ") +
                     "join as job " + joinJob + "; waiting");

    // sbatch --wait polls the controller slowly: ask squeue every second instead.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    int silent = 0;
    for (bool queued = true; queued;) {
        if (interrupted != 0) {
            std::string ignored;
            runSlurm({scancel, ids}, &ignored, &ignored);
            return fail("interrupted: Slurm jobs " + ids +
                        " are cancelled; the finished chunks are kept for --resume");
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Only failures in a row count: one answer sets `silent` back to 0, and giving up takes 30
        // failed queries, each after a second's sleep.
        if (jobsQueued(squeue, ids, &queued, &error)) {
            silent = 0;
        } else if (++silent >= 30) {
            return fail("Slurm does not answer (" + error + "): jobs " + ids +
                        " may still run; once they have ended, give --resume to join them");
        } else {
            queued = true;
        }
    }
    std::ifstream result(joinResultFile(job.folder));
    int status = kExitFailed;
    if (!(result >> status))
        return fail("the join (Slurm job " + joinJob +
                    ") ended without a result, as when its "
                    "node goes down: see \"" +
                    job.folder +
                    "/join.log\"; give --resume to try "
                    "again");
    std::string line;
    // Takes the rest of the status line, or the report would open with an empty line.
    std::getline(result, line);
    while (std::getline(result, line))
        *report += line + "\n";
    return status;
}

// The options' relative paths start where the planner ran.
bool enterDirectory(const Job& job, std::string* error) {
    // Relative paths start at job.directory from here on. The working folder is still used
    // afterwards, so it must be absolute.
    if (chdir(job.directory.c_str()) == 0) return true;
    *error = hostName() + " cannot enter \"" + job.directory +
             "\", where quarn-farm ran: " + std::strerror(errno) +
             " (it must be on storage every node sees)";
    return false;
}

} // namespace

std::string programPath(const char* argv0) {
    char buffer[4096];
    // The link names the running executable however it was called. readlink adds no ending zero,
    // so the string is built from the length.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
    return argv0;
}

int runJob(const Job& job, const EngineSettings& settings, const std::vector<std::size_t>& todo,
           std::string* report) {
    return settings.engine == Engine::Local ? runLocal(job, settings, todo, report)
                                            : runSlurm(job, settings, todo, report);
}

// The done file is written last, after the frames and the segments, because chunkDone takes it as
// proof of both. A failure on the way returns without it, and the join reports the chunk as
// missing.
int renderChunk(const std::string& folder, unsigned long chunk, const std::string& token) {
    std::ifstream marker(visibilityMarker(folder));
    std::string seen;
    // A missing marker and a different token end the same way: a node with its own folder at this
    // path would render where the planner never looks.
    if (!(marker >> seen) || seen != token)
        return support::fail(hostName() + " does not see the working folder \"" + folder +
                             "\" that the planner wrote: it must be on storage every node sees, "
                             "at the same path (give --work a folder on shared storage)");
    Job job;
    std::string error;
    if (!readJob(folder, &job, &error)) return support::fail(error);
    if (chunk >= job.chunks.size())
        return support::fail("the job has no chunk " + std::to_string(chunk));
    if (!enterDirectory(job, &error)) return support::fail(error);
    // What a killed run of this chunk left is rendered again from nothing.
    render::removeTree(chunkDoneFile(folder, chunk));
    // The done file went first, so a run killed between the two removals does not look finished
    // with its frames gone.
    render::removeTree(chunkFolder(folder, chunk));
    std::string render = programPath("quarn-farm");
    // Keeps the directory with its slash: /opt/bin/quarn-farm becomes /opt/bin/quarn-render.
    render = render.substr(0, render.rfind('/') + 1) + "quarn-render";
    std::vector<std::string> arguments = {render};
    const std::vector<std::string> rest = chunkArguments(job, chunk);
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    support::message("chunk " + std::to_string(chunk + 1) + " of " +
                     std::to_string(job.chunks.size()) + " on " + hostName());
    // With no log name quarn-render inherits this process's output, which both engines already
    // send to the chunk's log.
    const pid_t pid = spawn(arguments, "", &error);
    if (pid < 0) return support::fail(error);
    const int status = waitFor(pid);
    if (status != 0) return status;
    if (!encodeSegments(job, chunk, &error)) return support::fail(error);
    std::ofstream done(chunkDoneFile(folder, chunk));
    done << hostName() << "\n";
    return done.flush() ? kExitDone : kExitFailed;
}

// Writes a result on failure too, so the planner can tell a join that failed from one that was cut
// off. runSlurm reads it in this form: the status on the first line, then the report.
int joinStep(const std::string& folder) {
    Job job;
    std::string error;
    std::string report;
    int status = kExitFailed;
    if (readJob(folder, &job, &error) && enterDirectory(job, &error))
        status = joinChunks(job, &report);
    else
        report = error + "\n";
    std::fputs(report.c_str(), stderr);
    std::ofstream result(joinResultFile(folder));
    result << status << "\n" << report;
    return result.flush() ? status : kExitFailed;
}

} // namespace fx::farm

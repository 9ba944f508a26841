// POSIX children: posix_spawn, then waitpid polled while the child shows progress, then SIGKILL
// once it has been silent for too long.
#include "tools/hostcheck/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

// Starts a program with its output appended to a log, then alternates between asking whether it
// has ended and whether its progress token has changed. A child that stays silent up to the
// current limit is killed and reaped; otherwise its wait status is turned into an exit code or a
// signal name. The remaining functions find the running executable and make and remove the
// temporary folder. The environment declared here is passed on to the child unchanged.
extern char** environ;

namespace fx::hostcheck {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

std::string signalName(int signal) {
    const char* text = strsignal(signal);
    return "signal " + std::to_string(signal) + (text != nullptr ? std::string(", ") + text : "");
}

} // namespace

ChildOutcome runChild(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& logPath, const ChildWatch& watch) {
    ChildOutcome outcome;
    std::vector<char*> argv;
    // The array borrows the strings' own storage, so program and arguments must outlive the spawn.
    // The casts only satisfy the signature, and the list has to end in a null pointer.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Actions run in the order added: standard output is opened on the log first, then standard
    // error is made a copy of it. Swapped, errors would go to the parent's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, so strerror gets that value and not errno.
    if (spawned != 0) {
        outcome.description = "cannot start " + program + ": " + std::strerror(spawned);
        return outcome;
    }

    auto lastProgress = std::chrono::steady_clock::now();
    std::uintmax_t token = watch.progress();
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) {
            outcome.description = std::string("lost the child: ") + std::strerror(errno);
            return outcome;
        }
        const auto now = std::chrono::steady_clock::now();
        // A different value counts as progress, not just a larger one.
        if (const std::uintmax_t seen = watch.progress(); seen != token) {
            token = seen;
            lastProgress = now;
        }
        // Asked anew on every round, since the limit may grow while the child runs.
        const double limit = watch.limitSeconds();
        if (std::chrono::duration<double>(now - lastProgress).count() >= limit) {
            kill(pid, SIGKILL);
            // This wait blocks until the killed child is reaped, so no zombie stays behind.
            waitpid(pid, &status, 0);
            outcome.kind = ChildOutcome::Kind::TimedOut;
            outcome.limitSeconds = limit;
            return outcome;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (WIFSIGNALED(status)) {
        outcome.kind = ChildOutcome::Kind::Crashed;
        outcome.description = signalName(WTERMSIG(status));
    } else {
        outcome.kind = ChildOutcome::Kind::Exited;
        outcome.exitCode = WEXITSTATUS(status);
    }
    return outcome;
}

std::string currentExecutable(const char* argv0) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Where the link cannot be read, the name the program was started with has to do.
    return error ? std::string(argv0) : self.string();
}

std::string makeTemporaryFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quarn-hostcheck-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void removeTemporaryFolder(const std::string& folder) {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

} // namespace fx::hostcheck

// posix_spawn of the command with its output streams in files.
#include "tests/render/RenderCommand.h"

#include "tools/render/ImageFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

// Starts the built command as a child process and hands back its exit status and what it wrote to
// each stream. The run functions all end in spawnRender; they differ in where standard error goes
// and in a callback run between the spawn and the wait, which the signalling ones use. A
// TempFolder serves as a test's working folder, and spawnRender makes one more for the stream
// files, which it reads back once the child has been reaped. Set-up failures are reported through
// ADD_FAILURE, and the caller then gets a default result with status -1.
extern char** environ;

namespace fx::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    // mkdtemp replaces the six X in place, so the pattern must be a writable string that ends in
    // them.
    std::string pattern = (fs::temp_directory_path() / "quarn-render-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing, which out of a destructor
    // would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::entries(const std::string& sub) const {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an end iterator, so a missing output folder reads as
    // empty instead of throwing.
    std::error_code ignored;
    for (const auto& entry :
         fs::directory_iterator(sub.empty() ? path_ : path_ + "/" + sub, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string renderCommandPath() { return FX_RENDER_COMMAND; }

std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

namespace {

enum class ErrorStream { File, Terminal };

// Spawns the command with its output in files (standard error on a pseudo-terminal when asked)
// and, while it runs, calls `whileRunning` with its process id.
CommandResult spawnRender(const std::vector<std::string>& arguments, const std::string& folder,
                          const std::map<std::string, std::string>& environment,
                          ErrorStream errorStream, const std::function<void(pid_t)>& whileRunning) {
    // Output streams go to files outside the folder under test, so they never count as output.
    TempFolder streams;
    const std::string outPath = streams / "out";
    const std::string errPath = streams / "err";

    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Splitting at the first '=' keeps later ones in the value: A=b=c gives the name A and the
        // value b=c.
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : variables)
        envStrings.push_back(name + "=" + value);
    // These pointers refer into envStrings, which must be complete first: a later push_back could
    // move the strings. The same holds for argv and argStrings below.
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings = {renderCommandPath()};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int terminal = -1;
    int terminalChild = -1;
    CommandResult result;
    if (errorStream == ErrorStream::Terminal &&
        openpty(&terminal, &terminalChild, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "cannot open a pseudo-terminal";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (terminal >= 0) {
        posix_spawn_file_actions_adddup2(&actions, terminalChild, STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, terminal);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // This takes effect before the command is executed, so a relative command path would be looked
    // up in `folder` too.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the terminal's child side, or the read loop below would
    // never see the end.
    if (terminalChild >= 0) ::close(terminalChild);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        if (terminal >= 0) ::close(terminal);
        return result;
    }
    if (whileRunning) whileRunning(pid);
    // Drained before waitpid, because a child that fills the terminal's buffer blocks until
    // someone reads it.
    if (terminal >= 0) {
        // Read until the command closes its end (EIO on Linux).
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(terminal, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0) result.err.append(buffer, static_cast<std::size_t>(got));
        ::close(terminal);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = fileBytes(outPath);
    if (terminal < 0) result.err = fileBytes(errPath);
    return result;
}

} // namespace

CommandResult runRender(const std::vector<std::string>& arguments, const std::string& folder,
                        const std::map<std::string, std::string>& environment) {
    return spawnRender(arguments, folder, environment, ErrorStream::File, {});
}

CommandResult runRenderOnTerminal(const std::vector<std::string>& arguments,
                                  const std::string& folder) {
    return spawnRender(arguments, folder, {}, ErrorStream::Terminal, {});
}

CommandResult runRenderAndSignal(const std::vector<std::string>& arguments,
                                 const std::string& folder, int signal,
                                 const std::string& waitFor) {
    const std::string path = folder + "/" + waitFor;
    return runRenderAndSignalWhen(arguments, folder, signal, [&] { return fs::exists(path); });
}

CommandResult runRenderAndSignalWhen(const std::vector<std::string>& arguments,
                                     const std::string& folder, int signal,
                                     const std::function<bool()>& ready) {
    return spawnRender(arguments, folder, {}, ErrorStream::File, [&](pid_t pid) {
        // 1200 polls of 50 ms make about 60 seconds; after that the signal is sent even if `ready`
        // never answered true.
        for (int i = 0; i < 1200 && !ready(); ++i) {
            siginfo_t info{};
            // WNOWAIT leaves an ended child unreaped, so spawnRender's waitpid still gets its
            // status. With WNOHANG, waitid also returns 0 when nothing has ended, and only si_pid,
            // zeroed beforehand, tells the two apart.
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid)
                return; // it ended on its own
            usleep(50000);
        }
        kill(pid, signal);
    });
}

render::Image loadPng(const std::string& path) {
    render::Image image;
    std::string error;
    EXPECT_TRUE(render::readImageFile(path, &image, &error)) << error;
    return image;
}

} // namespace fx::test

// posix_spawn with a pipe and a temporary file for standard error.
#include "tools/render/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// Runs one child program through posix_spawn, with a pipe to or from it and its standard error
// collected in a temporary file. start() fills pid_, pipe_ and errorFile_; write() or read() then
// moves bytes through the parent's end of the pipe, and finish() closes that end, waits for the
// child and turns its status into a message. In these fields -1 means nothing is held, which lets
// stop() run at any point, including on a moved-from object. errorFile_ stays open after finish(),
// so errorOutput() can still read it until stop() closes it.
extern char** environ;

namespace fx::render {

namespace {

// Trailing line ends go first, or text ending in a newline would give an empty result: "a\nb\r\n"
// is cut to "a\nb" and yields "b".
std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const std::size_t newline = text.find_last_of('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

} // namespace

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    const std::string list = path;
    std::size_t begin = 0;
    // With "/bin:/usr/bin" (13 characters) begin goes 0, 5, 14, and 14 ends the loop.
    while (begin <= list.size()) {
        std::size_t end = list.find(':', begin);
        if (end == std::string::npos) end = list.size();
        const std::string folder = list.substr(begin, end - begin);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            struct stat info {};
            // The regular-file test is needed because access() with X_OK also succeeds on a
            // searchable directory.
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        begin = end + 1;
    }
    return {};
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pipe_(std::exchange(other.pipe_, -1)),
      errorFile_(std::exchange(other.errorFile_, -1)), program_(std::move(other.program_)) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
    if (this != &other) {
        // The child and descriptors held so far must be released before their fields are
        // overwritten, or they would leak.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        pipe_ = std::exchange(other.pipe_, -1);
        errorFile_ = std::exchange(other.errorFile_, -1);
        program_ = std::move(other.program_);
    }
    return *this;
}

Subprocess::~Subprocess() { stop(); }

bool Subprocess::start(const std::vector<std::string>& arguments, Pipe pipe, std::string* error) {
    stop();
    program_ = arguments.empty() ? "" : arguments.front();
    int ends[2] = {-1, -1};
    // Close-on-exec keeps the parent's end out of the child, which would otherwise hold its own
    // input open and never see it end.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::FILE* errors = std::tmpfile();
    const int nullFile = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (errors == nullptr || nullFile < 0) {
        *error = std::string("cannot start ") + program_ + ": " + std::strerror(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        if (errors != nullptr) std::fclose(errors);
        if (nullFile >= 0) ::close(nullFile);
        return false;
    }
    // The duplicate keeps the temporary file open once fclose() has closed the stream; dup()
    // doesn't carry over close-on-exec, so it is set separately.
    errorFile_ = ::dup(fileno(errors));
    std::fclose(errors);
    ::fcntl(errorFile_, F_SETFD, FD_CLOEXEC);

    const bool toChild = pipe == Pipe::ToChild;
    const int childEnd = toChild ? ends[0] : ends[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors made by dup2 lack close-on-exec, so just these three copies survive into the new
    // program.
    posix_spawn_file_actions_adddup2(&actions, toChild ? childEnd : nullFile, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, toChild ? nullFile : childEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorFile_, STDERR_FILENO);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, and does not search PATH.
    const int status = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent must also drop its copy of the child's end: holding a write end would keep read()
    // from ever seeing the end of the stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(childEnd);
    ::close(nullFile);
    pipe_ = toChild ? ends[1] : ends[0];
    if (status != 0) {
        *error = "cannot start " + program_ + ": " + std::strerror(status);
        ::close(pipe_);
        pipe_ = -1;
        return false;
    }
    pid_ = pid;
    return true;
}

bool Subprocess::write(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const char*>(bytes);
    // A pipe may accept only part of the bytes, so the loop advances by what was taken. A vanished
    // child shows up here as an error because main() ignores SIGPIPE.
    while (count > 0 && pipe_ >= 0) {
        const ssize_t written = ::write(pipe_, p, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += written;
        count -= static_cast<std::size_t>(written);
    }
    return count == 0;
}

long long Subprocess::read(void* bytes, std::size_t count) {
    auto* p = static_cast<char*>(bytes);
    std::size_t total = 0;
    while (total < count && pipe_ >= 0) {
        const ssize_t got = ::read(pipe_, p + total, count - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(total);
}

bool Subprocess::finish(std::string* error) {
    // Closing before waiting matters: a child reading its input until the end would otherwise
    // never exit, and waitpid() would block forever.
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    if (pid_ <= 0) return false;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && error != nullptr) {
        std::string why = lastLine(errorOutput());
        // Signal 9 can't be caught, so the child has no chance to explain it; this text replaces
        // its last line, while other signals keep that line after the number.
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            why = "killed (signal 9), most likely by the kernel for want of memory (see "
                  "dmesg): try a smaller --size";
        else if (WIFSIGNALED(status))
            why = "stopped by signal " + std::to_string(WTERMSIG(status)) +
                  (why.empty() ? "" : " after: " + why);
        else if (why.empty())
            why = "exit status " + std::to_string(WEXITSTATUS(status));
        *error = program_ + " failed: " + why;
    }
    return ok;
}

std::string Subprocess::errorOutput() const {
    std::string text;
    if (errorFile_ < 0) return text;
    char buffer[4096];
    off_t offset = 0;
    ssize_t got = 0;
    // pread() leaves the file offset alone. The child shares that offset, so moving it would
    // change where its next output lands.
    while ((got = ::pread(errorFile_, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

void Subprocess::stop() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    // Waiting after the signal reaps the child, so no zombie remains.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    if (errorFile_ >= 0) ::close(errorFile_);
    errorFile_ = -1;
}

} // namespace fx::render

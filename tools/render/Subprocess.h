// A child program joined to the renderer by one pipe: frames go into its standard input or
// come out of its standard output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace fx::render {

/// The full path of `name` found on PATH, or empty when it is not there.
std::string findProgram(const std::string& name);

/// Move-only; the destructor ends a child still running and waits for it.
class Subprocess {
public:
    enum class Pipe { ToChild, FromChild };

    Subprocess() = default;
    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&& other) noexcept;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    ~Subprocess();

    /// Starts `arguments` (the first is the program's path) with the pipe on its standard input
    /// or output and /dev/null on the other; its standard error is kept in a temporary file, so
    /// it can never stall on a full pipe and its last line can explain a failure.
    [[nodiscard]] bool start(const std::vector<std::string>& arguments, Pipe pipe,
                             std::string* error);

    /// Writes all bytes; false when the child has gone.
    [[nodiscard]] bool write(const void* bytes, std::size_t count);
    /// Reads up to `count` bytes, fewer only at the end of the stream; -1 on a read error.
    long long read(void* bytes, std::size_t count);

    /// Closes the pipe and waits. True when the child exited with status 0; otherwise `error`
    /// holds the last line it wrote to standard error.
    [[nodiscard]] bool finish(std::string* error);

    /// Everything the child wrote to standard error so far.
    std::string errorOutput() const;

    bool isRunning() const { return pid_ > 0; }

private:
    void stop();

    pid_t pid_ = -1;
    int pipe_ = -1;
    int errorFile_ = -1;
    std::string program_;
};

} // namespace fx::render

// Windows children: CreateProcess, WaitForSingleObject polled while the child shows progress,
// TerminateProcess once it has been silent for too long.
#include "tools/hostcheck/ChildProcess.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

namespace fx::hostcheck {

namespace {

// Starts a program with both output streams appended to a log and waits in short slices, checking
// the progress token after each slice that ends with the child still running. Silence up to the
// current limit ends in termination; otherwise the exit code decides between a normal end and a
// crash. Windows takes one command line rather than an argument list, so the arguments are quoted
// to survive being split again in the child. The remaining functions find the running executable
// and make and remove the temporary folder.
constexpr DWORD kPollMilliseconds = 20;

// Quotes one argument the way the C runtime splits a command line.
std::string quoted(const std::string& argument) {
    // An empty argument must still be quoted, or it would vanish from the command line and shift
    // those after it.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote, so they are held back until the next
        // character is known. One backslash before a quote becomes three: two stand for the
        // backslash and one escapes the quote. Before other characters the count stays as it was.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes meet the closing quote added below, so they are doubled. Otherwise a
    // folder path ending in one would escape that quote and swallow the next argument.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::string exceptionName(DWORD code) {
    char text[64];
    std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
    std::string name = text;
    if (code == EXCEPTION_ACCESS_VIOLATION) name += " (access violation)";
    if (code == EXCEPTION_STACK_OVERFLOW) name += " (stack overflow)";
    return name;
}

} // namespace

ChildOutcome runChild(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& logPath, const ChildWatch& watch) {
    ChildOutcome outcome;
    std::string commandLine = quoted(program);
    for (const std::string& argument : arguments)
        commandLine += " " + quoted(argument);

    // The TRUE makes the log handle inheritable; together with the TRUE passed to CreateProcessA
    // it lets the child write to it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Append access puts writes at the end of the file, so the output of earlier runs is kept.
    HANDLE log = CreateFileA(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        outcome.description = "cannot open " + logPath;
        return outcome;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process{};
    // A crashing child ends without the system's error dialogue.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    SetErrorMode(previousMode);
    // The child holds its own inherited handle, so the parent's copy is not needed while waiting.
    CloseHandle(log);
    if (!started) {
        outcome.description =
            "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")";
        return outcome;
    }
    auto lastProgress = std::chrono::steady_clock::now();
    std::uintmax_t token = watch.progress();
    bool silent = false;
    // The wait doubles as the pause between polls and returns at once when the child ends.
    while (WaitForSingleObject(process.hProcess, kPollMilliseconds) == WAIT_TIMEOUT) {
        const auto now = std::chrono::steady_clock::now();
        if (const std::uintmax_t seen = watch.progress(); seen != token) {
            token = seen;
            lastProgress = now;
        }
        const double limit = watch.limitSeconds();
        if (std::chrono::duration<double>(now - lastProgress).count() >= limit) {
            outcome.limitSeconds = limit;
            silent = true;
            break;
        }
    }
    if (silent) {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess returns before the process is gone; waiting here means it no longer
        // runs when the caller goes on to its files.
        WaitForSingleObject(process.hProcess, INFINITE);
        outcome.kind = ChildOutcome::Kind::TimedOut;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // Exit codes with the two top bits set are the exceptions that ended the process.
        if ((code & 0xC0000000u) == 0xC0000000u) {
            outcome.kind = ChildOutcome::Kind::Crashed;
            outcome.description = exceptionName(code);
        } else {
            outcome.kind = ChildOutcome::Kind::Exited;
            outcome.exitCode = static_cast<int>(code);
        }
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return outcome;
}

std::string currentExecutable(const char* argv0) {
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length equal to the buffer size means the path was cut off, so that case falls back to
    // argv0 just as a failure does.
    return length == 0 || length >= sizeof path ? std::string(argv0) : std::string(path, length);
}

std::string makeTemporaryFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return {};
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path folder =
            base / ("quarn-hostcheck-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(random()));
        // create_directory returns false for a folder that already exists, so a name clash leads
        // to another random number, up to 16 tries, rather than to sharing a folder.
        if (std::filesystem::create_directory(folder, error)) return folder.string();
    }
    return {};
}

void removeTemporaryFolder(const std::string& folder) {
    std::error_code ignored;
    // The empty name is what makeTemporaryFolder returns on failure, and it is skipped. Errors in
    // removal are dropped.
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

} // namespace fx::hostcheck

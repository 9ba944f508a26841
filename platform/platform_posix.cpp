// Linux and macOS: the clocks, the environment and the documents folder, shared by both POSIX
// systems.
#include "platform/platform.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

namespace fx::platform {

namespace {

/// The user's documents folder without a trailing separator: $XDG_DOCUMENTS_DIR, else
/// $HOME/Documents; empty when neither is set to a non-empty value.
std::string documentsFolder() {
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && *xdg != '\0')
        return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home) + "/Documents";
    return {};
}

} // namespace

std::int64_t systemClockNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string environmentVariable(const char* name, bool* found) {
    const char* v = std::getenv(name);
    if (found != nullptr) *found = v != nullptr;
    return v != nullptr ? std::string(v) : std::string();
}

const std::vector<std::string>& diagnosticsFolders() {
    static std::vector<std::string> folders;
    if (folders.empty()) {
        const std::string documents = documentsFolder();
        if (!documents.empty()) folders.push_back(documents + "/QuarnFX/");
    }
    return folders;
}

bool pathExists(const std::string& path) {
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0;
}

std::FILE* openForAppend(const std::string& path) { return std::fopen(path.c_str(), "ab"); }

} // namespace fx::platform

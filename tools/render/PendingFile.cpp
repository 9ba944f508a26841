// Temporary names and the final rename.
#include "tools/render/PendingFile.h"

#include "tools/render/Messages.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace fx::render {

namespace {

// Builds hidden names that carry the process id, moves finished files into place by rename, and
// sweeps away names whose process is gone. temporaryPathFor writes the id and temporaryOwner reads
// it back, so the two must agree on the format. A PendingFile owns its temporary path while that
// string is non-empty; commit, discard and being moved from empty it, which leaves the destructor
// nothing to remove. Callers write to the temporary path themselves and must finish before commit.
constexpr const char* kTemporaryPrefix = ".partial-";

// The folder part with its slash ("" for a bare name) and the name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The process id in ".partial-PID-NAME" when `isName` accepts NAME; 0 otherwise.
pid_t temporaryOwner(const std::string& entry,
                     const std::function<bool(const std::string&)>& isName) {
    const std::size_t prefix = std::strlen(kTemporaryPrefix);
    if (entry.compare(0, prefix, kTemporaryPrefix) != 0) return 0;
    std::size_t end = prefix;
    // Nine digits at most keep the number within std::stol and pid_t; a tenth fails the '-' test
    // below. ".partial-412-out.mp4" yields 412 and hands "out.mp4" to isName.
    while (end < entry.size() && end - prefix < 9 && entry[end] >= '0' && entry[end] <= '9')
        ++end;
    if (end == prefix || end >= entry.size() || entry[end] != '-' || !isName(entry.substr(end + 1)))
        return 0;
    return static_cast<pid_t>(std::stol(entry.substr(prefix, end - prefix)));
}

} // namespace

std::string temporaryPathFor(const std::string& finalPath) {
    const auto [folder, name] = splitPath(finalPath);
    return folder + kTemporaryPrefix + std::to_string(getpid()) + "-" + name;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void removeLeftovers(const std::string& finalPath) {
    const auto [folder, name] = splitPath(finalPath);
    const std::string wanted = name; // a lambda cannot capture a structured binding in C++17
    // "out/a.png" passes "out". "/a.png" passes "", to which the other overload adds the slash
    // back, giving the root.
    removeLeftovers(folder.empty() ? "." : folder.substr(0, folder.size() - 1),
                    [&wanted](const std::string& entry) { return entry == wanted; });
}

void removeLeftovers(const std::string& folderPath,
                     const std::function<bool(const std::string&)>& isName) {
    const std::string folder = folderPath == "." ? "" : folderPath + "/";
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(directory)) {
        const pid_t owner = temporaryOwner(entry->d_name, isName);
        // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH proves
        // it gone; a process of another user fails with EPERM and keeps its file.
        if (owner > 0 && owner != getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
            stale.push_back(folder + entry->d_name);
    }
    ::closedir(directory);
    // Deleting waits until the folder is closed, so readdir never walks entries that are changing.
    for (const std::string& path : stale) {
        removeTree(path);
        note("removed \"" + path + "\", left unfinished by an earlier run that was stopped");
    }
}

PendingFile::PendingFile(std::string finalPath)
    : finalPath_(std::move(finalPath)), temporaryPath_(temporaryPathFor(finalPath_)) {}

// The exchange leaves the source's strings definitely empty, which a plain string move does not
// promise; otherwise its destructor could remove the file this object now owns.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : finalPath_(std::exchange(other.finalPath_, {})),
      temporaryPath_(std::exchange(other.temporaryPath_, {})) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        discard();
        finalPath_ = std::exchange(other.finalPath_, {});
        temporaryPath_ = std::exchange(other.temporaryPath_, {});
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

bool PendingFile::commit(std::string* error) {
    if (std::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
        if (error != nullptr)
            *error = "cannot write \"" + finalPath_ + "\": " + std::strerror(errno);
        // Comes after the message is built, because std::remove may overwrite errno.
        discard();
        return false;
    }
    temporaryPath_.clear();
    return true;
}

void PendingFile::discard() {
    if (!temporaryPath_.empty()) std::remove(temporaryPath_.c_str());
    temporaryPath_.clear();
}

} // namespace fx::render

// Temporary names and the final rename.
#include "tools/render/PendingFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace fx::render {

PendingFile::PendingFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
    const std::size_t slash = finalPath_.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : finalPath_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath_ : finalPath_.substr(slash + 1);
    temporaryPath_ = folder + ".partial-" + std::to_string(getpid()) + "-" + name;
}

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

// An output file written under a temporary name beside its final path and renamed into place
// only when complete, so an interrupted or failed run never leaves a half-written file.
#pragma once

#include <functional>
#include <string>

namespace fx::render {

/// Move-only. Until commit() succeeds, the destructor removes whatever sits at the temporary
/// path.
class PendingFile {
public:
    PendingFile() = default;
    /// The temporary name is hidden, in the same folder (so the rename cannot cross file
    /// systems) and keeps the extension, which tells ffmpeg the format.
    explicit PendingFile(std::string finalPath);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    const std::string& temporaryPath() const { return temporaryPath_; }
    const std::string& finalPath() const { return finalPath_; }

    /// Renames the temporary file to the final path, replacing what was there.
    [[nodiscard]] bool commit(std::string* error);
    /// Removes the temporary file.
    void discard();

private:
    std::string finalPath_;
    std::string temporaryPath_;
};

/// The hidden name beside `finalPath` that this process writes it under first.
std::string temporaryPathFor(const std::string& finalPath);

/// Removes what an earlier run that was stopped before it finished (killed, or the machine
/// went down) left under a temporary name for `finalPath`, with a note naming each; names of
/// runs still going are left alone.
void removeLeftovers(const std::string& finalPath);
/// The same for every name in `folder` that `isName` accepts.
void removeLeftovers(const std::string& folder,
                     const std::function<bool(const std::string&)>& isName);

/// Removes `path` and, when it is a folder, everything in it.
void removeTree(const std::string& path);

} // namespace fx::render

// Small questions about file-system paths that inputs and outputs share.
#pragma once

#include <string>

namespace fx::render {

/// The extension after the last dot of the last path element, in lower case; empty if none.
std::string lowerExtension(const std::string& path);

bool isFile(const std::string& path);
bool isFolder(const std::string& path);

/// The folder part of `path`; "." for a bare name.
std::string folderOf(const std::string& path);

/// Makes `path` and any missing folders above it (mkdir -p).
[[nodiscard]] bool makeFolders(const std::string& path, std::string* error);

} // namespace fx::render

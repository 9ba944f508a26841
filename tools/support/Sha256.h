// SHA-256 of a file or of bytes in memory, as lowercase hex, so that a tool's report names
// exactly the file it looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fx::support {

/// The digest of `size` bytes at `data`: 64 lowercase hex digits.
std::string sha256Hex(const void* data, std::size_t size);

/// The digest of the file's contents; nothing when it cannot be read.
std::optional<std::string> sha256OfFile(const std::string& path);

} // namespace fx::support

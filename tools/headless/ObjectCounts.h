// What a plugin leaves behind: the live GL objects of the current context by kind, and the
// process's resident memory.
#pragma once

#include <array>
#include <string>

namespace fx::headless {

/// Live GL objects of each kind in the current context, found by name.
struct ObjectCounts {
    static constexpr int kKinds = 8;
    std::array<int, kKinds> n{};

    /// "textures", "framebuffers", ... for a kind index.
    static const char* name(int kind);

    /// Counts by asking glIs* for the names below a bound; needs a current context.
    static ObjectCounts count();

    /// "3 textures, 1 framebuffers, ..." for every kind.
    std::string describe() const;
    /// The kinds that differ from `other`, "textures 3 -> 4, ..."; empty when equal.
    std::string describeDifference(const ObjectCounts& other) const;

    bool operator==(const ObjectCounts& other) const { return n == other.n; }
    bool operator!=(const ObjectCounts& other) const { return n != other.n; }
};

/// The process's resident memory in MB; a negative value when the system does not say.
double residentMegabytes();

} // namespace fx::headless

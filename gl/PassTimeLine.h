// The pass-time lines as the plugin prints them on standard error (FX_PASS_TIMES) and the tools
// read them back: "passes ms:" and each stage's name and average milliseconds in frame order
// ("passes ms: stab 0.120 fields 0.480 ... debris 0.000"), and the same for the field passes
// after "field passes ms:". The names and the format live here only, for the writer and readers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fx::passTimes {

/// The stages of a frame, in order, as the stage line names them.
constexpr int kStageCount = 8;
constexpr const char* kStageNames[kStageCount] = {"stab",  "fields", "hist", "pre",
                                                  "state", "main",   "blit", "debris"};

constexpr const char* kStageLinePrefix = "passes ms:";
constexpr const char* kFieldPassLinePrefix = "field passes ms:";

/// `prefix`, then " NAME MS" for each of the `count` names, milliseconds with three decimals;
/// no newline.
inline std::string formatLine(const char* prefix, const char* const* names, const double* ms,
                              int count) {
    std::string line = prefix;
    char part[64];
    for (int k = 0; k < count; ++k) {
        std::snprintf(part, sizeof part, " %s %.3f", names[k], ms[k]);
        line += part;
    }
    return line;
}

/// Reads a line formatLine wrote with the same `prefix` and `names` (a newline after it is
/// allowed) into `ms`; false, with `ms` unspecified, when `line` is not one.
inline bool readLine(const char* line, const char* prefix, const char* const* names, double* ms,
                     int count) {
    const std::size_t prefixLength = std::strlen(prefix);
    if (std::strncmp(line, prefix, prefixLength) != 0) return false;
    const char* at = line + prefixLength;
    for (int k = 0; k < count; ++k) {
        const std::size_t nameLength = std::strlen(names[k]);
        if (at[0] != ' ' || std::strncmp(at + 1, names[k], nameLength) != 0 ||
            at[1 + nameLength] != ' ')
            return false;
        at += 2 + nameLength;
        char* end = nullptr;
        ms[k] = std::strtod(at, &end);
        if (end == at) return false;
        at = end;
    }
    return *at == '\0' || *at == '\n' || (at[0] == '\r' && at[1] == '\n');
}

} // namespace fx::passTimes

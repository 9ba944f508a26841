// The battery's results as a Markdown page a plugin maker can paste into a release note.
#pragma once

#include "tools/hostcheck/CheckSession.h"

#include <string>
#include <vector>

namespace fx::hostcheck {

struct CheckLine {
    std::string name;
    Verdict verdict;
};

/// What is known of the plugin and the GL it ran on; empty fields are left out.
struct ReportFacts {
    std::string pluginFile;
    std::string pluginName; ///< "Quarn Corvane (7QKD), effect, FFGL 2.1, version 1.0"
    std::string renderer;   ///< GL_RENDERER and GL_VERSION
    std::string context;    ///< "egl" or "wgl"
};

const char* statusWord(CheckStatus status);

/// "9 checks: 8 ok, 1 FAIL, 0 skipped".
std::string summaryLine(const std::vector<CheckLine>& lines);

/// Writes the page; false with `error` set when the file cannot be written.
[[nodiscard]] bool writeReport(const std::string& path, const ReportFacts& facts,
                               const std::vector<CheckLine>& lines, std::string* error);

} // namespace fx::hostcheck

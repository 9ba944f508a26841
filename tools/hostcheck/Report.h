// The battery's results as a Markdown page a plugin maker can paste into a release note.
#pragma once

#include "tools/hostcheck/CheckSession.h"

#include <string>
#include <vector>

namespace fx::hostcheck {

struct CheckLine {
    std::string name;
    Verdict verdict;
    double seconds = -1.0; ///< how long its child ran; below 0 when it did not run
};

/// What is known of the run, the plugin and the GL it ran on; empty fields are left out.
struct ReportFacts {
    std::string date;           ///< "2026-12-14 21:30:00 UTC"
    std::string checkerVersion; ///< "quarn-hostcheck 1.0"
    std::string pluginFile;
    std::string pluginSha256;
    std::string pluginName; ///< "Quarn Corvane (7QKD), effect, FFGL 2.1, version 1.0"
    std::string renderer;   ///< GL_RENDERER and GL_VERSION
    std::string context;    ///< "egl" or "wgl"
    std::string pace;       ///< "0.01 s a frame at 64x48 (...)"
};

const char* statusWord(CheckStatus status);

/// "9 checks: 8 ok, 1 FAIL, 0 skipped".
std::string summaryLine(const std::vector<CheckLine>& lines);

/// Writes the page; false with `error` set when the file cannot be written.
[[nodiscard]] bool writeReport(const std::string& path, const ReportFacts& facts,
                               const std::vector<CheckLine>& lines, std::string* error);

} // namespace fx::hostcheck

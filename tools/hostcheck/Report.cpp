// Writing the Markdown page of a battery run.
#include "tools/hostcheck/Report.h"

#include <cstdio>
#include <fstream>

namespace fx::hostcheck {

namespace {

// A table cell holds no bar and no line break.
std::string cell(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // "a|b" leaves as "a\|b", so the row keeps its number of columns. A line feed becomes a
        // space because a Markdown table row ends where its line ends.
        if (c == '|')
            out += "\\|";
        else
            out += c == '\n' ? ' ' : c;
    }
    return out;
}

} // namespace

const char* statusWord(CheckStatus status) {
    switch (status) {
    case CheckStatus::Ok: return "ok";
    case CheckStatus::Fail: return "FAIL";
    case CheckStatus::Skip: return "skip";
    }
    // A value outside the enumerators reads as a failure, so it can't pass for a good result.
    return "FAIL";
}

std::string summaryLine(const std::vector<CheckLine>& lines) {
    // Indexed by the enumerators' numeric values: another status would need a larger array and its
    // own part in the sentence below.
    int counts[3] = {};
    for (const CheckLine& line : lines)
        ++counts[static_cast<int>(line.verdict.status)];
    return std::to_string(lines.size()) + " checks: " + std::to_string(counts[0]) + " ok, " +
           std::to_string(counts[1]) + " FAIL, " + std::to_string(counts[2]) + " skipped";
}

bool writeReport(const std::string& path, const ReportFacts& facts,
                 const std::vector<CheckLine>& lines, std::string* error) {
    // Binary mode keeps each "\n" a single byte on every platform.
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        *error = "cannot write the report \"" + path + "\"";
        return false;
    }
    out << "# FFGL host check" << (facts.pluginName.empty() ? "" : ": " + cell(facts.pluginName))
        << "\n\n";
    out << "| | |\n|---|---|\n";
    const auto row = [&out](const char* key, const std::string& value) {
        if (!value.empty()) out << "| " << key << " | " << cell(value) << " |\n";
    };
    row("date", facts.date);
    row("checker", facts.checkerVersion);
    row("plugin", facts.pluginName);
    row("file", facts.pluginFile);
    // Given a text of its own when empty, since row() would otherwise drop the line and the reader
    // would not learn that the hash is missing.
    row("SHA-256", facts.pluginSha256.empty() ? std::string("(the file could not be read)")
                                              : facts.pluginSha256);
    // Tested here and not left to row(): the joined text holds at least " ()" and so is never
    // empty.
    if (!facts.renderer.empty()) row("GL", facts.renderer + " (" + facts.context + ")");
    row("pace", facts.pace);
    row("result", summaryLine(lines));
    out << "\n| check | result | time | reason |\n|---|---|---|---|\n";
    for (const CheckLine& line : lines) {
        char seconds[32] = "";
        // A negative time leaves the buffer an empty string and the cell blank; 12.34 prints as
        // "12.3 s".
        if (line.seconds >= 0.0) std::snprintf(seconds, sizeof seconds, "%.1f s", line.seconds);
        out << "| " << cell(line.name) << " | " << statusWord(line.verdict.status) << " | "
            << seconds << " | " << cell(line.verdict.reason) << " |\n";
    }
    bool anyNote = false;
    for (const CheckLine& line : lines)
        for (const std::string& note : line.verdict.notes) {
            // The heading waits for the first note, so a run without notes gets no empty section.
            if (!anyNote) out << "\nNotes (worth knowing, not failures):\n\n";
            anyNote = true;
            out << "- " << cell(line.name) << ": " << cell(note) << "\n";
        }
    out << "\nChecked with quarn-hostcheck: every check ran in a process of its own, watched for "
           "a plugin that stops answering, through plugMain only; the host's target was cleared "
           "to transparent black before every frame.\n";
    // Closing flushes what is still buffered, so a write that fails late, as on a full disk, shows
    // in the stream's state only after this.
    out.close();
    if (!out) {
        *error = "cannot write the report \"" + path + "\"";
        return false;
    }
    return true;
}

} // namespace fx::hostcheck

// Writing the Markdown page of a battery run.
#include "tools/hostcheck/Report.h"

#include <fstream>

namespace fx::hostcheck {

namespace {

// A table cell holds no bar and no line break.
std::string cell(const std::string& text) {
    std::string out;
    for (const char c : text) {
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
    return "FAIL";
}

std::string summaryLine(const std::vector<CheckLine>& lines) {
    int counts[3] = {};
    for (const CheckLine& line : lines)
        ++counts[static_cast<int>(line.verdict.status)];
    return std::to_string(lines.size()) + " checks: " + std::to_string(counts[0]) + " ok, " +
           std::to_string(counts[1]) + " FAIL, " + std::to_string(counts[2]) + " skipped";
}

bool writeReport(const std::string& path, const ReportFacts& facts,
                 const std::vector<CheckLine>& lines, std::string* error) {
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        *error = "cannot write the report \"" + path + "\"";
        return false;
    }
    out << "# FFGL host check" << (facts.pluginName.empty() ? "" : ": " + cell(facts.pluginName))
        << "\n\n";
    out << "| | |\n|---|---|\n";
    if (!facts.pluginName.empty()) out << "| plugin | " << cell(facts.pluginName) << " |\n";
    out << "| file | " << cell(facts.pluginFile) << " |\n";
    if (!facts.renderer.empty())
        out << "| GL | " << cell(facts.renderer) << " (" << cell(facts.context) << ") |\n";
    out << "| result | " << cell(summaryLine(lines)) << " |\n\n";
    out << "| check | result | reason |\n|---|---|---|\n";
    for (const CheckLine& line : lines)
        out << "| " << cell(line.name) << " | " << statusWord(line.verdict.status) << " | "
            << cell(line.verdict.reason) << " |\n";
    out << "\nChecked with quarn-hostcheck: every check ran in a process of its own, with a time "
           "limit, through plugMain only.\n";
    out.close();
    if (!out) {
        *error = "cannot write the report \"" + path + "\"";
        return false;
    }
    return true;
}

} // namespace fx::hostcheck

// quarn-hostcheck's battery run as a plugin maker runs it: on the project's plugin, on small
// plugins that each break one rule or draw in a way that misled earlier verdicts, and on files
// that are no plugin. Each broken rule must be caught by the checks it concerns and by no other,
// each verdict naming where the fault is.
#include "tools/support/Sha256.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ToolRun {
    int status = -1;
    std::string output;
    std::map<std::string, std::string> results; ///< check -> "ok", "FAIL" or "skip"
    std::map<std::string, std::string> reasons; ///< check -> the rest of its line
    std::map<std::string, std::string> notes;   ///< check -> its note lines, joined
};

const std::set<std::string> kChecks = {
    "library", "listing",  "lifecycle",      "values",     "host-contract",
    "leaks",   "no-input", "padded-texture", "tiny-input", "mixer-inputs"};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs the tool with `arguments` (already quoted) and reads its check lines.
ToolRun runHostcheck(const std::string& arguments) {
    ToolRun run;
    const std::string command = quoted(FX_HOSTCHECK_COMMAND) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string result, check;
        words >> result >> check;
        if ((result == "ok" || result == "FAIL" || result == "skip") && kChecks.count(check) != 0) {
            run.results[check] = result;
            std::getline(words, run.reasons[check]);
        } else if (result == "note" && kChecks.count(check) != 0) {
            std::string note;
            std::getline(words, note);
            run.notes[check] += note + "\n";
        }
    }
    return run;
}

// Runs the tool once for each of `arguments`, a few at a time (each run is mostly waiting for
// its children, one at a time); the runs in the same order.
std::vector<ToolRun> runHostchecks(const std::vector<std::string>& arguments) {
    constexpr std::size_t kAtOnce = 3;
    std::vector<ToolRun> runs(arguments.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < kAtOnce; ++w)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < arguments.size(); i = next++)
                runs[i] = runHostcheck(arguments[i]);
        });
    for (std::thread& worker : workers)
        worker.join();
    return runs;
}

// What a map holds for `key`, empty when nothing.
std::string entry(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? std::string() : found->second;
}

// The checks whose result is `result`.
std::set<std::string> checksWith(const ToolRun& run, const std::string& result) {
    std::set<std::string> found;
    for (const auto& [check, value] : run.results)
        if (value == result) found.insert(check);
    return found;
}

std::string temporaryPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
        .string();
}

TEST(HostcheckBatteryTest, TheProjectsPluginPassesEveryCheckAndItsReportIsEvidence) {
    const std::string report = temporaryPath("quarn-hostcheck-report.md");
    const ToolRun run = runHostcheck(quoted(FX_PLUGIN_PATH) + " --report " + quoted(report));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.results.size(), kChecks.size()) << run.output;
    std::set<std::string> passing = kChecks;
    passing.erase("mixer-inputs");
    EXPECT_EQ(checksWith(run, "ok"), passing) << run.output;
    EXPECT_EQ(checksWith(run, "skip"), std::set<std::string>{"mixer-inputs"}) << run.output;
    // Even the values only a host sends draw valid colour. (A "slow" note depends on the
    // machine's load, so it is not looked at here.)
    EXPECT_EQ(entry(run.notes, "values"), "") << run.output;

    std::ifstream file(report);
    std::stringstream read;
    read << file.rdbuf();
    const std::string text = read.str();
    std::filesystem::remove(report);
    const std::string digest = fx::support::sha256OfFile(FX_PLUGIN_PATH).value_or("unreadable");
    for (const std::string& part :
         {std::string("Quarn Corvane (7QKD), effect, FFGL 2.1, version 1.0"),
          "| SHA-256 | " + digest + " |", std::string("| checker | quarn-hostcheck "),
          std::string("| GL | "), std::string("Core Profile"),
          std::string("| check | result | time | reason |")})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_TRUE(
        std::regex_search(text, std::regex(R"(\| date \| 20\d\d-\d\d-\d\d \d\d:\d\d:\d\d UTC \|)")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\| host-contract \| ok \| \d+\.\d s \|)")))
        << text;
}

struct PlantedFault {
    const char* plugin;
    std::set<std::string> failing; ///< the checks that fail; empty: none
    const char* reasonPart;        ///< in each failing check's line, or in the values line
    const char* absentPart;        ///< in no failing check's line (where the fault is not)
    const char* notePart;          ///< in the values notes; empty: no values notes
    const char* options;
};

// A crash is a segmentation fault, or an abort where a sanitizer reports it first.
TEST(HostcheckBatteryTest, EachPlantedFaultIsNamedWhereItIsAndNowhereElse) {
    const PlantedFault cases[] = {
        {FX_RULE_KEEPER_PLUGIN, {}, "", "", "", ""},
        {FX_RULE_BLEND_PLUGIN, {"host-contract"}, "blend: false -> true", "", "", ""},
        {FX_RULE_LEAK_PLUGIN, {"leaks"}, "textures 2 -> 10", "", "", ""},
        // A terminator one byte past the buffer, and a long overrun that once crashed only at
        // unload: both named at the query, by code, parameter and buffer.
        {FX_RULE_STRING_PLUGIN,
         {"listing", "host-contract"},
         "code 50 (parameter group) for parameter 0 (Amount) into a buffer of ",
         "unloading",
         "",
         ""},
        {FX_RULE_OVERRUN_PLUGIN,
         {"listing", "host-contract"},
         "code 51 (parameter display name) for parameter 0 (Amount) into a buffer of ",
         "unloading",
         "",
         ""},
        // A parameter count larger than the list: named, and no other check is taken down.
        {FX_RULE_COUNT_PLUGIN, {"listing"}, "parameter 2 has no bounded name", "", "", ""},
        {FX_RULE_NAN_PLUGIN, {"values"}, "(during: setting Amount = NaN)", "", "", ""},
        {FX_RULE_HANG_PLUGIN,
         {"lifecycle"},
         "no answer within 5 s (during: resizing to 61x37)",
         "",
         "",
         " --time-limit 5"},
        // Straight colour at the defaults, next to a parameter that changes nothing: the
        // defaults are blamed, not the parameter tried first.
        {FX_RULE_STRAIGHT_PLUGIN, {"values", "host-contract"}, "at the defaults", "Amount", "", ""},
        // Invalid colour that comes with an instance's age, not with any value: no value is
        // blamed, as a new instance given the same values draws valid frames.
        {FX_RULE_AGING_PLUGIN,
         {"values"},
         "so the fault depends on the frames before it",
         "failed again",
         "",
         ""},
        // Grey of the level Amount, unclamped: only values outside 0..1 draw invalid colour, and
        // only the host can send them.
        {FX_RULE_GREY_PLUGIN,
         {},
         "each parameter alone",
         "",
         "out of range: Amount = -0.01 (just below its range, the rest at their defaults) drew "
         "a negative colour",
         ""},
        // Additive drawing keeps alpha within 1 on a target the host clears.
        {FX_RULE_ADDITIVE_PLUGIN,
         {},
         "cleared to transparent black before every frame",
         "",
         "",
         ""},
        {FX_RULE_MIXER_PLUGIN, {}, "", "", "", ""},
        {FX_RULE_MISSING_PLUGIN,
         {"mixer-inputs"},
         "(during: a frame with the second input missing",
         "",
         "",
         ""},
    };
    std::vector<std::string> commands;
    for (const PlantedFault& c : cases)
        commands.push_back(quoted(c.plugin) + c.options);
    const std::vector<ToolRun> runs = runHostchecks(commands);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const PlantedFault& c = cases[i];
        const ToolRun& run = runs[i];
        SCOPED_TRACE(c.plugin);
        EXPECT_EQ(run.status, c.failing.empty() ? 0 : 1) << run.output;
        EXPECT_EQ(run.results.size(), kChecks.size()) << run.output;
        EXPECT_EQ(checksWith(run, "FAIL"), c.failing) << run.output;
        const bool mixer = std::string(c.plugin) == FX_RULE_MIXER_PLUGIN ||
                           std::string(c.plugin) == FX_RULE_MISSING_PLUGIN;
        EXPECT_EQ(checksWith(run, "skip"),
                  mixer ? std::set<std::string>{} : std::set<std::string>{"mixer-inputs"})
            << run.output;
        for (const std::string& check :
             c.failing.empty() ? std::set<std::string>{"values"} : c.failing) {
            EXPECT_NE(run.reasons.at(check).find(c.reasonPart), std::string::npos) << run.output;
            if (*c.absentPart != '\0' && !c.failing.empty()) {
                EXPECT_EQ(run.reasons.at(check).find(c.absentPart), std::string::npos)
                    << run.output;
            }
        }
        if (*c.notePart == '\0')
            EXPECT_EQ(entry(run.notes, "values"), "") << run.output;
        else
            EXPECT_NE(entry(run.notes, "values").find(c.notePart), std::string::npos) << run.output;
    }
}

// A plugin that takes 0.3 s a frame and answers every call: slow, not hung, even with a time
// limit a whole check of it far exceeds; its leak run is paced to it.
TEST(HostcheckBatteryTest, ASlowPluginIsReportedSlowNotHung) {
    const ToolRun run =
        runHostcheck(quoted(FX_RULE_SLOW_PLUGIN) + " --check lifecycle,leaks --time-limit 2");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(checksWith(run, "ok"), (std::set<std::string>{"library", "lifecycle", "leaks"}))
        << run.output;
    EXPECT_EQ(checksWith(run, "FAIL"), std::set<std::string>{}) << run.output;
    // Timed, so at least the plugin's own 0.3 s (more on a loaded machine).
    std::smatch pace;
    const std::string notes = entry(run.notes, "lifecycle");
    ASSERT_TRUE(std::regex_search(notes, pace, std::regex(R"(slow: (\d+\.\d\d) s a frame)")))
        << run.output;
    EXPECT_GE(std::stod(pace[1].str()), 0.29) << run.output;
    EXPECT_NE(entry(run.reasons, "leaks").find("shortened to the plugin's pace"), std::string::npos)
        << run.output;
    EXPECT_NE(entry(run.reasons, "values").find("not asked for (--check)"), std::string::npos)
        << run.output;
}

TEST(HostcheckBatteryTest, AFileThatIsNoPluginFailsTheLibraryCheckAndSkipsTheRest) {
    const std::string text = temporaryPath("quarn-hostcheck-text.so");
    std::ofstream(text) << "not a library\n";
    const std::pair<std::string, const char*> files[] = {
        {FX_NOT_A_PLUGIN, "exports no plugMain"},
        {text, "cannot load plugin"},
        {"/nonexistent/plugin.so", "cannot load plugin"},
    };
    for (const auto& [file, reasonPart] : files) {
        SCOPED_TRACE(file);
        const ToolRun run = runHostcheck(quoted(file));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(checksWith(run, "FAIL"), std::set<std::string>{"library"}) << run.output;
        EXPECT_EQ(checksWith(run, "skip").size(), kChecks.size() - 1) << run.output;
        EXPECT_NE(run.reasons.at("library").find(reasonPart), std::string::npos) << run.output;
    }
    std::filesystem::remove(text);
}

TEST(HostcheckBatteryTest, AContextThisBuildLacksOrAnUnknownCheckIsRefusedClearly) {
    const ToolRun wgl = runHostcheck(quoted(FX_RULE_KEEPER_PLUGIN) + " --context wgl");
    EXPECT_NE(wgl.status, 0);
    EXPECT_TRUE(wgl.results.empty()) << wgl.output;
    EXPECT_NE(wgl.output.find("this build has only egl contexts"), std::string::npos) << wgl.output;
    const ToolRun other = runHostcheck(quoted(FX_RULE_KEEPER_PLUGIN) + " --context glx");
    EXPECT_NE(other.status, 0);
    EXPECT_NE(other.output.find("--context takes egl or wgl"), std::string::npos) << other.output;
    const ToolRun check = runHostcheck(quoted(FX_RULE_KEEPER_PLUGIN) + " --check values,speed");
    EXPECT_NE(check.status, 0);
    EXPECT_TRUE(check.results.empty()) << check.output;
    EXPECT_NE(check.output.find("there is no check called 'speed'"), std::string::npos)
        << check.output;
}

} // namespace

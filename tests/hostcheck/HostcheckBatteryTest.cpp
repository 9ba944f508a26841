// quarn-hostcheck's battery run as a plugin maker runs it: on the project's plugin, on small
// plugins that each break one rule, and on files that are no plugin. Each broken rule must be
// caught by its own check and by no other.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

struct ToolRun {
    int status = -1;
    std::string output;
    std::map<std::string, std::string> results; ///< check -> "ok", "FAIL" or "skip"
    std::map<std::string, std::string> reasons; ///< check -> the rest of its line
};

const std::set<std::string> kChecks = {"library",        "listing",       "lifecycle",
                                       "values",         "host-contract", "leaks",
                                       "padded-texture", "tiny-input",    "no-input"};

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
        }
    }
    return run;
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

TEST(HostcheckBatteryTest, TheProjectsPluginPassesEveryCheckAndWritesItsReport) {
    const std::string report = temporaryPath("quarn-hostcheck-report.md");
    const ToolRun run = runHostcheck(quoted(FX_PLUGIN_PATH) + " --report " + quoted(report));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.results.size(), kChecks.size()) << run.output;
    EXPECT_EQ(checksWith(run, "ok"), kChecks) << run.output;

    std::ifstream file(report);
    std::stringstream text;
    text << file.rdbuf();
    std::filesystem::remove(report);
    EXPECT_NE(text.str().find("Quarn Corvane (7QKD), effect, FFGL 2.1, version 1.0"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("| check | result | reason |"), std::string::npos);
    EXPECT_NE(text.str().find("| host-contract | ok |"), std::string::npos);
    EXPECT_NE(text.str().find("| GL |"), std::string::npos);
}

struct BrokenRule {
    const char* plugin;
    const char* failingCheck; ///< empty: none fails
    const char* reasonPart;   ///< in the failing check's line
    const char* options;      ///< a short time limit where the plugin hangs
};

// The crash is a segmentation fault, or an abort where a sanitizer reports it first.
TEST(HostcheckBatteryTest, EachBrokenRuleIsCaughtByItsOwnCheckAndNoOther) {
    const BrokenRule cases[] = {
        {FX_RULE_KEEPER_PLUGIN, "", "", ""},
        {FX_BREAK_BLEND_PLUGIN, "host-contract", "blend: false -> true", ""},
        {FX_BREAK_LEAK_PLUGIN, "leaks", "textures 2 -> 10", ""},
        {FX_BREAK_STRING_PLUGIN, "listing", "wrote past a buffer of 0 bytes", ""},
        {FX_BREAK_NAN_PLUGIN, "values", "crashed (signal", ""},
        {FX_BREAK_HANG_PLUGIN, "lifecycle", "no answer within 5 s (during: resizing to 61x37)",
         " --time-limit 5"},
    };
    for (const BrokenRule& c : cases) {
        SCOPED_TRACE(c.plugin);
        const ToolRun run = runHostcheck(quoted(c.plugin) + c.options);
        const std::string failing = c.failingCheck;
        EXPECT_EQ(run.status, failing.empty() ? 0 : 1) << run.output;
        EXPECT_EQ(run.results.size(), kChecks.size()) << run.output;
        EXPECT_EQ(checksWith(run, "FAIL"),
                  failing.empty() ? std::set<std::string>{} : std::set<std::string>{failing})
            << run.output;
        EXPECT_TRUE(checksWith(run, "skip").empty()) << run.output;
        if (!failing.empty()) {
            EXPECT_NE(run.reasons.at(failing).find(c.reasonPart), std::string::npos) << run.output;
        }
    }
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

TEST(HostcheckBatteryTest, AContextThisBuildLacksIsRefusedClearly) {
    const ToolRun wgl = runHostcheck(quoted(FX_RULE_KEEPER_PLUGIN) + " --context wgl");
    EXPECT_NE(wgl.status, 0);
    EXPECT_TRUE(wgl.results.empty()) << wgl.output;
    EXPECT_NE(wgl.output.find("this build has only egl contexts"), std::string::npos) << wgl.output;
    const ToolRun other = runHostcheck(quoted(FX_RULE_KEEPER_PLUGIN) + " --context glx");
    EXPECT_NE(other.status, 0);
    EXPECT_NE(other.output.find("--context takes egl or wgl"), std::string::npos) << other.output;
}

} // namespace

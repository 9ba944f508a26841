// Running the battery: the table of checks, the children that run them and the lines they give.
#include "tools/hostcheck/Battery.h"

#include "tools/headless/HostContext.h"
#include "tools/hostcheck/CheckSession.h"
#include "tools/hostcheck/Checks.h"
#include "tools/hostcheck/ChildProcess.h"
#include "tools/hostcheck/Report.h"

#include <GL/glew.h>

#include <cstdio>

namespace fx::hostcheck {

namespace {

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// The line of a check from how its child ended and what it wrote.
Verdict judgeChild(const ChildOutcome& outcome, const ResultRecord& record, double limit) {
    const std::string during = record.lastStep.empty() ? "" : " (during: " + record.lastStep + ")";
    switch (outcome.kind) {
    case ChildOutcome::Kind::NotStarted: return failed(outcome.description);
    case ChildOutcome::Kind::TimedOut:
        return failed("no answer within " + secondsText(limit) + during);
    case ChildOutcome::Kind::Crashed:
        return failed("crashed (" + outcome.description + ")" +
                      (record.hasVerdict ? " after its check" : "") + during);
    case ChildOutcome::Kind::Exited: break;
    }
    if (!record.hasVerdict)
        return failed("ended with status " + std::to_string(outcome.exitCode) + " and no answer" +
                      during);
    if (outcome.exitCode != 0)
        return failed(record.verdict.reason + "; then ended with status " +
                      std::to_string(outcome.exitCode));
    return record.verdict;
}

std::string infoValue(const ResultRecord& record, const std::string& key) {
    for (const auto& [k, v] : record.info)
        if (k == key) return v;
    return {};
}

void printLine(const CheckLine& line) {
    std::printf("%-4s  %-14s  %s\n", statusWord(line.verdict.status), line.name.c_str(),
                line.verdict.reason.c_str());
    std::fflush(stdout);
}

const char* typeWord(const std::string& type) {
    return type == "0" ? "effect" : type == "1" ? "source" : type == "2" ? "mixer" : "unknown type";
}

} // namespace

const std::vector<CheckDefinition>& batteryChecks() {
    static const std::vector<CheckDefinition> checks = {
        {"library", "loads, exports plugMain, an FFGL 2.x effect or source", false, false,
         checkLibrary},
        {"listing", "information, capabilities and parameters with no GL context", false, false,
         checkListing},
        {"lifecycle", "instances made, resized, drawn in turn, released; re-initialised", true,
         false, checkLifecycle},
        {"values", "every parameter and the clock sent hostile values, each then drawn", true,
         false, checkValues},
        {"host-contract", "no GL error and the host's state back after every call; valid output",
         true, false, checkHostContract},
        {"leaks", "GL objects back to the host's count with no instance; memory growth", true,
         false, checkLeaks},
        {"padded-texture", "an input larger than its image: the padding stays out", true, true,
         checkPaddedTexture},
        {"tiny-input", "a 1x1 input", true, true, checkTinyInput},
        {"no-input", "a frame with no input texture ends cleanly", true, true, checkNoInput},
    };
    return checks;
}

const CheckDefinition* findCheck(const std::string& name) {
    for (const CheckDefinition& check : batteryChecks())
        if (name == check.name) return &check;
    return nullptr;
}

int runCheckChild(const std::string& name, const std::string& pluginPath,
                  const std::string& resultPath) {
    ResultFile result(resultPath);
    if (!result.isOpen()) return 3;
    const CheckDefinition* check = findCheck(name);
    if (check == nullptr) {
        result.verdict(failed("no check is called \"" + name + "\""));
        return 0;
    }
    std::string error;
    result.doing("loading the library");
    headless::PluginLibrary plugin;
    if (!plugin.load(pluginPath, &error)) {
        result.verdict(failed(error));
        return 0;
    }
    headless::HostContext context;
    if (check->needsContext) {
        result.doing("making a GL context");
        if (!context.create(&error)) {
            result.verdict(failed("no GL context: " + error));
            return 0;
        }
        result.info("renderer",
                    std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))) + ", " +
                        reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    }
    CheckSession session(plugin, result);
    const Verdict verdict = check->run(session);
    session.releaseObjects();
    result.verdict(verdict);
    result.doing("unloading the library");
    return 0;
}

int runBattery(const BatteryOptions& options) {
    const std::string folder = makeTemporaryFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "quarn-hostcheck: cannot make a temporary folder\n");
        return 1;
    }
    std::printf("quarn-hostcheck: %s\n", options.pluginPath.c_str());
    std::fflush(stdout);
    std::vector<CheckLine> lines;
    ReportFacts facts;
    facts.pluginFile = options.pluginPath;
    facts.context = options.context;
    std::string blocked; // why the checks after the library's cannot run
    bool isSource = false;
    for (const CheckDefinition& check : batteryChecks()) {
        CheckLine line{check.name, {}};
        if (!blocked.empty()) {
            line.verdict = skipped(blocked);
        } else if (isSource && check.forEffectsOnly) {
            line.verdict = skipped("a source takes no input");
        } else {
            const std::string resultPath = folder + "/" + check.name + ".result";
            const ChildOutcome outcome = runChild(
                options.self, {kRunCheckOption, check.name, options.pluginPath, resultPath},
                folder + "/" + check.name + ".log", options.timeLimitSeconds);
            const ResultRecord record = readResultFile(resultPath);
            line.verdict = judgeChild(outcome, record, options.timeLimitSeconds);
            if (facts.renderer.empty()) facts.renderer = infoValue(record, "renderer");
            if (std::string(check.name) == "library") {
                const std::string type = infoValue(record, "type");
                isSource = type == "1";
                if (!infoValue(record, "name").empty())
                    facts.pluginName = infoValue(record, "name") + " (" + infoValue(record, "id") +
                                       "), " + typeWord(type) + ", FFGL " +
                                       infoValue(record, "api") +
                                       (infoValue(record, "version").empty()
                                            ? ""
                                            : ", version " + infoValue(record, "version"));
                if (line.verdict.status != CheckStatus::Ok)
                    blocked = "the library check did not pass";
            }
        }
        printLine(line);
        lines.push_back(line);
    }
    removeTemporaryFolder(folder);
    std::printf("%s\n", summaryLine(lines).c_str());
    if (!facts.renderer.empty()) std::printf("GL: %s\n", facts.renderer.c_str());
    std::string error;
    if (!options.reportPath.empty() && !writeReport(options.reportPath, facts, lines, &error)) {
        std::fprintf(stderr, "quarn-hostcheck: %s\n", error.c_str());
        return 1;
    }
    for (const CheckLine& line : lines)
        if (line.verdict.status == CheckStatus::Fail) return 1;
    return 0;
}

} // namespace fx::hostcheck

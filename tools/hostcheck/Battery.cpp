// Running the battery: the table of checks, the children that run them and the lines they give.
#include "tools/hostcheck/Battery.h"

#include "tools/headless/HostContext.h"
#include "tools/hostcheck/CheckSession.h"
#include "tools/hostcheck/Checks.h"
#include "tools/hostcheck/ChildProcess.h"
#include "tools/hostcheck/Report.h"

#include "tools/support/Sha256.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace fx::hostcheck {

namespace {

// %g drops trailing zeros: 60.0 gives "60 s" and 2.5 gives "2.5 s".
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

/// Once a plugin's pace is known, a step may take this many frames' time before it counts as no
/// answer, when that is longer than the time limit.
constexpr double kPaceFactor = 20.0;

// The line of a check from how its child ended and what it wrote.
Verdict judgeChild(const ChildOutcome& outcome, const ResultRecord& record) {
    // The last step the child wrote tells which call it was in when it hung or died; the text
    // stays empty if it wrote none.
    const std::string during = record.lastStep.empty() ? "" : " (during: " + record.lastStep + ")";
    switch (outcome.kind) {
    case ChildOutcome::Kind::NotStarted: return failed(outcome.description);
    case ChildOutcome::Kind::TimedOut:
        return failed("no answer within " + secondsText(outcome.limitSeconds) + during);
    case ChildOutcome::Kind::Crashed:
        // The buffer of a string query ends at a guard page: an overrun crashes in that call.
        if (record.lastStepGuarded && !record.hasVerdict)
            return failed(
                record.lastStep + " crashed (" + outcome.description +
                "), most likely by writing past the end of the host's buffer onto the guard "
                "page behind it");
        // A crash fails the check even if a passing verdict was already written, for instance when
        // the plugin dies while it is being unloaded.
        return failed("crashed (" + outcome.description + ")" +
                      (record.hasVerdict ? " after its check" : "") + during);
    case ChildOutcome::Kind::Exited: break;
    }
    // A normal exit proves nothing by itself: the plugin may have ended the process from inside a
    // call, before the check reached its verdict.
    if (!record.hasVerdict)
        return failed("ended with status " + std::to_string(outcome.exitCode) + " and no answer" +
                      during);
    // runCheckChild() returns 0 once a verdict is written, so another status arose after that. It
    // turns even a passing verdict into a failure, with the original reason kept in front.
    if (outcome.exitCode != 0)
        return failed(record.verdict.reason + "; then ended with status " +
                      std::to_string(outcome.exitCode));
    return record.verdict;
}

// Returns the first entry with this key. A missing key and an empty value both come back as an
// empty string, which callers treat as "not written".
std::string infoValue(const ResultRecord& record, const std::string& key) {
    for (const auto& [k, v] : record.info)
        if (k == key) return v;
    return {};
}

void printLine(const CheckLine& line) {
    std::printf("%-4s  %-14s  %s\n", statusWord(line.verdict.status), line.name.c_str(),
                line.verdict.reason.c_str());
    for (const std::string& note : line.verdict.notes)
        std::printf("note  %-14s  %s\n", line.name.c_str(), note.c_str());
    // Flushed per check, so that the line shows up at once even when stdout is a pipe and the next
    // check runs for minutes.
    std::fflush(stdout);
}

// The pace a child wrote ("info frame-seconds"), below 0 while it has written none.
double paceIn(const ResultRecord& record) {
    const std::string text = infoValue(record, "frame-seconds");
    return text.empty() ? -1.0 : std::strtod(text.c_str(), nullptr);
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    char text[40] = "unknown";
    // gmtime may return null, in which case the text stays "unknown".
    if (const std::tm* utc = std::gmtime(&now))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
    return text;
}

// Runs one check in its child. The child writes a step before each call it makes, so it is
// hung only when it stays silent longer than the time limit, or, once its frames have been
// timed, longer than kPaceFactor frames when that is more.
ChildOutcome runWatched(const BatteryOptions& options, const CheckDefinition& check,
                        const std::string& resultPath, const std::string& logPath,
                        double knownPace) {
    // Below 0 means not known yet, here as in `knownPace`. The latter comes from an earlier check;
    // this one is found while the child is still running.
    double childPace = -1.0;
    // The size of the result file stands for progress, since the child writes to it at each step.
    // A file that does not exist yet, or cannot be queried, counts as size 0 rather than as an
    // error.
    const auto progress = [&resultPath] {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(resultPath, error);
        return error ? std::uintmax_t{0} : size;
    };
    std::uintmax_t lastSize = 0;
    ChildWatch watch;
    watch.progress = progress;
    watch.limitSeconds = [&] {
        // The file is parsed only while no pace is known and its size has changed since the last
        // look. The size is noted before the read, so a line added during the read shows as a
        // change next time.
        if (childPace < 0.0 && knownPace < 0.0 && progress() != lastSize) {
            lastSize = progress();
            childPace = paceIn(readResultFile(resultPath));
        }
        const double pace = std::max(knownPace, childPace);
        // The pace can only lengthen the limit. With a limit of 60 s, 4 s a frame gives 20 * 4 =
        // 80 s, while 0.5 s a frame gives 10 s and the limit stays at 60 s.
        return std::max(options.timeLimitSeconds, pace > 0.0 ? kPaceFactor * pace : 0.0);
    };
    // The arguments after the option are in the order of runCheckChild()'s parameters: check name,
    // plugin path, result path.
    return runChild(options.self, {kRunCheckOption, check.name, options.pluginPath, resultPath},
                    logPath, watch);
}

// The library check runs even if --check leaves it out, because runBattery() takes the plugin's
// type from it and uses its verdict to decide whether the rest can run.
bool isAsked(const BatteryOptions& options, const std::string& name) {
    return name == "library" || options.only.empty() ||
           std::find(options.only.begin(), options.only.end(), name) != options.only.end();
}

const char* typeWord(const std::string& type) {
    return type == "0" ? "effect" : type == "1" ? "source" : type == "2" ? "mixer" : "unknown type";
}

} // namespace

// runBattery() walks the table in this order, and "library" has to stay first: the rows after it
// depend on the type and the verdict it yields. The names also serve as --check values, as the
// child's argument and as file names in the temporary folder, so they must be unique and fit for a
// file name.
const std::vector<CheckDefinition>& batteryChecks() {
    static const std::vector<CheckDefinition> checks = {
        {"library", "loads, exports plugMain, an FFGL 2.x effect, source or mixer", false,
         CheckFor::Every, checkLibrary},
        {"listing", "information, capabilities and parameters with no GL context", false,
         CheckFor::Every, checkListing},
        {"lifecycle", "instances made, resized, drawn in turn, released; re-initialised", true,
         CheckFor::Every, checkLifecycle},
        {"values", "the defaults, each parameter swept alone and all at once; hostile values", true,
         CheckFor::Every, checkValues},
        {"host-contract", "no GL error and the host's state back after every call; valid output",
         true, CheckFor::Every, checkHostContract},
        {"leaks", "GL objects back to the host's count with no instance; memory growth", true,
         CheckFor::Every, checkLeaks},
        {"padded-texture", "an input larger than its image: the padding stays out", true,
         CheckFor::Inputs, checkPaddedTexture},
        {"tiny-input", "a 1x1 input", true, CheckFor::Inputs, checkTinyInput},
        {"no-input", "a frame with no input texture ends cleanly", true, CheckFor::Inputs,
         checkNoInput},
        {"mixer-inputs", "a mixer's inputs of different sizes, or one missing", true,
         CheckFor::TwoInputs, checkMixerInputs},
    };
    return checks;
}

// The pointer refers to an entry of the static table, so it stays valid until the process ends. An
// unknown name gives null.
const CheckDefinition* findCheck(const std::string& name) {
    for (const CheckDefinition& check : batteryChecks())
        if (name == check.name) return &check;
    return nullptr;
}

int runCheckChild(const std::string& name, const std::string& pluginPath,
                  const std::string& resultPath) {
    ResultFile result(resultPath);
    // With no result file there is nowhere to write a verdict, so the exit status is what tells
    // the parent.
    if (!result.isOpen()) return 3;
    const CheckDefinition* check = findCheck(name);
    if (check == nullptr) {
        result.verdict(failed("no check is called \"" + name + "\""));
        // Status 0 although the check failed: the failure is in the verdict, and another status
        // would make judgeChild() add "then ended with status" to it.
        return 0;
    }
    std::string error;
    result.doing("loading the library");
    headless::PluginLibrary plugin;
    if (!plugin.load(pluginPath, &error)) {
        result.verdict(failed(error));
        return 0;
    }
    // Declared after `plugin` and before `session`, so on return the session goes first, then the
    // GL context, and the library is unloaded last, when neither of them is left.
    headless::HostContext context;
    if (check->needsContext) {
        result.doing("making a GL context");
        if (!context.create(&error)) {
            result.verdict(failed("no GL context: " + error));
            return 0;
        }
        // Goes into the result file because the parent makes no GL context itself; runBattery()
        // picks it up for its summary and the report.
        result.info("renderer",
                    std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))) + ", " +
                        reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    }
    CheckSession session(plugin, result);
    const Verdict verdict = check->run(session);
    // Runs before the verdict is written and while the context still exists. A crash or hang in
    // here therefore leaves no verdict and is reported as one during the check.
    session.releaseObjects();
    result.verdict(verdict);
    // The unloading itself happens in the destructor of `plugin`, after the return. Writing the
    // step first lets judgeChild() say "after its check (during: unloading the library)" if the
    // plugin crashes there.
    result.doing("unloading the library");
    return 0;
}

// Goes through the table one child at a time and carries three things from one check to the next:
// why the rest is blocked, the plugin's type and its pace.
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
    facts.date = utcNow();
    facts.checkerVersion = std::string("quarn-hostcheck ") + FX_CHECKER_VERSION;
    facts.pluginFile = options.pluginPath;
    // A plugin file that cannot be hashed leaves this empty and does not stop the run; the library
    // check is what reports on loading it.
    facts.pluginSha256 = support::sha256OfFile(options.pluginPath).value_or("");
    facts.context = options.context;
    std::string blocked; // why the checks after the library's cannot run
    std::string type = "0";
    double pace = -1.0;
    for (const CheckDefinition& check : batteryChecks()) {
        // The -1 seconds remain for a check that is skipped, which tells it apart from one that
        // ran very fast.
        CheckLine line{check.name, {}, -1.0};
        // The order of these tests decides which reason is printed: a failed library check comes
        // before "not asked for", and that before the type. An effect (type 0) skips just
        // "mixer-inputs", a source (1) skips all four checks on inputs, and a mixer (2) skips none
        // for its type.
        if (!blocked.empty()) {
            line.verdict = skipped(blocked);
        } else if (!isAsked(options, check.name)) {
            line.verdict = skipped("not asked for (--check)");
        } else if (type == "1" && check.checkFor != CheckFor::Every) {
            line.verdict = skipped("a source takes no input");
        } else if (type != "2" && check.checkFor == CheckFor::TwoInputs) {
            line.verdict = skipped("only a mixer takes two inputs");
        } else {
            const std::string resultPath = folder + "/" + check.name + ".result";
            const auto start = std::chrono::steady_clock::now();
            const ChildOutcome outcome =
                runWatched(options, check, resultPath, folder + "/" + check.name + ".log", pace);
            line.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const ResultRecord record = readResultFile(resultPath);
            line.verdict = judgeChild(outcome, record);
            // The first check that writes a renderer settles it; "library" and "listing" run
            // without a GL context and write none.
            if (facts.renderer.empty()) facts.renderer = infoValue(record, "renderer");
            // The first check to time its frames sets the pace for the rest of the run. Later
            // children start with it as `knownPace`, so even their first steps get the longer
            // limit.
            if (pace < 0.0 && paceIn(record) >= 0.0) {
                pace = paceIn(record);
                char text[200];
                std::snprintf(text, sizeof text,
                              "%.2f s a frame at %s (the median of frames 2 to %u)", pace,
                              infoValue(record, "frame-size").c_str(), kPaceFrames + 1);
                facts.pace = text;
                // A slow plugin gets a note, not a failure. At 5 s a frame and a 60 s limit the
                // note promises 20 * 5 = 100 s, the same formula runWatched() applies.
                if (pace > kSlowFrameSeconds)
                    line.verdict.notes.push_back(
                        std::string("slow: ") + text + "; from here on a step may take up to " +
                        secondsText(std::max(options.timeLimitSeconds, kPaceFactor * pace)) +
                        " before it counts as no answer");
            }
            if (std::string(check.name) == "library") {
                // Replaces the starting "0". If the child died before writing its type this
                // becomes empty, but then the verdict is not Ok and `blocked` skips the rest
                // before the type is looked at.
                type = infoValue(record, "type");
                if (!infoValue(record, "name").empty())
                    facts.pluginName = infoValue(record, "name") + " (" + infoValue(record, "id") +
                                       "), " + typeWord(type) + ", FFGL " +
                                       infoValue(record, "api") +
                                       (infoValue(record, "version").empty()
                                            ? ""
                                            : ", version " + infoValue(record, "version"));
                // Anything but Ok blocks the later checks, as they would load the same library and
                // fail for the same cause.
                if (line.verdict.status != CheckStatus::Ok)
                    blocked = "the library check did not pass";
            }
        }
        printLine(line);
        lines.push_back(line);
    }
    // The result files are no longer needed here: what the summary and the report use has been
    // copied into `lines` and `facts`.
    removeTemporaryFolder(folder);
    std::printf("%s\n", summaryLine(lines).c_str());
    if (!facts.renderer.empty()) std::printf("GL: %s\n", facts.renderer.c_str());
    std::string error;
    // A report that was asked for and cannot be written gives status 1 even when the checks
    // passed, so a script does not go on without it.
    if (!options.reportPath.empty() && !writeReport(options.reportPath, facts, lines, &error)) {
        std::fprintf(stderr, "quarn-hostcheck: %s\n", error.c_str());
        return 1;
    }
    // Skipped checks do not count as failures, so a run limited by --check can still end with 0.
    for (const CheckLine& line : lines)
        if (line.verdict.status == CheckStatus::Fail) return 1;
    return 0;
}

} // namespace fx::hostcheck

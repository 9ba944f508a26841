// quarn-hostcheck: a small FFGL host that proves a plugin build in a real GL 4.1 core context.
// With no mode option it runs the host-behaviour battery on any FFGL 2.x library (Battery.h).
// With --out it loads the library by path, lists its information and parameters, and draws a
// table of settings through plugMain into a framebuffer of its own, checking GL errors and the
// host state after every call; the last frame of each case is written as <case>.png to look at
// and as <case>.pam, which --compare reads. Built for Linux (EGL)
// and Windows (WGL; runs under Wine), so one build's pictures can be compared with the other's.
// Usage: quarn-hostcheck [PLUGIN] [--report FILE.md] [--context egl|wgl] [--time-limit SECONDS]
//                        [--check NAME[,NAME...]]
//        quarn-hostcheck [--plugin PATH] --out FOLDER
//        quarn-hostcheck [--plugin PATH] --without-context
//        quarn-hostcheck --compare REFERENCE_FOLDER FOLDER [--tolerance N] [--min-share F]
// Set FX_DEMO_CLOCK so that the plugin's clock is the host time both builds are given, and
// FX_EXPECT_RENDERER=TEXT to fail unless the GL renderer string contains TEXT.
#include "tools/headless/HostContext.h"
#include "tools/hostcheck/Battery.h"
#include "tools/hostcheck/CheckCases.h"
#include "tools/hostcheck/Checks.h"
#include "tools/hostcheck/ChildProcess.h"
#include "tools/support/Arguments.h"
#include "tools/support/ExecutablePath.h"
#include "tools/support/Messages.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace fx::headless;
using namespace fx::hostcheck;
using fx::support::fail;

// Prints the plugin's own account of itself before any case is drawn. The parameters are asked for
// with a live instance because display names are read only when the instance is not null.
void listPlugin(const HeadlessHost& host, FFInstanceID instance) {
    if (const PluginInfoStruct* info = host.pluginInfo()) {
        // The name and id are fixed-size fields that need not end in a zero byte, so the
        // precisions 16 and 4 keep printf from reading past them.
        std::printf("plugin \"%.16s\" id \"%.4s\" API %u.%u type %u\n", info->PluginName,
                    info->PluginUniqueID, info->APIMajorVersion, info->APIMinorVersion,
                    info->PluginType);
    }
    // The extended block is optional: when the plugin gives none, the version line is left out and
    // the listing goes on.
    if (const PluginExtendedInfoStruct* ext = host.extendedInfo())
        std::printf("version %u.%u\n", ext->PluginMajorVersion, ext->PluginMinorVersion);
    for (const ParameterInfo& p : host.parameters(instance)) {
        std::printf("  %2u %-14s %-16s", p.index, p.name.c_str(), p.displayName.c_str());
        if (p.type == fx::ffgl::kParamOption) {
            std::string labels;
            // A separator goes in front of a label once the text holds something, so the labels A,
            // B and C print as "A | B | C".
            for (const std::string& label : p.optionLabels)
                labels += (labels.empty() ? "" : " | ") + label;
            std::printf(" option %g of %s\n", p.defaultValue, labels.c_str());
        } else {
            std::printf(" range %g in %g..%g\n", p.defaultValue, p.min, p.max);
        }
    }
}

// Setup comes in a fixed order: GL context, renderer check, library, probe instance, then the
// cases. A failure during setup ends the run at once, while a failing case is counted and the next
// one is still drawn.
int runChecks(const std::string& pluginPath, const std::string& outFolder) {
    // Only a warning: the cases are still drawn and checked, but their pictures are of little use
    // to --compare.
    if (std::getenv("FX_DEMO_CLOCK") == nullptr)
        std::fprintf(stderr, "quarn-hostcheck: FX_DEMO_CLOCK is not set; the plugin's clock "
                             "follows the wall clock and pictures differ from run to run\n");
    std::string error;
    HostContext context;
    // This must succeed before the lines below, since glGetString answers null with no context
    // current and a std::string cannot be built from null.
    if (!context.create(&error)) return fail(error);
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("GL %s on %s (%s)\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                renderer.c_str(), context.displayKind().c_str());
    // A job that checks another GL names it, so that a fallback to any other driver fails.
    if (const char* expected = std::getenv("FX_EXPECT_RENDERER");
        expected != nullptr && renderer.find(expected) == std::string::npos)
        return fail("the GL renderer is \"" + renderer + "\", not one with \"" + expected +
                    "\" (FX_EXPECT_RENDERER)");
    // Declared after the context and before the host on purpose: locals are destroyed in reverse
    // order, so the host goes first, then the library, and the GL context last.
    PluginLibrary plugin;
    if (!plugin.load(pluginPath, &error)) return fail(error);
    const HeadlessHost host(plugin);

    // A small instance that serves only to list the parameters. It is released before the first
    // case, and runCase is handed the host rather than this instance.
    FFInstanceID probe = host.instantiate(64, 64);
    if (probe == nullptr) return fail("the plugin failed to instantiate");
    listPlugin(host, probe);
    host.deinstantiate(probe);

    int failures = 0;
    for (const CheckCase& c : checkCases()) {
        RgbaImage image;
        // The chain stops at the first step that fails, so a case that fails its checks writes no
        // picture and a failed PAM leaves no PNG. Whichever step failed, its reason is in error.
        if (!runCase(host, c, &image, &error) ||
            !writePam(outFolder + "/" + c.name + ".pam", image, &error) ||
            !writePng(outFolder + "/" + c.name + ".png", image, &error)) {
            fx::support::message(error);
            ++failures;
            continue;
        }
        std::printf("%-36s %ux%u drawn\n", c.name, image.width, image.height);
    }
    host.deinitialise();
    // One failed case is enough for exit status 1, so a script can rely on the status without
    // reading the output.
    return failures == 0 ? 0 : 1;
}

// With no GL context current the plugin cannot load its entry points: it must refuse the
// instance with a failure, not crash.
int checkWithoutContext(const std::string& pluginPath) {
    std::string error;
    PluginLibrary plugin;
    if (!plugin.load(pluginPath, &error)) return fail(error);
    const HeadlessHost host(plugin);
    // No HostContext is made on this path, so a null instance is the result wanted here and a
    // non-null one is the failure.
    FFInstanceID instance = host.instantiate(64, 64);
    if (instance != nullptr) {
        host.deinstantiate(instance);
        return fail("the plugin made an instance with no GL context current");
    }
    std::printf("without a GL context the instantiation fails cleanly\n");
    host.deinitialise();
    return 0;
}

// Walks the same case table that runChecks draws from, so both folders need a PAM for each case. A
// picture that is missing or cannot be compared counts as a failure, not as a skip, and the
// remaining rows are still printed.
int compareFolders(const std::string& reference, const std::string& folder, int tolerance,
                   double minShare) {
    int failures = 0;
    std::printf("%-36s %22s %12s\n", "case", "share within tolerance", "largest");
    for (const CheckCase& c : checkCases()) {
        // Fresh for each case, so a failed read cannot leave the previous case's picture or
        // figures to be judged again.
        RgbaImage a, b;
        Match match;
        std::string error;
        const std::string file = std::string("/") + c.name + ".pam";
        if (!readPam(reference + file, &a, &error) || !readPam(folder + file, &b, &error) ||
            !comparePictures(a, b, tolerance, &match, &error)) {
            std::printf("%-36s %s\n", c.name, error.c_str());
            ++failures;
            continue;
        }
        // Only the share decides; the largest difference is printed for information. With a
        // minimum of 0.99, a share of 0.985 prints as 98.500 % and DIFFERENT, while exactly 0.99
        // passes.
        const bool ok = match.shareWithin >= minShare;
        std::printf("%-36s %20.3f %% %8d/255  %s\n", c.name, 100.0 * match.shareWithin,
                    match.largestDifference, ok ? "ok" : "DIFFERENT");
        if (!ok) ++failures;
    }
    return failures == 0 ? 0 : 1;
}

#if defined(_WIN32)
// The one kind of context this build can make. main compares --context with it and hands it to the
// battery.
constexpr const char* kContextKind = "wgl";
#else
constexpr const char* kContextKind = "egl";
#endif
// The help text repeats this number by hand, so the two must change together.
constexpr double kDefaultTimeLimitSeconds = 60.0;

// The help is cut in two because printUsage puts the list of checks between the halves, taken from
// the battery's own table so that it cannot fall behind the checks.
const char* const kUsage =
    R"(Usage: quarn-hostcheck [PLUGIN] [--report FILE.md] [--context egl|wgl] [--time-limit SECONDS]
                       [--check NAME[,NAME...]]
       quarn-hostcheck [--plugin PATH] --out FOLDER
       quarn-hostcheck [--plugin PATH] --without-context
       quarn-hostcheck --compare REFERENCE_FOLDER FOLDER [--tolerance N] [--min-share F]

A small FFGL host that proves a plugin build in a real GL 4.1 core context. Without PLUGIN (or
--plugin PATH) it loads the Quarn Corvane library built beside it.

With no mode option it runs a fixed battery of what hosts do to any FFGL 2.x effect, source or
mixer, through plugMain only, each check in a process of its own watched for a plugin that stops
answering, and prints one line per check (ok, FAIL or skip, and why), a "note" line for what is
worth knowing but fails nothing, and a summary; it exits with 0 only when no check failed:
)";

// The defaults quoted here (60 seconds, share 0.99, 3 levels) are plain text; the values that
// count are set in main and in kDefaultTimeLimitSeconds.
const char* const kModes = R"(
  --report FILE.md      also write the results as a Markdown page to file as evidence: date,
                        checker version, the plugin's file and SHA-256, GL renderer and version,
                        each check's result, time and notes
  --context egl|wgl     the GL context to check in: egl on Linux, wgl on Windows (the default)
  --time-limit SECONDS  the longest a check may go without an answer from the plugin (60); once
                        its first frames are timed, up to 20 frames' time when that is longer
  --check NAME,...      run only these checks (and library); the others are listed as skipped

The other modes:
  --out FOLDER          list the plugin, draw a table of settings, check GL errors and the
                        host's state after every call, and write the last frame of each case
                        into FOLDER (which must exist) as CASE.png (to look at) and CASE.pam
                        (what --compare reads)
  --without-context     check that the plugin refuses an instance when no GL context is current
  --compare A B         compare the pictures of two --out folders (a Linux and a Windows build):
                        a case passes when a share of --min-share (0.99) of its channels lies
                        within --tolerance (3) levels
  -h, --help            print this help and exit

Set FX_DEMO_CLOCK=1 so that the plugin's clock is the host time both builds are given.
)";

void printUsage() {
    std::fputs(kUsage, stdout);
    for (const CheckDefinition& check : batteryChecks())
        std::printf("  %-20s  %s\n", check.name, check.summary);
    std::fputs(kModes, stdout);
}

} // namespace

// Reads the whole command line first and then picks one mode, so options may come in any order. A
// bad argument ends the run before a plugin is loaded.
int main(int argc, char** argv) {
    fx::support::setToolName("quarn-hostcheck");
    // A child of the battery: --run-check NAME PLUGIN RESULT_FILE.
    if (argc == 5 && std::string(argv[1]) == kRunCheckOption)
        return runCheckChild(argv[2], argv[3], argv[4]);
    // The fallback when no plugin is named; a bare PLUGIN argument or --plugin replaces it.
    std::string pluginPath = fx::support::besideExecutable(argv[0], FX_DEFAULT_PLUGIN_NAME);
    std::string outFolder, reference, compared, reportPath;
    bool withoutContext = false, pluginNamed = false;
    double timeLimit = kDefaultTimeLimitSeconds;
    std::vector<std::string> only;
    int tolerance = 3;
    double minShare = 0.99;
    fx::support::ArgumentCursor args(argc, argv);
    while (args.next()) {
        // Acts at once, so arguments after it are not looked at, but a bad argument before it has
        // already ended the run.
        if (args.is("-h") || args.is("--help")) {
            printUsage();
            return 0;
        } else if (args.is("--plugin", 1)) {
            pluginPath = args.value();
            // Marks the plugin as given, so that a later bare word is not taken for a second one.
            pluginNamed = true;
        } else if (args.is("--report", 1)) {
            reportPath = args.value();
        } else if (args.is("--context", 1)) {
            const std::string kind = args.value();
            // Two separate refusals: a word that is no context kind at all, and a real kind that
            // this build lacks. A value that passes both equals kContextKind, so nothing needs
            // storing.
            if (kind != "egl" && kind != "wgl")
                return fail("--context takes egl or wgl, not '" + kind + "'");
            if (kind != kContextKind)
                return fail(std::string("--context ") + kind + ": this build has only " +
                            kContextKind + " contexts (the " +
                            (kind == "wgl" ? "Windows" : "Linux") + " build has " + kind + ")");
        } else if (args.is("--check", 1)) {
            std::string names = args.value();
            // Splits at commas. For "a,b" the first pass takes "a" and sets start to 2; the second
            // finds no comma, takes "b" and sets start to 4, past the size of 3, which ends the
            // loop. Because the test is <=, a trailing comma gives one more, empty name to look
            // up.
            for (std::size_t start = 0; start <= names.size();) {
                const std::size_t comma = std::min(names.find(',', start), names.size());
                const std::string name = names.substr(start, comma - start);
                if (findCheck(name) == nullptr)
                    return fail("--check: there is no check called '" + name + "'; see --help");
                // Names add up, so --check may be given more than once.
                only.push_back(name);
                start = comma + 1;
            }
        } else if (args.is("--time-limit", 1)) {
            // The range runs from a thousandth of a second to a day, which also keeps out zero and
            // negative limits.
            const auto seconds = args.number(1e-3, 86400.0);
            if (!seconds) return fail(args.takes("a number of seconds above 0"));
            timeLimit = *seconds;
        } else if (!args.current().empty() && args.current()[0] != '-' && !pluginNamed) {
            // A bare word counts as the plugin only while none has been named and it does not
            // start with a dash; a second one falls through to the later branches.
            pluginPath = args.current();
            pluginNamed = true;
        } else if (args.is("--out", 1)) {
            outFolder = args.value();
        } else if (args.is("--compare", 2)) {
            // The two values are taken in separate statements because their order matters: the
            // reference folder comes first.
            reference = args.value();
            compared = args.value();
        } else if (args.is("--without-context")) {
            withoutContext = true;
        } else if (args.is("--tolerance", 1)) {
            // Levels are steps of an 8-bit channel, so 255 would accept any difference.
            const auto levels = args.wholeNumber(0, 255);
            if (!levels) return fail(args.takes("a whole number of levels from 0 to 255"));
            tolerance = static_cast<int>(*levels);
        } else if (args.is("--min-share", 1)) {
            const auto share = args.number(0.0, 1.0);
            if (!share) return fail(args.takes("a share from 0 to 1"));
            minShare = *share;
        } else {
            return fail(args.unknown(
                "PLUGIN [--report FILE.md] [--context egl|wgl] [--time-limit "
                "S] [--check NAMES], --plugin PATH --out FOLDER, --without-context, or "
                "--compare REFERENCE FOLDER [--tolerance N] [--min-share F]; "
                "see --help"));
        }
    }
    // When several modes are given, the first in this order wins: --compare, --without-context,
    // --out, then the battery. Comparing needs no plugin, so pluginPath is not used for it.
    // Options of another mode are ignored, such as --report beside --out.
    if (!reference.empty()) return compareFolders(reference, compared, tolerance, minShare);
    if (withoutContext) return checkWithoutContext(pluginPath);
    if (!outFolder.empty()) return runChecks(pluginPath, outFolder);
    BatteryOptions battery;
    // The battery needs this program's own path because each check runs in a child process, which
    // comes back through the kRunCheckOption branch at the top of main.
    battery.self = currentExecutable(argv[0]);
    battery.pluginPath = pluginPath;
    battery.reportPath = reportPath;
    battery.context = kContextKind;
    battery.timeLimitSeconds = timeLimit;
    battery.only = only;
    return runBattery(battery);
}

// The two diagnostics, switched on from outside as a user would: the pass-time line on standard
// error (FX_PASS_TIMES) and the performance log ("perf_on" marker or FX_PERF). Both switches are
// read from the environment of the process, so every case runs this binary again as a child
// host with an environment of its own and judges what the child reports and writes.
#include "framework/PerfLog.h"
#include "host/Dispatcher.h"
#include "tools/headless/EglContext.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/headless/PluginLibrary.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fx::test {
namespace {

namespace fs = std::filesystem;
using headless::GlStateSnapshot;
using headless::HeadlessHost;
using headless::InputTexture;
using headless::OutputTarget;

// --- The child host ---------------------------------------------------------------------------

[[noreturn]] void childFail(const std::string& why) {
    std::printf("FAIL: %s\n", why.c_str());
    std::fflush(stdout);
    std::exit(1);
}

/// Every name a query could have in a fresh context; none may be a query object.
bool anyQueryExists() {
    for (GLuint name = 1; name < 2048; ++name)
        if (glIsQuery(name) == GL_TRUE) return true;
    return false;
}

/// One host with one instance of the effect at W × H and a patterned input, checking after every
/// frame that the call succeeded, raised no GL error and left the host's state as it was.
class ChildHost {
public:
    ChildHost(const headless::PluginLibrary& plugin, FFUInt32 W, FFUInt32 H) : host_(plugin) {
        std::string error;
        if (!context_.create(&error)) childFail(error);
        instance_ = host_.instantiate(W, H);
        if (instance_ == nullptr) childFail("instantiation failed");
        std::vector<std::uint8_t> px(W * H * 4, 255);
        for (std::size_t i = 0; i < px.size(); i += 4)
            px[i] = static_cast<std::uint8_t>(i % 251);
        if (!input_.create(px.data(), W, H, 0, 0, &error) ||
            !output_.create(W, H, headless::TargetFormat::Rgba8, &error))
            childFail(error);
    }
    ~ChildHost() {
        if (instance_ != nullptr) host_.deinstantiate(instance_);
    }
    ChildHost(const ChildHost&) = delete;
    ChildHost& operator=(const ChildHost&) = delete;

    /// One frame; with `hostQuery` the host keeps a time-elapsed query of its own running
    /// around the call.
    void frame(double time, bool hostQuery = false) {
        host_.setTime(instance_, time);
        HeadlessHost::bindOutput(output_);
        GLuint query = 0;
        if (hostQuery) {
            glGenQueries(1, &query);
            glBeginQuery(GL_TIME_ELAPSED, query);
        }
        const GlStateSnapshot before = GlStateSnapshot::capture();
        const FFUInt32 result =
            host_.processFrame(instance_, {input_.record()}, output_.framebuffer());
        const GlStateSnapshot after = GlStateSnapshot::capture();
        const GLenum error = glGetError();
        if (hostQuery) {
            glEndQuery(GL_TIME_ELAPSED);
            glDeleteQueries(1, &query);
        }
        if (result != ffgl::kSuccess) childFail("a frame failed");
        if (error != GL_NO_ERROR) childFail("GL error " + std::to_string(error) + " after a frame");
        if (before != after) childFail("host state changed: " + before.describeDifference(after));
    }

    void setParameter(const char* name, float value) {
        const auto index = host_.findParameter(name);
        if (!index) childFail(std::string("no parameter ") + name);
        host_.setParameter(instance_, *index, value);
    }

    void deinstantiate() {
        host_.deinstantiate(instance_);
        instance_ = nullptr;
    }

private:
    headless::EglContext context_;
    HeadlessHost host_;
    FFInstanceID instance_ = nullptr;
    InputTexture input_;
    OutputTarget output_;
};

/// Through the built library at a size where the print's main pass outweighs the fixed-size
/// fields: 30 frames at full scale, then 30 with a host query running.
int childPassTimes() {
    headless::PluginLibrary plugin;
    std::string error;
    if (!plugin.load(FX_PLUGIN_PATH, &error)) childFail(error);
    ChildHost host(plugin, 1920, 1080);
    double time = 1.0;
    for (int f = 0; f < 30; ++f)
        host.frame(time += 1.0 / 60.0);
    std::fflush(stderr);
    std::printf("HOST QUERY\n");
    std::fflush(stdout);
    for (int f = 0; f < 30; ++f)
        host.frame(time += 1.0 / 60.0, true);
    host.deinstantiate();
    std::printf("OK\n");
    return 0;
}

double gNow = 1000.0;
double fakeNow() { return gNow; }

std::size_t lineCount(const fs::path& file) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

/// In-process, on a stepped clock of two frames a second: no switch, then the marker (a folder)
/// appears in $HOME/Documents/QuarnFX, then it goes away again.
int childPerfMarker() {
    setDiagnosticsClock(&fakeNow);
    const headless::PluginLibrary plugin =
        headless::PluginLibrary::fromEntryPoints(&dispatch, nullptr);
    ChildHost host(plugin, 160, 90);
    const fs::path folder = fs::path(std::getenv("HOME")) / "Documents" / "QuarnFX";
    const fs::path log = folder / "perf.log";
    int frames = 0;
    const auto step = [&] {
        gNow += 0.5;
        host.frame(gNow, ++frames % 5 == 0);
    };

    for (int f = 0; f < 12; ++f)
        step();
    if (anyQueryExists()) childFail("a query exists with neither switch on");
    if (fs::exists(log)) childFail("perf.log written with neither switch on");

    fs::create_directories(folder / "perf_on");
    const double markerMade = gNow;
    double on = -1.0;
    while (!fs::exists(log) && gNow < markerMade + 30.0) {
        step();
        if (on < 0.0 && anyQueryExists()) on = gNow;
    }
    if (on < 0.0) childFail("the log never switched on");
    std::printf("on after %.1f s, first line after %.1f s\n", on - markerMade, gNow - markerMade);

    fs::remove(folder / "perf_on");
    const double markerGone = gNow;
    std::size_t settled = 0;
    while (gNow < markerGone + 14.0) {
        step();
        if (gNow < markerGone + 6.25) settled = lineCount(log);
    }
    if (lineCount(log) != settled) childFail("lines were still written 6 s after the marker went");
    host.deinstantiate();
    if (anyQueryExists()) childFail("GL de-initialisation left a query behind");
    std::printf("OK\n");
    return 0;
}

/// In-process: FX_PERF set, first without any QuarnFX folder (the line is lost), then with one.
int childPerfEnvironment() {
    setDiagnosticsClock(&fakeNow);
    const headless::PluginLibrary plugin =
        headless::PluginLibrary::fromEntryPoints(&dispatch, nullptr);
    ChildHost host(plugin, 160, 90);
    const fs::path folder = fs::path(std::getenv("HOME")) / "Documents" / "QuarnFX";
    for (int f = 0; f < 24; ++f)
        host.frame(gNow += 0.5);
    fs::create_directories(folder);
    for (int f = 0; f < 24; ++f)
        host.frame(gNow += 0.5);
    std::printf("lines %zu\n", lineCount(folder / "perf.log"));
    std::printf("OK\n");
    return 0;
}

// --- The parent -----------------------------------------------------------------------------

struct ChildResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Runs this binary as `--child mode` with the test's environment minus the diagnostics'
/// variables, plus `extra` ("NAME=value").
ChildResult runChild(const char* mode, const std::vector<std::string>& extra) {
    const char* dropped[] = {"FX_PERF=", "FX_PASS_TIMES=", "XDG_DOCUMENTS_DIR=", "HOME="};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        bool keep = true;
        for (const char* d : dropped)
            keep = keep && std::strncmp(*e, d, std::strlen(d)) != 0;
        if (keep) env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path dir = fs::temp_directory_path();
    const fs::path out = dir / ("fx_diag_" + std::to_string(getpid()) + "_out.txt");
    const fs::path err = dir / ("fx_diag_" + std::to_string(getpid()) + "_err.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string childFlag = "--child";
    std::string modeArg = mode;
    char* argv[] = {self.data(), childFlag.data(), modeArg.data(), nullptr};
    ChildResult r;
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = readFile(out);
    r.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

/// A fresh, empty folder under the temporary directory, removed with the object.
struct TempHome {
    fs::path path;
    explicit TempHome(const char* name)
        : path(fs::temp_directory_path() / (std::string(name) + std::to_string(getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempHome() { fs::remove_all(path); }
};

TEST(DiagnosticsGLTest, PassTimeLineEveryThirtyFramesWithTheEightStages) {
    const ChildResult r = runChild("pass-times", {"FX_PASS_TIMES=1", "HOME=/nonexistent"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::regex line(R"(passes ms: stab (\S+) fields (\S+) hist (\S+) pre (\S+) state (\S+) )"
                          R"(main (\S+) blit (\S+) debris (\S+))");
    std::vector<std::vector<double>> rows;
    std::istringstream err(r.err);
    for (std::string text; std::getline(err, text);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << "unexpected line on stderr: " << text;
        std::vector<double> row;
        for (std::size_t k = 1; k <= 8; ++k)
            row.push_back(std::stod(m[k].str()));
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 2u) << "one line per 30 frames over 60 frames:\n" << r.err;
    const std::vector<double>& row = rows[0];
    for (std::size_t k = 0; k < 8; ++k)
        if (k != 5) {
            EXPECT_GT(row[5], row[k]) << "main is not the largest stage";
        }
    // Stages with nothing to do: on llvmpipe a query around no work still measures the driver's
    // own bookkeeping, so "nothing" is judged against the main pass.
    EXPECT_LT(row[6], 0.05 * row[5]) << "the blit stage costs next to nothing at full scale";
    EXPECT_LT(row[7], 0.05 * row[5]) << "the debris stage costs next to nothing without debris";
    // While the host's own time-elapsed query runs, the stages are not timed at all.
    for (double v : rows[1])
        EXPECT_EQ(v, 0.0);
}

// With the value "fields" each stage line is followed by the passes of the stab and fields
// stages, whose times are part of their stages' times.
TEST(DiagnosticsGLTest, FieldsValueBreaksTheStabAndFieldsStagesDown) {
    const ChildResult r = runChild("pass-times", {"FX_PASS_TIMES=fields", "HOME=/nonexistent"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::regex stages(R"(passes ms: stab (\S+) fields (\S+) hist \S+ pre \S+ state \S+ )"
                            R"(main \S+ blit \S+ debris \S+)");
    const std::regex passes(R"(field passes ms: input (\S+) history (\S+) mask (\S+) )"
                            R"(blurH (\S+) blurV (\S+) fieldStab (\S+) flowPrep (\S+) )"
                            R"(physics (\S+) preFilter (\S+))");
    std::vector<std::string> lines;
    std::istringstream err(r.err);
    for (std::string text; std::getline(err, text);)
        lines.push_back(text);
    ASSERT_EQ(lines.size(), 4u) << "two lines per 30 frames over 60 frames:\n" << r.err;
    for (std::size_t batch = 0; batch < 2; ++batch) {
        std::smatch s, p;
        ASSERT_TRUE(std::regex_match(lines[2 * batch], s, stages)) << lines[2 * batch];
        ASSERT_TRUE(std::regex_match(lines[2 * batch + 1], p, passes)) << lines[2 * batch + 1];
        std::vector<double> ms;
        for (std::size_t k = 1; k <= 9; ++k)
            ms.push_back(std::stod(p[k].str()));
        const double stab = std::stod(s[1].str()), fields = std::stod(s[2].str());
        if (batch == 1) {
            // The host's own query runs: nothing is timed.
            EXPECT_EQ(stab + fields, 0.0);
            for (double v : ms)
                EXPECT_EQ(v, 0.0);
            continue;
        }
        double fieldPasses = 0.0;
        for (std::size_t k = 2; k < 9; ++k)
            fieldPasses += ms[k];
        // The printed values are rounded to 1 microsecond.
        EXPECT_GE(stab + 2e-3, ms[0] + ms[1]) << "the stab stage holds its passes";
        EXPECT_GE(fields + 1e-2, fieldPasses) << "the fields stage holds its passes";
        for (std::size_t k : {2, 3, 4, 6, 7})
            EXPECT_GT(ms[k], 0.0) << "pass " << k << " runs every frame";
    }
}

TEST(DiagnosticsGLTest, MarkerSwitchesThePerformanceLogOnAndOff) {
    const TempHome home("fx_diag_home_");
    const ChildResult r = runChild("perf-marker", {"HOME=" + home.path.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    double on = 0.0, first = 0.0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "on after %lf s, first line after %lf s", &on, &first), 2)
        << r.out;
    EXPECT_LE(on, 6.25) << "the marker is seen within two checks";
    EXPECT_LE(first, on + 5.25) << "the first line comes one window after switching on";

    const std::string log = readFile(home.path / "Documents" / "QuarnFX" / "perf.log");
    // "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max
    // %5.2f)": name padded to 16, the 160 x 90 viewport, full scale; the stepped clock stands
    // still during a call, so the CPU time is 0.
    const std::regex format(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Quarn Corvane     )"
                            R"(  160x90    scale 100%  +\d+\.\d fps  gpu +-?\d+\.\d\d ms )"
                            R"(\(max +\d+\.\d\d\)  cpu  0\.00 ms \(max  0\.00\))");
    std::istringstream lines(log);
    int count = 0;
    for (std::string text; std::getline(lines, text); ++count)
        EXPECT_TRUE(std::regex_match(text, format)) << "line: '" << text << "'";
    EXPECT_GE(count, 1) << log;
}

TEST(DiagnosticsGLTest, PerfVariableLogsToTheFirstFolderOnceItExists) {
    const TempHome home("fx_diag_env_");
    const ChildResult r = runChild("perf-environment", {"HOME=" + home.path.string(), "FX_PERF="});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // 12 s without the folder lose their lines silently; 12 s with it give one or two.
    unsigned lines = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "lines %u", &lines), 1) << r.out;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 3u);
    EXPECT_FALSE(fs::exists(home.path / "perf.log"));
}

} // namespace
} // namespace fx::test

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        const std::string mode = argv[2];
        if (mode == "pass-times") return fx::test::childPassTimes();
        if (mode == "perf-marker") return fx::test::childPerfMarker();
        if (mode == "perf-environment") return fx::test::childPerfEnvironment();
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The performance log's switches, GPU timestamp ring and report line.
#include "framework/PerfLog.h"

#include "host/PluginFactory.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace fx {
namespace {

// Times a frame from frameStart() to frameEnd() twice, on the diagnostics clock and with a pair of
// GPU timestamps, and sums both over a window of about 5 s that ends in one appended line. The
// on/off switch and folder are shared by all instances; each instance copies them at most every 3
// s and keeps its own queries, sums and window. frameStart() has to come first: it decides whether
// the frame is logged, collects finished GPU results and stamps the start that frameEnd()
// completes.
double (*gClock)() = nullptr;

double now() { return gClock != nullptr ? gClock() : platform::monotonicSeconds(); }

/// The process-wide switch, shared by every instance and rescanned at most every 3 s.
struct LogSettings {
    std::string folder; ///< the folder holding the marker, or the first candidate
    bool enabled = false;
    double nextScan = 0.0;
    std::vector<std::string> markers; ///< "perf_on" in each candidate folder, made once
};

LogSettings& settings() {
    static LogSettings s;
    return s;
}

void scan(LogSettings& s, double t) {
    s.nextScan = t + 3.0;
    // Comes before the marker search, which can only turn the switch on: with the variable set and
    // no marker found, logging stays on and goes to the first candidate folder.
    platform::environmentVariable("FX_PERF", &s.enabled);
    s.folder.clear();
    const std::vector<std::string>& folders = platform::diagnosticsFolders();
    // The marker paths are made once, so a scan during frames allocates nothing.
    if (s.markers.size() != folders.size()) {
        s.markers.clear();
        for (const std::string& folder : folders)
            s.markers.push_back(folder + "perf_on");
    }
    bool marker = false;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (platform::pathExists(s.markers[i])) {
            s.enabled = true;
            s.folder = folders[i];
            marker = true;
            break;
        }
    }
    if (s.enabled && !marker && !folders.empty()) s.folder = folders.front();
}

/// The registered plugin name: at most 16 characters, ending at the first zero byte.
std::string pluginName() {
    const char* name = pluginInfo().PluginName;
    return std::string(name, strnlen(name, sizeof pluginInfo().PluginName));
}

} // namespace

void setDiagnosticsClock(double (*clock)()) { gClock = clock; }

void PerfLog::frameStart() {
    const double t = now();
    if (t < nextCheck_) {
        if (!enabled_) return;
    } else {
        nextCheck_ = t + 3.0;
        LogSettings& s = settings();
        // A scan puts the next one 3 s ahead, so a next scan more than 10 s away means the clock
        // has gone back or was replaced; waiting for it could stall the switch for long.
        if (t >= s.nextScan || s.nextScan > t + 10.0) scan(s, t);
        folder_ = s.folder;
        if (!s.enabled) {
            enabled_ = false;
            return;
        }
        // Only on the change from off to on: the time spent switched off would otherwise count in
        // the window and lower the reported frame rate.
        if (!enabled_) resetWindow(t);
        enabled_ = true;
    }

    frameStart_ = t;
    if (!queriesMade_) {
        glGenQueries(2 * kRing, &queries_[0][0]);
        queriesMade_ = true;
        std::fill(std::begin(pending_), std::end(pending_), false);
        ring_ = 0;
    }
    collectResults();
    // A slot still waiting for its result is not stamped again, as that would overwrite the pair.
    // frameEnd() makes the same test on the same slot, so a frame gets both stamps or neither; its
    // CPU time counts either way.
    if (!pending_[ring_]) glQueryCounter(queries_[ring_][0], GL_TIMESTAMP);
}

void PerfLog::collectResults() {
    // Never waits: a slot is read only once its end timestamp has arrived.
    for (int i = 0; i < kRing; ++i) {
        if (!pending_[i]) continue;
        GLint available = 0;
        glGetQueryObjectiv(queries_[i][1], GL_QUERY_RESULT_AVAILABLE, &available);
        if (available == 0) continue;
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(queries_[i][0], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(queries_[i][1], GL_QUERY_RESULT, &end);
        pending_[i] = false;
        // The times are unsigned, so an end before the start would wrap to a huge duration. A pair
        // 4,000,000 ns apart gives 4 ms.
        if (start < end) {
            const double ms = static_cast<double>(end - start) / 1e6;
            gpuSum_ += ms;
            gpuMax_ = std::max(gpuMax_, ms);
            // Counted apart from frames_: a result joins the window in which it is read, often a
            // later frame than the one it measured, and frames without a free slot give none.
            ++gpuSamples_;
        }
    }
}

void PerfLog::frameEnd(int width, int height, float scale) {
    if (!enabled_) return;
    const double t = now();
    if (queriesMade_ && !pending_[ring_]) {
        glQueryCounter(queries_[ring_][1], GL_TIMESTAMP);
        pending_[ring_] = true;
        // Slots go 0, 1, 2, 3, 0, so a slot has three further frames to deliver its result before
        // it is wanted again.
        ring_ = (ring_ + 1) % kRing;
    }
    const double cpu = (t - frameStart_) * 1000.0;
    ++frames_;
    cpuSum_ += cpu;
    cpuMax_ = std::max(cpuMax_, cpu);
    if (t < nextReport_) return;
    writeLine(t, width, height, scale);
    resetWindow(t);
}

void PerfLog::writeLine(double t, int width, int height, float scale) {
    // The floor keeps the frame rate's division from dividing by zero. 300 frames in 5 s print as
    // 60.0 fps. Without GPU samples the average prints as -1.00, which no real measurement gives.
    const double elapsed = std::max(t - windowStart_, 0.001);
    char stamp[32] = "";
    const std::time_t wall = std::time(nullptr);
    if (const std::tm* local = std::localtime(&wall))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", local);
    std::FILE* file = platform::openForAppend(folder_ + "perf.log");
    if (file == nullptr) return; // the line is lost; the frame goes on
    std::fprintf(file,
                 "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu "
                 "%5.2f ms (max %5.2f)\n",
                 stamp, pluginName().c_str(), width, height, static_cast<double>(scale) * 100.0,
                 frames_ / elapsed, gpuSamples_ > 0 ? gpuSum_ / gpuSamples_ : -1.0, gpuMax_,
                 cpuSum_ / std::max(frames_, 1), cpuMax_);
    std::fclose(file);
}

void PerfLog::resetWindow(double t) {
    frames_ = 0;
    gpuSamples_ = 0;
    nextReport_ = t + 5.0;
    windowStart_ = t;
    cpuSum_ = cpuMax_ = gpuSum_ = gpuMax_ = 0.0;
}

// Results still pending are dropped, while the sums and the window stay. Clearing queriesMade_
// lets the next logged frame make new queries, in whatever context is then current, and start
// again at slot 0.
void PerfLog::releaseQueries() {
    if (queriesMade_) glDeleteQueries(2 * kRing, &queries_[0][0]);
    queriesMade_ = false;
    std::fill(&queries_[0][0], &queries_[0][0] + 2 * kRing, 0u);
    std::fill(std::begin(pending_), std::end(pending_), false);
}

} // namespace fx

// Pass-time queries and the lines on standard error.
#include "framework/PassTimes.h"

#include "framework/FrameContext.h"
#include "gl/Gl.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace fx::passTimes {
namespace {

/// The stages' queries first, then the passes'.
constexpr int kQueryCount = kStageCount + kFieldPassCount;

struct Record {
    bool enabled = false;
    bool passes = false; ///< the breakdown of the stab and fields stages is printed too
    bool made = false;
    const void* context = nullptr; ///< the context the queries belong to
    GLuint queries[kQueryCount] = {};
    bool used[kQueryCount] = {};
    int stageOf[kQueryCount] = {}; ///< the stage a used query's time counts to
    int open = -1;
    int stage = -1;                ///< the stage opened last this frame
    double sums[kQueryCount] = {}; ///< milliseconds over the current 30 frames
    std::uint32_t frames = 0;
};

Record makeRecord() {
    Record r;
    const std::string value = platform::environmentVariable("FX_PASS_TIMES", &r.enabled);
    r.passes = r.enabled && value == "fields";
    return r;
}

// Read once when the library loads. The query names are never deleted: they belong to the
// context of the first timed frame and go with it.
Record gRecord = makeRecord();

void closeOpen() {
    if (gRecord.open < 0) return;
    glEndQuery(GL_TIME_ELAPSED);
    gRecord.open = -1;
}

/// Begins query `index`, counted to stage `stage`, in place of the open one.
void begin(int index, int stage) {
    Record& r = gRecord;
    if (!r.made) {
        glGenQueries(kQueryCount, r.queries);
        r.made = true;
        r.context = platform::currentGlContext();
    }
    // The names mean nothing in another context: beginning one there would be a GL error.
    if (r.context != platform::currentGlContext()) return;
    closeOpen();
    // Only one time-elapsed query may run at a time; a host's own one wins.
    GLint hostQuery = 0;
    glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &hostQuery);
    if (hostQuery != 0) return;
    // A query used twice in a frame would lose its first result: the later use is not timed.
    if (r.used[index]) return;
    glBeginQuery(GL_TIME_ELAPSED, r.queries[index]);
    r.used[index] = true;
    r.stageOf[index] = stage;
    r.open = index;
}

/// The averages over the last 30 frames of the sums from `first` on, as one pass-time line.
void printLine(const Record& r, const char* prefix, const char* const* names, int first,
               int count) {
    double ms[kQueryCount] = {};
    for (int k = 0; k < count; ++k)
        ms[k] = r.sums[first + k] / 30;
    std::fprintf(stderr, "%s\n", formatLine(prefix, names, ms, count).c_str());
}

} // namespace

bool enabled() { return gRecord.enabled; }

void open(int slot) {
    if (!gRecord.enabled || slot < 0 || slot >= kStageCount) return;
    gRecord.stage = slot;
    begin(slot, slot);
}

void openPass(FieldPass pass) {
    const int k = static_cast<int>(pass);
    if (!gRecord.passes || gRecord.stage < 0 || k < 0 || k >= kFieldPassCount) return;
    begin(kStageCount + k, gRecord.stage);
}

void endFrame() {
    Record& r = gRecord;
    if (!r.enabled) return;
    closeOpen();
    r.stage = -1;
    for (int k = 0; k < kQueryCount; ++k) {
        if (!r.used[k]) continue;
        GLuint64 ns = 0;
        glGetQueryObjectui64v(r.queries[k], GL_QUERY_RESULT, &ns);
        const double ms = static_cast<double>(ns) / 1e6;
        r.sums[k] += ms;
        // A pass's time also counts to its stage.
        if (k >= kStageCount) r.sums[r.stageOf[k]] += ms;
        r.used[k] = false;
    }
    if (++r.frames % 30 != 0) return;
    printLine(r, kStageLinePrefix, kStageNames, 0, kStageCount);
    if (r.passes) printLine(r, kFieldPassLinePrefix, kFieldPassNames, kStageCount, kFieldPassCount);
    for (double& s : r.sums)
        s = 0.0;
}

} // namespace fx::passTimes

// Pass-time queries and the line on standard error.
#include "framework/PassTimes.h"

#include "framework/FrameContext.h"
#include "gl/Gl.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>

namespace fx::passTimes {
namespace {

struct Record {
    bool enabled = false;
    bool made = false;
    const void* context = nullptr; ///< the context the queries belong to
    GLuint queries[kStageCount] = {};
    bool used[kStageCount] = {};
    int open = -1;
    double sums[kStageCount] = {}; ///< milliseconds over the current 30 frames
    std::uint32_t frames = 0;
};

Record makeRecord() {
    Record r;
    platform::environmentVariable("FX_PASS_TIMES", &r.enabled);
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

} // namespace

bool enabled() { return gRecord.enabled; }

void open(int slot) {
    Record& r = gRecord;
    if (!r.enabled || slot < 0 || slot >= kStageCount) return;
    if (!r.made) {
        glGenQueries(kStageCount, r.queries);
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
    glBeginQuery(GL_TIME_ELAPSED, r.queries[slot]);
    r.used[slot] = true;
    r.open = slot;
}

void endFrame() {
    Record& r = gRecord;
    if (!r.enabled) return;
    closeOpen();
    for (int k = 0; k < kStageCount; ++k) {
        if (!r.used[k]) continue;
        GLuint64 ns = 0;
        glGetQueryObjectui64v(r.queries[k], GL_QUERY_RESULT, &ns);
        r.sums[k] += static_cast<double>(ns) / 1e6;
        r.used[k] = false;
    }
    if (++r.frames % 30 != 0) return;
    std::fprintf(stderr,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit "
                 "%.3f debris %.3f\n",
                 r.sums[0] / 30, r.sums[1] / 30, r.sums[2] / 30, r.sums[3] / 30, r.sums[4] / 30,
                 r.sums[5] / 30, r.sums[6] / 30, r.sums[7] / 30);
    for (double& s : r.sums)
        s = 0.0;
}

} // namespace fx::passTimes

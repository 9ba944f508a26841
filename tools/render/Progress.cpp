// Redraws the line in place with a carriage return; clears it when done.
#include "tools/render/Progress.h"

#include "tools/render/Messages.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fx::render {

namespace {
// Shows a run's progress as one terminal line, redrawn before each frame and erased at the end.
// The count in before_ splits the rendered frames into a lead-in phase and the written phase, and
// starting() picks its wording from that. Elapsed time runs from construction, and drawn_ records
// whether there is a line to erase.
constexpr unsigned kBarWidth = 24;
}

std::string formatDuration(double seconds) {
    // Negative input counts as 0 and the rest rounds to the nearest second before splitting, so
    // 59.6 gives "1:00", not "0:60".
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

Progress::Progress(std::optional<unsigned> frames, std::optional<unsigned> before, Before kind,
                   bool enabled)
    : frames_(frames), kind_(kind), enabled_(enabled && isatty(STDERR_FILENO) == 1),
      begin_(std::chrono::steady_clock::now()) {
    if (before) before_ = *before;
}

void Progress::unseenPassEnded(std::uint64_t rendered, std::optional<unsigned> frames) {
    // The next starting(rendered) then counts 0 written frames.
    before_ = rendered;
    frames_ = frames;
}

Progress::~Progress() { finish(); }

void Progress::starting(std::uint64_t rendered) {
    if (!enabled_) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
    // Until a moving input's unseen pass ends, its announced length stands for the pass's.
    std::optional<std::uint64_t> expected = before_;
    if (!expected && frames_) expected = *frames_;
    std::string line;
    if (!before_ || rendered < *before_) {
        line = kind_ == Before::WarmUp ? "warm-up " : "unseen pass ";
        line += std::to_string(rendered + 1);
        // With 50 expected, the last frame shows "50/50"; a pass that runs longer drops the total
        // and shows "51".
        if (expected && rendered < *expected) line += "/" + std::to_string(*expected);
    } else {
        const std::uint64_t written = rendered - *before_;
        if (frames_ && *frames_ > 0) {
            // Multiplying first keeps the fraction: 30 of 120 frames fill 30 * 24 / 120 = 6 cells.
            // The cap stops kBarWidth - filled from wrapping below zero.
            const auto filled = static_cast<unsigned>(
                std::min<std::uint64_t>(kBarWidth, written * kBarWidth / *frames_));
            line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                   std::to_string(written) + "/" + std::to_string(*frames_) + " frames";
        } else {
            line = std::to_string(written) + " frames";
        }
    }
    line += " | " + formatDuration(elapsed) + " elapsed";
    // No rate exists until a frame is done and time has passed; this also avoids dividing by zero.
    if (rendered == 0 || elapsed <= 0.0) {
        line += " | first frame";
    } else {
        const double rate = static_cast<double>(rendered) / elapsed;
        char fps[32];
        std::snprintf(fps, sizeof fps, "%.2f fps", rate);
        line += std::string(" | ") + fps;
        if (frames_ && expected) {
            // Lead-in frames count too: 10 plus 100, with 20 rendered in 4 s, is 5 fps and 90 / 5
            // = 18 s left.
            const double total = static_cast<double>(*expected) + *frames_;
            line += " | " + formatDuration(std::max(0.0, total - rendered) / rate) + " left";
        }
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
    setProgressLineShown(true);
}

void Progress::finish() {
    // Makes repeated calls harmless, so the destructor can follow an explicit finish().
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
    setProgressLineShown(false);
}

} // namespace fx::render

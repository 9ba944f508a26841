// Redraws the line in place with a carriage return; clears it when done.
#include "tools/render/Progress.h"

#include "tools/render/Messages.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace fx::render {

namespace {
constexpr unsigned kBarWidth = 24;
}

std::string formatDuration(double seconds) {
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

Progress::Progress(std::optional<unsigned> frames, unsigned warmup, bool enabled)
    : frames_(frames), warmup_(warmup), enabled_(enabled && isatty(STDERR_FILENO) == 1),
      begin_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { finish(); }

void Progress::starting(std::uint64_t rendered) {
    if (!enabled_) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
    std::string line;
    if (rendered < warmup_) {
        line = "warm-up " + std::to_string(rendered + 1) + "/" + std::to_string(warmup_);
    } else {
        const auto written = static_cast<unsigned>(rendered - warmup_);
        if (frames_ && *frames_ > 0) {
            const unsigned filled =
                static_cast<unsigned>(std::size_t(written) * kBarWidth / *frames_);
            line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                   std::to_string(written) + "/" + std::to_string(*frames_) + " frames";
        } else {
            line = std::to_string(written) + " frames";
        }
    }
    line += " | " + formatDuration(elapsed) + " elapsed";
    if (rendered == 0 || elapsed <= 0.0) {
        line += " | first frame";
    } else {
        const double rate = static_cast<double>(rendered) / elapsed;
        char fps[32];
        std::snprintf(fps, sizeof fps, "%.2f fps", rate);
        line += std::string(" | ") + fps;
        if (frames_) {
            const double left = (static_cast<double>(warmup_) + *frames_ - rendered) / rate;
            line += " | " + formatDuration(left) + " left";
        }
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
    setProgressLineShown(true);
}

void Progress::finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
    setProgressLineShown(false);
}

} // namespace fx::render

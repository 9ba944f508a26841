// Redraws the bar in place with a carriage return; clears it when done.
#include "tools/render/Progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace fx::render {

namespace {
constexpr unsigned kBarWidth = 30;
}

Progress::Progress(std::optional<unsigned> total, bool enabled)
    : total_(total), enabled_(enabled && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { finish(); }

void Progress::update(unsigned done) {
    if (!enabled_) return;
    std::string line;
    if (total_ && *total_ > 0) {
        const unsigned filled = static_cast<unsigned>(std::size_t(done) * kBarWidth / *total_);
        line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
               std::to_string(done) + "/" + std::to_string(*total_) + " frames";
    } else {
        line = std::to_string(done) + " frames";
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace fx::render

// A one-line progress report on standard error, drawn only when it is a terminal: frames done,
// time elapsed, frames a second and time left, the warm-up included.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace fx::render {

class Progress {
public:
    /// `frames` to write (nothing when the length is not known), after `warmup` dropped ones.
    Progress(std::optional<unsigned> frames, unsigned warmup, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// Redraws the line before rendered frame `rendered` (warm-up included, from 0) starts, so
    /// a long first frame shows too.
    void starting(std::uint64_t rendered);
    /// Clears the line.
    void finish();

private:
    std::optional<unsigned> frames_;
    unsigned warmup_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point begin_;
};

/// "0:07", "12:34", "1:02:03".
std::string formatDuration(double seconds);

} // namespace fx::render

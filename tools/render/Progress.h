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
    /// What the frames rendered before the written ones are.
    enum class Before { WarmUp, UnseenPass };
    /// `frames` to write (nothing when the length is not known), after `before` dropped ones of
    /// kind `kind`. The unseen pass of a moving input has no length until it ends (`before`
    /// nothing): `frames` stands for it until unseenPassEnded().
    Progress(std::optional<unsigned> frames, std::optional<unsigned> before, Before kind,
             bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// Redraws the line before rendered frame `rendered` (warm-up included, from 0) starts, so
    /// a long first frame shows too.
    void starting(std::uint64_t rendered);
    /// The unseen pass ended after `rendered` frames; `frames` are to be written.
    void unseenPassEnded(std::uint64_t rendered, std::optional<unsigned> frames);
    /// Clears the line.
    void finish();

private:
    std::optional<unsigned> frames_;
    std::optional<std::uint64_t> before_;
    Before kind_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point begin_;
};

/// "0:07", "12:34", "1:02:03".
std::string formatDuration(double seconds);

} // namespace fx::render

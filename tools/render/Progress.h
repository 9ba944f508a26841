// A one-line progress bar for sequences, drawn on standard error only when it is a terminal.
#pragma once

#include <optional>

namespace fx::render {

class Progress {
public:
    /// `total` is nothing when the length is not known (a video that does not say).
    Progress(std::optional<unsigned> total, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(unsigned done);
    /// Clears the line.
    void finish();

private:
    std::optional<unsigned> total_;
    bool enabled_;
    bool drawn_ = false;
};

} // namespace fx::render

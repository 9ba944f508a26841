// The latch of something compiled at its first need: built once, and after a failed build not
// tried again until the next GL re-initialisation resets it.
#pragma once

namespace fx {

class CompileOnce {
public:
    /// True when `built` already; otherwise builds (build() answers success) unless a build failed
    /// before, and remembers a failure.
    template <typename Build> bool ensure(bool built, Build&& build) {
        if (built) return true;
        if (failed_) return false;
        failed_ = !build();
        return !failed_;
    }
    bool failed() const { return failed_; }
    /// Allows the next ensure() to build again.
    void reset() { failed_ = false; }

private:
    bool failed_ = false;
};

} // namespace fx

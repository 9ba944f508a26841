// The effect linked into this library, driven as a host drives it: through plugMain only, with
// the headless host's calls. Process-wide: the frei0r entry points share it.
#pragma once

#include "frei0r/FilterParameters.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/PluginLibrary.h"

#include <mutex>
#include <vector>

namespace fx::frei0r {

class EmbeddedEffect {
public:
    static EmbeddedEffect& instance();

    /// Initialises the effect on the first call (selecting the host clock first, so shader time
    /// follows the frames' times); counted, so each call needs a release(). False when the
    /// effect refuses to initialise.
    bool acquire();
    /// De-initialises the effect after the last acquire() is released.
    void release();

    const headless::PluginLibrary& library() const { return library_; }
    /// Read once, from the effect's own answers.
    const std::vector<FilterParameter>& parameters() const { return parameters_; }

    /// Held around every call into the effect that touches GL or its shared state: the effect
    /// expects one render thread, and instances here draw on threads of their own.
    std::mutex& calls() { return calls_; }

    EmbeddedEffect(const EmbeddedEffect&) = delete;
    EmbeddedEffect& operator=(const EmbeddedEffect&) = delete;

private:
    EmbeddedEffect();

    headless::PluginLibrary library_;
    std::vector<FilterParameter> parameters_;
    std::mutex calls_;
    std::mutex uses_;
    int useCount_ = 0;
};

} // namespace fx::frei0r

// One frei0r instance: the effect drawn in an OpenGL 4.1 core context of its own, on a thread of
// its own, with frames uploaded from and read back into the host's straight-alpha RGBA memory.
#pragma once

#include "frei0r/Continuity.h"
#include "frei0r/EmbeddedEffect.h"
#include "frei0r/GlThread.h"
#include "frei0r/HostTime.h"
#include "tools/headless/EglContext.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fx::frei0r {

class Filter {
public:
    /// Makes the context and the effect's instance on the filter's thread. When either cannot be
    /// made, or the size is zero, says why on standard error and passes frames through unchanged.
    Filter(unsigned width, unsigned height);
    /// Releases everything on the filter's thread; any thread may destroy a filter.
    ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    /// frei0r's value pointers: a double for a range, a char* pointer for an option. Values that
    /// cannot be read leave the parameter as it was.
    void setParameter(int index, const void* value);
    void getParameter(int index, void* value);

    /// Draws `input` at `seconds` into `output`, both width x height straight-alpha RGBA, rows
    /// top-down.
    void update(double seconds, const std::uint32_t* input, std::uint32_t* output);

    /// Whether frames go through the effect (false: they pass through unchanged). Answered from
    /// the thread that made the filter, after construction.
    bool drawing() const { return instance_ != nullptr; }
    /// Runs `task` on the filter's thread with its context current; false when there is none.
    bool runWithContext(const std::function<void()>& task);

    static constexpr float kBeatsPerMinute = 120.0f;

private:
    void start();
    void stop();
    bool restartInstance();
    void applyParameters();
    bool draw(double seconds, const std::uint8_t* input, std::uint8_t* output);

    EmbeddedEffect& effect_;
    bool acquired_ = false;
    unsigned width_;
    unsigned height_;
    headless::HeadlessHost host_;
    std::unique_ptr<GlThread> thread_;
    headless::EglContext context_;
    headless::InputTexture input_;
    headless::OutputTarget target_;
    FFInstanceID instance_ = nullptr;

    std::mutex valuesMutex_;
    std::vector<float> values_;      ///< in each parameter's own units, option index for options
    std::vector<bool> unsent_;       ///< set since the effect's instance last received it
    std::vector<std::string> texts_; ///< the labels handed out for options
    std::vector<std::optional<std::string>> badTexts_; ///< the last unusable text reported
    bool changed_ = false;                             ///< a parameter was set since the last frame

    FrameTimes frameTimes_;
    Continuity continuity_;
    std::vector<std::uint8_t> lastInput_;
    std::vector<std::uint8_t> lastOutput_;
    bool warnedFrame_ = false;
    bool warnedGlError_ = false;

    struct StageTimes {
        bool skippedFirst = false;
        unsigned long long frames = 0; ///< timed: all but the first
        double upload = 0.0;           ///< ms: conversion and upload of the input
        double effect = 0.0;           ///< ms: the effect's frame, finished
        double readBack = 0.0;         ///< ms: read-back and conversion of the output
    };
    StageTimes times_; ///< kept only with FX_FREI0R_TIMES set
};

} // namespace fx::frei0r

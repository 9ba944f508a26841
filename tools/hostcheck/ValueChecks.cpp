// The check of every value a host may send. The defaults are drawn alone first; then each
// parameter is swept alone from the defaults, then all of them at once in rounds; a failure is
// blamed on a parameter or a round only once a new instance given the same values fails again.
// Output after values inside the declared ranges must be valid premultiplied colour; output
// after values only a host makes (outside a range, non-finite, huge, a broken clock) is noted,
// and only a crash or a failed frame after them fails. The host's target is cleared to
// transparent black before every frame, as hosts do, so an additive plugin does not accumulate.
#include "tools/hostcheck/Checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace fx::hostcheck {

namespace {

using headless::ParameterInfo;

constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr float kHuge = 1e30f;
constexpr float kJustOutside = 0.01f; ///< of the range, below its minimum and above its maximum
constexpr unsigned kSweepSteps = 4;   ///< steps between the ends of a range
constexpr unsigned kDefaultFrames = 3;
constexpr unsigned kReplayFrames = 3;
constexpr std::size_t kMostNotes = 6;

float nan() { return std::numeric_limits<float>::quiet_NaN(); }
float inf() { return std::numeric_limits<float>::infinity(); }

std::string valueText(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// A parameter's values inside what it declares: its range from end to end in steps, or the
// value of each of its options.
std::vector<float> sweepValues(const ParameterInfo& p, const headless::HeadlessHost& host) {
    std::vector<float> values;
    if (p.type == ffgl::kParamOption) {
        for (std::size_t i = 0; i < p.optionLabels.size(); ++i)
            values.push_back(host.elementValue(p.index, static_cast<FFUInt32>(i)));
    } else {
        for (unsigned step = 0; step <= kSweepSteps; ++step)
            values.push_back(p.min + (p.max - p.min) * static_cast<float>(step) / kSweepSteps);
    }
    if (values.empty()) values.push_back(p.defaultValue);
    return values;
}

struct HostileValue {
    const char* label;
    float value;
};

constexpr std::size_t kHostileCount = 7;

// Values only a host makes: just outside the range (an option's index one below and one past
// its last), non-finite and huge.
std::vector<HostileValue> hostileValues(const ParameterInfo& p) {
    const bool option = p.type == ffgl::kParamOption;
    const float margin = std::max((p.max - p.min) * kJustOutside, 1e-3f);
    const float below = option ? -1.0f : p.min - margin;
    const float above = option ? static_cast<float>(p.optionLabels.size()) : p.max + margin;
    return {{"just below its range", below},
            {"just above its range", above},
            {"NaN", nan()},
            {"+inf", inf()},
            {"-inf", -inf()},
            {"+huge", kHuge},
            {"-huge", -kHuge}};
}

using Settings = std::vector<std::pair<const ParameterInfo*, float>>;

class ValueRun {
public:
    explicit ValueRun(CheckSession& session) : session_(session), host_(session.host()) {
        for (ParameterInfo& p : host_.parameters())
            if (!isTextType(p.type)) parameters_.push_back(std::move(p));
    }

    Verdict run() {
        step("instantiating");
        instance_ = host_.instantiate(kSmallFrame.width, kSmallFrame.height);
        if (instance_ == nullptr) return failed("instantiation (code 18) failed");
        Verdict verdict = body();
        step("de-instantiating");
        host_.deinstantiate(instance_);
        return verdict;
    }

private:
    void step(const std::string& text) { session_.result().doing(text); }

    void send(FFInstanceID instance, const ParameterInfo& p, float value) {
        // Refusing a value is allowed; the frame after it must still succeed.
        host_.setParameter(instance, p.index, value);
        ++sent_;
    }

    void sendDefaults(FFInstanceID instance) {
        for (const ParameterInfo& p : parameters_)
            send(instance, p, p.defaultValue);
    }

    // One frame into the cleared float target: empty when it drew valid colour, else what was
    // wrong; `callFailed` tells a failed frame from invalid pixels.
    std::string frame(FFInstanceID instance, bool* callFailed) {
        std::string why;
        host_.setTime(instance, ++frames_ * kFrameSeconds);
        *callFailed = !session_.drawFrame(instance, kSmallFrame, true, &why);
        if (*callFailed) return why;
        const headless::OutputTarget* target = session_.output(kSmallFrame, true, &why);
        return findInvalidPixel(target->readRgbaFloat(), kSmallFrame);
    }

    static std::string described(const std::string& what, const std::string& problem,
                                 bool callFailed) {
        return callFailed ? problem + " after " + what : what + " drew " + problem;
    }

    // A new instance given `settings` from its defaults draws a few frames: the first problem,
    // or empty when every frame was valid.
    std::string replay(const Settings& settings) {
        FFInstanceID fresh = host_.instantiate(kSmallFrame.width, kSmallFrame.height);
        if (fresh == nullptr) return "instantiation (code 18) failed";
        for (const auto& [p, value] : settings)
            send(fresh, *p, value);
        std::string problem;
        bool callFailed = false;
        for (unsigned f = 0; problem.empty() && f < kReplayFrames; ++f)
            problem = frame(fresh, &callFailed);
        host_.deinstantiate(fresh);
        return problem;
    }

    // A failure after `settings` is blamed on them only when a new instance fails again.
    Verdict blame(const Settings& settings, const std::string& what, const std::string& problem,
                  bool callFailed, const std::string& whenConfirmed) {
        step("replaying " + what + " on a new instance");
        const std::string first = described(what, problem, callFailed);
        if (!replay(settings).empty())
            return failed(first + "; a new instance given the same values failed again" +
                          whenConfirmed);
        return failed("after the values sent before, " + first +
                      "; a new instance given the same values drew valid frames, so the fault "
                      "depends on the frames before it");
    }

    void note(const std::string& text) {
        if (notes_.size() < kMostNotes)
            notes_.push_back(text);
        else
            ++notesLeftOut_;
    }

    Verdict body() {
        bool callFailed = false;
        for (unsigned f = 1; f <= kDefaultFrames; ++f) {
            step("drawing frame " + std::to_string(f) + " at the defaults");
            if (std::string problem = frame(instance_, &callFailed); !problem.empty())
                return failed(
                    described("at the defaults, frame " + std::to_string(f), problem, callFailed));
        }
        std::size_t rounds = kSweepSteps + 1;
        for (const ParameterInfo& p : parameters_) {
            rounds = std::max(rounds, p.optionLabels.size());
            for (const float value : sweepValues(p, host_)) {
                const std::string what = p.name + " = " + valueText(value);
                step("drawing with " + what + " and the rest at their defaults");
                sendDefaults(instance_);
                send(instance_, p, value);
                if (std::string problem = frame(instance_, &callFailed); !problem.empty())
                    return blame({{&p, value}}, what + " (the rest at their defaults)", problem,
                                 callFailed, "");
            }
        }
        for (std::size_t round = 0; round < rounds; ++round) {
            const std::string what = "every parameter at sweep step " + std::to_string(round + 1);
            step("drawing with " + what);
            Settings settings;
            for (const ParameterInfo& p : parameters_) {
                const std::vector<float> values = sweepValues(p, host_);
                settings.emplace_back(&p, values[round % values.size()]);
                send(instance_, p, settings.back().second);
            }
            if (std::string problem = frame(instance_, &callFailed); !problem.empty())
                return blame(settings, what, problem, callFailed,
                             ", while each parameter alone at its value drew valid frames");
        }
        if (Verdict hostile = hostileParameters(); hostile.status == CheckStatus::Fail)
            return hostile;
        if (Verdict clock = hostileClock(); clock.status == CheckStatus::Fail) return clock;

        Verdict verdict =
            passed(std::to_string(sent_) + " values in " + std::to_string(frames_) +
                   " frames: the defaults alone, each parameter alone across its range and "
                   "options, all at once in " +
                   std::to_string(rounds) +
                   " rounds, each drawing valid premultiplied colour; then out-of-range, NaN, "
                   "+-inf and huge values and a broken clock; the host's target cleared to "
                   "transparent black before every frame");
        verdict.notes = notes_;
        if (notesLeftOut_ > 0)
            verdict.notes.push_back("and " + std::to_string(notesLeftOut_) +
                                    " more host-made values drew invalid colour");
        return verdict;
    }

    // Values outside the ranges: just below and above, one parameter at a time; the non-finite
    // and huge ones to every parameter at once, each set as its own step (a crash in the setter
    // names the parameter), and sent again one parameter at a time only when the frame after
    // them drew invalid colour, to name the parameter in the note. Invalid colour after them is
    // noted; a failed frame fails.
    Verdict hostileParameters() {
        bool callFailed = false;
        for (std::size_t k = 0; k < kHostileCount; ++k) {
            const bool justOutside = k < 2;
            if (!justOutside) {
                std::string label;
                for (const ParameterInfo& p : parameters_) {
                    const HostileValue hostile = hostileValues(p)[k];
                    label = hostile.label;
                    step("setting " + p.name + " = " + valueText(hostile.value));
                    send(instance_, p, hostile.value);
                }
                const std::string what = "every parameter at " + label;
                step("drawing with " + what);
                const std::string problem = frame(instance_, &callFailed);
                if (callFailed) return failed(problem + " after " + what);
                if (problem.empty()) continue;
            }
            for (const ParameterInfo& p : parameters_) {
                const HostileValue hostile = hostileValues(p)[k];
                const std::string what = p.name + " = " + valueText(hostile.value) + " (" +
                                         hostile.label + ", the rest at their defaults)";
                step("drawing with " + what);
                sendDefaults(instance_);
                send(instance_, p, hostile.value);
                const std::string problem = frame(instance_, &callFailed);
                if (callFailed) return failed(problem + " after " + what);
                if (!problem.empty()) note("out of range: " + what + " drew " + problem);
            }
            sendDefaults(instance_);
        }
        step("drawing at the defaults after the out-of-range values");
        sendDefaults(instance_);
        const std::string problem = frame(instance_, &callFailed);
        if (callFailed) return failed(problem + " at the defaults after out-of-range values");
        if (!problem.empty())
            note("out of range, then back at the defaults: the frame drew " + problem);
        return passed("");
    }

    // NaN, infinite, zero and negative beat and host time, a frame after each.
    Verdict hostileClock() {
        bool callFailed = false;
        const float beats[][2] = {{nan(), 0.5f},   {120.0f, nan()}, {inf(), -inf()}, {0.0f, 0.0f},
                                  {-120.0f, 7.5f}, {kHuge, -kHuge}, {120.0f, 0.0f}};
        for (const auto& beat : beats) {
            const std::string what =
                "beat " + valueText(beat[0]) + " bpm, phase " + valueText(beat[1]);
            step("sending " + what);
            host_.setBeatInfo(instance_, beat[0], beat[1]);
            ++sent_;
            const std::string problem = frame(instance_, &callFailed);
            if (callFailed) return failed(problem + " after " + what);
            if (!problem.empty()) note("host-made clock: " + what + " drew " + problem);
        }
        for (const double seconds : {std::nan(""), 1.0 / 0.0, -1.0 / 0.0, -5.0, 1e12, 0.0}) {
            const std::string what = "host time " + valueText(static_cast<float>(seconds));
            step("sending " + what);
            host_.setTime(instance_, seconds);
            ++sent_;
            std::string why;
            ++frames_;
            if (!session_.drawFrame(instance_, kSmallFrame, true, &why))
                return failed(why + " after " + what);
            const headless::OutputTarget* target = session_.output(kSmallFrame, true, &why);
            if (const std::string problem = findInvalidPixel(target->readRgbaFloat(), kSmallFrame);
                !problem.empty())
                note("host-made clock: " + what + " drew " + problem);
        }
        return passed("");
    }

    CheckSession& session_;
    const headless::HeadlessHost& host_;
    std::vector<ParameterInfo> parameters_;
    FFInstanceID instance_ = nullptr;
    unsigned frames_ = 0;
    unsigned sent_ = 0;
    std::vector<std::string> notes_;
    std::size_t notesLeftOut_ = 0;
};

} // namespace

Verdict checkValues(CheckSession& session) { return ValueRun(session).run(); }

} // namespace fx::hostcheck

// The checks that drive instances as a host does: their life cycle, every parameter value a host
// may send, and the host's contract (no GL error, the host's state as it was, valid output).
#include "tools/hostcheck/Checks.h"

#include "tools/headless/GlStateSnapshot.h"

#include <GL/glew.h>

#include <cmath>
#include <limits>

namespace fx::hostcheck {

namespace {

constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr float kHuge = 1e30f;
constexpr float kJustOutside = 0.01f; ///< of the range, below its minimum and above its maximum
constexpr unsigned kSweepSteps = 4;   ///< steps between the ends of a range

std::string sizeText(FrameSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The frames of one instance, counted so that each gets its own host time.
struct Drawer {
    CheckSession& session;
    unsigned frames = 0;
    bool floating = false;

    bool draw(FFInstanceID instance, FrameSize size, std::string* why) {
        session.result().doing("drawing at " + sizeText(size));
        session.host().setTime(instance, ++frames * kFrameSeconds);
        return session.drawFrame(instance, size, floating, why);
    }
};

float nan() { return std::numeric_limits<float>::quiet_NaN(); }
float inf() { return std::numeric_limits<float>::infinity(); }

std::string valueText(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// The value of round `round` for a parameter: the first rounds sweep ranges from end to end and
// options through their values, the last ones send values just outside, non-finite and huge.
struct ValueRounds {
    std::size_t sweepRounds = kSweepSteps + 1;
    static constexpr std::size_t kHostileRounds = 7;
    std::size_t count() const { return sweepRounds + kHostileRounds; }

    static std::string describe(std::size_t round, std::size_t sweepRounds) {
        if (round < sweepRounds) return "at sweep step " + std::to_string(round + 1);
        const char* names[kHostileRounds] = {"just below its range",
                                             "just above its range",
                                             "at NaN",
                                             "at +inf",
                                             "at -inf",
                                             "at +huge",
                                             "at -huge"};
        return names[round - sweepRounds];
    }

    static float value(const headless::ParameterInfo& p, const headless::HeadlessHost& host,
                       std::size_t round, std::size_t sweepRounds) {
        const bool option = p.type == ffgl::kParamOption;
        const std::size_t options = std::max<std::size_t>(p.optionLabels.size(), 1);
        if (round < sweepRounds) {
            if (option) return host.elementValue(p.index, static_cast<FFUInt32>(round % options));
            const auto step = static_cast<float>(round % (kSweepSteps + 1)) / kSweepSteps;
            return p.min + (p.max - p.min) * step;
        }
        const float margin = std::max((p.max - p.min) * kJustOutside, 1e-3f);
        const float below = option ? -1.0f : p.min - margin;
        const float above = option ? static_cast<float>(options) : p.max + margin;
        const float hostile[kHostileRounds] = {below, above, nan(), inf(), -inf(), kHuge, -kHuge};
        return hostile[round - sweepRounds];
    }
};

// Sends every parameter its value of `round`; `only` limits it to one parameter.
void sendRound(const headless::HeadlessHost& host, FFInstanceID instance,
               const std::vector<headless::ParameterInfo>& parameters, std::size_t round,
               std::size_t sweepRounds, const headless::ParameterInfo* only) {
    for (const headless::ParameterInfo& p : parameters) {
        if (isTextType(p.type) || (only != nullptr && only->index != p.index)) continue;
        // Refusing a bad value is allowed; the frame after it must still succeed.
        host.setParameter(instance, p.index, ValueRounds::value(p, host, round, sweepRounds));
    }
}

void sendDefaults(const headless::HeadlessHost& host, FFInstanceID instance,
                  const std::vector<headless::ParameterInfo>& parameters) {
    for (const headless::ParameterInfo& p : parameters)
        if (!isTextType(p.type)) host.setParameter(instance, p.index, p.defaultValue);
}

// One frame after a value was sent; the frame must succeed and its pixels be valid colour.
std::string frameAfter(Drawer& drawer, FFInstanceID instance, const std::string& what) {
    std::string why;
    if (!drawer.draw(instance, kSmallFrame, &why)) return why + " after " + what;
    std::string error;
    const headless::OutputTarget* target = drawer.session.output(kSmallFrame, true, &error);
    const std::string invalid = findInvalidPixel(target->readRgbaFloat(), kSmallFrame);
    return invalid.empty() ? std::string() : what + " gave " + invalid;
}

// Every parameter at once gets the round's value, then a frame; a round that fails is sent again
// one parameter at a time, from the defaults, to name the parameter that fails it.
std::string sweepParameters(CheckSession& session, Drawer& drawer, FFInstanceID instance,
                            unsigned* sent) {
    const headless::HeadlessHost& host = session.host();
    const std::vector<headless::ParameterInfo> parameters = host.parameters();
    ValueRounds rounds;
    for (const headless::ParameterInfo& p : parameters)
        rounds.sweepRounds = std::max(rounds.sweepRounds, p.optionLabels.size());
    for (std::size_t round = 0; round < rounds.count(); ++round) {
        const std::string what =
            "every parameter " + ValueRounds::describe(round, rounds.sweepRounds);
        session.result().doing("sending " + what);
        sendRound(host, instance, parameters, round, rounds.sweepRounds, nullptr);
        *sent += static_cast<unsigned>(parameters.size());
        const std::string problem = frameAfter(drawer, instance, what);
        if (problem.empty()) continue;
        for (const headless::ParameterInfo& p : parameters) {
            if (isTextType(p.type)) continue;
            sendDefaults(host, instance, parameters);
            const std::string one =
                p.name + " = " + valueText(ValueRounds::value(p, host, round, rounds.sweepRounds));
            session.result().doing("setting " + one);
            sendRound(host, instance, parameters, round, rounds.sweepRounds, &p);
            if (std::string alone = frameAfter(drawer, instance, one); !alone.empty()) return alone;
        }
        return problem + " (no one parameter alone fails it)";
    }
    sendDefaults(host, instance, parameters);
    return {};
}

std::string sendHostileClock(CheckSession& session, Drawer& drawer, FFInstanceID instance,
                             unsigned* sent) {
    const headless::HeadlessHost& host = session.host();
    const float beats[][2] = {{nan(), 0.5f},   {120.0f, nan()}, {inf(), -inf()}, {0.0f, 0.0f},
                              {-120.0f, 7.5f}, {kHuge, -kHuge}, {120.0f, 0.0f}};
    for (const auto& beat : beats) {
        const std::string what = "beat " + valueText(beat[0]) + " bpm, phase " + valueText(beat[1]);
        session.result().doing("sending " + what);
        host.setBeatInfo(instance, beat[0], beat[1]);
        ++*sent;
        if (std::string problem = frameAfter(drawer, instance, what); !problem.empty())
            return problem;
    }
    // The host time, then a frame at that time.
    for (const double seconds : {std::nan(""), 1.0 / 0.0, -1.0 / 0.0, -5.0, 1e12, 0.0}) {
        const std::string what = "host time " + valueText(static_cast<float>(seconds));
        session.result().doing("sending " + what);
        host.setTime(instance, seconds);
        ++*sent;
        std::string why;
        ++drawer.frames;
        if (!session.drawFrame(instance, kSmallFrame, true, &why)) return why + " after " + what;
    }
    return {};
}

} // namespace

Verdict checkLifecycle(CheckSession& session) {
    const headless::HeadlessHost& host = session.host();
    ResultFile& result = session.result();
    Drawer drawer{session};
    std::string why;
    auto make = [&](FrameSize size) {
        result.doing("instantiating at " + sizeText(size));
        return host.instantiate(size.width, size.height);
    };
    auto release = [&](FFInstanceID instance) {
        result.doing("de-instantiating");
        return host.deinstantiate(instance) == ffgl::kSuccess;
    };
    FFInstanceID a = make(kSmallFrame);
    if (a == nullptr) return failed("instantiation (code 18) failed");
    for (const FrameSize size :
         {kSmallFrame, kLargeFrame, kSmallerFrame, kOddFrame, kTallFrame, kSmallFrame}) {
        result.doing("resizing to " + sizeText(size));
        if (host.resize(a, size.width, size.height) != ffgl::kSuccess)
            return failed("resizing to " + sizeText(size) + " failed");
        for (int f = 0; f < 2; ++f)
            if (!drawer.draw(a, size, &why)) return failed(why);
    }
    FFInstanceID b = make(kLargeFrame);
    if (b == nullptr) return failed("a second instance failed to instantiate");
    for (int f = 0; f < 3; ++f) {
        if (!drawer.draw(a, kSmallFrame, &why) || !drawer.draw(b, kLargeFrame, &why))
            return failed(why + " with two instances drawing in turn");
    }
    if (!release(a) || !release(b)) return failed("de-instantiation (code 19) failed");
    FFInstanceID c = make(kSmallFrame);
    if (c == nullptr) return failed("no new instance once all were gone");
    if (!drawer.draw(c, kSmallFrame, &why)) return failed(why + " of a new instance");
    if (!release(c)) return failed("de-instantiation (code 19) failed");
    result.doing("de-initialising and initialising again");
    if (host.deinitialise() != ffgl::kSuccess || host.initialise() != ffgl::kSuccess)
        return failed("de-initialising (code 2) and initialising (code 34) again failed");
    FFInstanceID d = make(kSmallFrame);
    if (d == nullptr) return failed("no instance after initialising again");
    if (!drawer.draw(d, kSmallFrame, &why)) return failed(why + " after initialising again");
    if (!release(d)) return failed("de-instantiation (code 19) failed");
    host.deinitialise();
    return passed(std::to_string(drawer.frames) +
                  " frames: resized larger, smaller and to an odd size, two instances in turn, "
                  "a new one after all were gone, and after initialising again");
}

Verdict checkValues(CheckSession& session) {
    const headless::HeadlessHost& host = session.host();
    Drawer drawer{session, 0, true};
    session.result().doing("instantiating");
    FFInstanceID instance = host.instantiate(kSmallFrame.width, kSmallFrame.height);
    if (instance == nullptr) return failed("instantiation (code 18) failed");
    unsigned sent = 0;
    std::string problem = sweepParameters(session, drawer, instance, &sent);
    if (problem.empty()) problem = sendHostileClock(session, drawer, instance, &sent);
    session.result().doing("de-instantiating");
    host.deinstantiate(instance);
    if (!problem.empty()) return failed(problem);
    return passed(std::to_string(sent) + " values in " + std::to_string(drawer.frames) +
                  " frames: every parameter across its range, its ends, just outside, NaN, +-inf "
                  "and huge; options by value; NaN and infinite time and beat");
}

} // namespace fx::hostcheck

// The checks of what a plugin owes the host around every call: no GL error, the host's GL state
// as it was, valid premultiplied output, and no GL object or memory left behind.
#include "tools/hostcheck/Checks.h"

#include "tools/headless/ObjectCounts.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace fx::hostcheck {

namespace {

constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr unsigned kChurnFrames = 120;           ///< frames of the leak run, each by two instances
constexpr unsigned kChurnEvery = 20;             ///< frames between re-creations of one instance
constexpr double kAbsurdGrowthMegabytes = 512.0; ///< memory growth that fails the leak check

// A frame as the host draws it, watched, then its pixels looked at.
std::string watchedFrame(CheckSession& session, FFInstanceID instance, FrameSize size,
                         double seconds) {
    std::string why;
    const headless::OutputTarget* target = session.output(size, true, &why);
    const headless::InputTexture* input = session.isSource() ? nullptr : session.input(size, &why);
    if (target == nullptr || (!session.isSource() && input == nullptr)) return why;
    session.host().setTime(instance, seconds);
    std::vector<FFGLTextureStruct> inputs;
    if (input != nullptr) inputs.push_back(input->record());
    headless::HeadlessHost::bindOutput(*target);
    FFUInt32 answer = ffgl::kFail;
    const std::string what =
        "a frame at " + std::to_string(size.width) + "x" + std::to_string(size.height);
    if (std::string problem = watchedCall(
            session, what,
            [&] { answer = session.host().processFrame(instance, inputs, target->framebuffer()); });
        !problem.empty())
        return problem;
    if (answer != ffgl::kSuccess) return what + " failed";
    const std::string invalid = findInvalidPixel(target->readRgbaFloat(), size);
    return invalid.empty() ? std::string() : what + " drew " + invalid;
}

std::string contractSequence(CheckSession& session, FFInstanceID instance, unsigned* calls) {
    const headless::HeadlessHost& host = session.host();
    const std::vector<headless::ParameterInfo> parameters = host.parameters();
    std::vector<std::function<std::string()>> steps;
    for (const headless::ParameterInfo& p : parameters) {
        if (isTextType(p.type)) continue;
        const float value = p.type == ffgl::kParamOption ? 0.0f : (p.min + p.max) * 0.5f;
        steps.emplace_back([&, p, value] {
            return watchedCall(session, "setting " + p.name,
                               [&] { host.setParameter(instance, p.index, value); });
        });
    }
    steps.emplace_back([&] {
        return watchedCall(session, "sending the beat",
                           [&] { host.setBeatInfo(instance, 128, 0.25f); });
    });
    double seconds = 0.0;
    const FrameSize sizes[] = {kSmallFrame, kSmallFrame, kLargeFrame, kLargeFrame, kSmallFrame};
    FrameSize current = kSmallFrame;
    for (const FrameSize size : sizes) {
        if (size.width != current.width || size.height != current.height) {
            steps.emplace_back([&, size] {
                return watchedCall(session, "a resize",
                                   [&] { host.resize(instance, size.width, size.height); });
            });
            current = size;
        }
        steps.emplace_back([&, size] {
            seconds += kFrameSeconds;
            return watchedFrame(session, instance, size, seconds);
        });
    }
    for (const headless::ParameterInfo& p : parameters)
        steps.emplace_back([&, p] {
            return watchedCall(session, "reading " + p.name, [&] {
                host.getParameter(instance, p.index);
                host.parameterDisplayText(instance, p.index);
            });
        });
    for (const auto& step : steps) {
        ++*calls;
        if (std::string problem = step(); !problem.empty()) return problem;
    }
    return {};
}

} // namespace

Verdict checkHostContract(CheckSession& session) {
    const headless::HeadlessHost& host = session.host();
    std::string why;
    // The host's own objects exist before the first call, bound as for a frame.
    const headless::OutputTarget* target = session.output(kSmallFrame, true, &why);
    if (target == nullptr || session.output(kLargeFrame, true, &why) == nullptr ||
        (!session.isSource() && (session.input(kSmallFrame, &why) == nullptr ||
                                 session.input(kLargeFrame, &why) == nullptr)))
        return failed("the host's own objects: " + why);
    headless::HeadlessHost::bindOutput(*target);
    FFInstanceID instance = nullptr;
    if (std::string problem = watchedCall(
            session, "instantiation",
            [&] { instance = host.instantiate(kSmallFrame.width, kSmallFrame.height); });
        !problem.empty() || instance == nullptr) {
        if (instance != nullptr) host.deinstantiate(instance);
        return failed(instance == nullptr ? "instantiation (code 18) failed" : problem);
    }
    unsigned calls = 1;
    std::string problem = contractSequence(session, instance, &calls);
    headless::HeadlessHost::bindOutput(*target);
    const std::string release =
        watchedCall(session, "de-instantiation", [&] { host.deinstantiate(instance); });
    if (problem.empty()) problem = release;
    if (!problem.empty()) return failed(problem);
    return passed(std::to_string(calls + 1) +
                  " calls each left no GL error and the host's state as it was; every frame drew "
                  "valid premultiplied colour");
}

Verdict checkLeaks(CheckSession& session) {
    const headless::HeadlessHost& host = session.host();
    ResultFile& result = session.result();
    std::string why;
    if (session.output(kWideFrame, false, &why) == nullptr ||
        (!session.isSource() && session.input(kWideFrame, &why) == nullptr))
        return failed("the host's own objects: " + why);
    glFinish();
    result.doing("counting the host's own GL objects");
    const headless::ObjectCounts baseline = headless::ObjectCounts::count();
    auto make = [&] {
        result.doing("instantiating");
        return host.instantiate(kWideFrame.width, kWideFrame.height);
    };
    FFInstanceID a = make(), b = make();
    unsigned instances = 2;
    double startMegabytes = -1.0;
    std::string problem = a == nullptr || b == nullptr ? "instantiation (code 18) failed" : "";
    for (unsigned frame = 1; problem.empty() && frame <= kChurnFrames; ++frame) {
        if (frame % kChurnEvery == 0) {
            result.doing("re-creating an instance");
            host.deinstantiate(b);
            b = make();
            ++instances;
            if (b == nullptr) problem = "a new instance failed to instantiate";
            // Measured from the first re-creation, once first-use allocations are made.
            if (startMegabytes < 0.0) startMegabytes = headless::residentMegabytes();
        }
        for (FFInstanceID instance : {a, b}) {
            if (!problem.empty()) break;
            result.doing("drawing frame " + std::to_string(frame));
            host.setTime(instance, frame * kFrameSeconds);
            if (!session.drawFrame(instance, kWideFrame, false, &why)) problem = why;
        }
    }
    result.doing("de-instantiating every instance");
    for (FFInstanceID instance : {a, b})
        if (instance != nullptr) host.deinstantiate(instance);
    if (!problem.empty()) return failed(problem);
    glFinish();
    result.doing("counting GL objects with no instance left");
    const headless::ObjectCounts after = headless::ObjectCounts::count();
    const double endMegabytes = headless::residentMegabytes();
    char memory[120] = "resident memory not known here";
    const double growth = endMegabytes - startMegabytes;
    if (startMegabytes >= 0.0 && endMegabytes >= 0.0)
        std::snprintf(memory, sizeof memory, "resident memory %+.1f MB over the run", growth);
    if (after != baseline)
        return failed("GL objects not back to the host's count once " + std::to_string(instances) +
                      " instances were gone: " + baseline.describeDifference(after));
    if (startMegabytes >= 0.0 && endMegabytes >= 0.0 && growth > kAbsurdGrowthMegabytes)
        return failed(std::string(memory) + ", more than " +
                      std::to_string(static_cast<int>(kAbsurdGrowthMegabytes)) + " MB");
    result.info("memory-growth-mb", std::to_string(growth));
    return passed("GL objects back to the host's count after " + std::to_string(instances) +
                  " instances and " + std::to_string(kChurnFrames * 2) + " frames; " + memory);
}

} // namespace fx::hostcheck

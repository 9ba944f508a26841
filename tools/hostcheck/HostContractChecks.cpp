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

// Runs a plugin instance through two trials and turns what is seen into a verdict. The contract
// check creates one instance, drives it through a fixed list of steps, each wrapped in a watched
// call, and releases it even after a problem. The leak check counts GL objects, draws with two
// instances while replacing one of them again and again, releases both and counts once more. In
// both, the host's own targets and inputs must exist before the first plugin call, so that they
// are not taken for the plugin's doing.
constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr unsigned kChurnFrames = 120;           ///< frames of the leak run, each by two instances
constexpr unsigned kChurnEvery = 20;             ///< frames between re-creations of one instance
constexpr double kAbsurdGrowthMegabytes = 512.0; ///< memory growth that fails the leak check
constexpr double kLeakRunSeconds = 8.0; ///< about what the leak run takes for a slow plugin
constexpr unsigned kFewestChurnFrames = 6;
constexpr FFUInt32 kNameBytes = 256; ///< the buffer for a group or display name

// A frame as the host draws it, watched, then its pixels looked at.
std::string watchedFrame(CheckSession& session, FFInstanceID instance, FrameSize size,
                         double seconds, const std::string& when) {
    std::string why;
    const headless::OutputTarget* target = session.output(size, true, &why);
    std::vector<FFGLTextureStruct> inputs;
    if (target == nullptr || !session.inputRecords(size, &inputs, &why)) return why;
    // The time, the output and the input records are prepared before the watched call, so that
    // only the plugin's processing is watched.
    session.host().setTime(instance, seconds);
    CheckSession::prepareOutput(*target);
    // Starts as a failure, so a call that gives no answer cannot pass for a success.
    FFUInt32 answer = ffgl::kFail;
    const std::string what = "a frame at " + sizeText(size) + when;
    if (std::string problem = watchedCall(
            session, what, [&] { answer = session.processTimed(instance, inputs, *target); });
        !problem.empty())
        return problem;
    // Pixels are read back only once the call is known to have succeeded, and outside the watch,
    // so the readback is not laid to the plugin.
    if (answer != ffgl::kSuccess) return what + " failed";
    const std::string invalid = findInvalidPixel(target->readRgbaFloat(), size);
    return invalid.empty() ? std::string() : what + " drew " + invalid;
}

// Collects the steps as closures first, then runs them in order and stops at the first that
// returns a problem. An empty string means the step went well.
std::string contractSequence(CheckSession& session, FFInstanceID instance, unsigned* calls) {
    const headless::HeadlessHost& host = session.host();
    const std::vector<headless::ParameterInfo> parameters = host.parameters();
    std::vector<std::function<std::string()>> steps;
    double seconds = 0.0;
    steps.emplace_back([&] {
        // The steps share this one clock by reference, so time moves on by a thirtieth of a second
        // with each frame, whatever its size.
        seconds += kFrameSeconds;
        return watchedFrame(session, instance, kSmallFrame, seconds, " at the defaults");
    });
    for (const headless::ParameterInfo& p : parameters) {
        if (isTextType(p.type)) continue;
        // An option is set to 0, since the middle of a range need not be one of its values; any
        // other parameter goes to its middle, so a range of 0 to 4 gives 2.
        const float value = p.type == ffgl::kParamOption ? 0.0f : (p.min + p.max) * 0.5f;
        // The parameter and value are captured by copy, because the loop variables are gone by the
        // time the steps run.
        steps.emplace_back([&, p, value] {
            return watchedCall(session, "setting " + p.name,
                               [&] { host.setParameter(instance, p.index, value); });
        });
    }
    steps.emplace_back([&] {
        return watchedCall(session, "sending the beat",
                           [&] { host.setBeatInfo(instance, 128, 0.25f); });
    });
    const FrameSize sizes[] = {kSmallFrame, kSmallFrame, kLargeFrame, kLargeFrame, kSmallFrame};
    // Starts at the size the instance was created with. The list then gives two resizes, before
    // the third and the fifth frame, and the repeated sizes show a frame that follows another with
    // no resize between.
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
            return watchedFrame(session, instance, size, seconds, "");
        });
    }
    for (const headless::ParameterInfo& p : parameters)
        steps.emplace_back([&, p] {
            // An overrun is kept apart from the watch's own finding and is reported in its place,
            // and after the first one no further name is asked for.
            std::string overrun;
            std::string problem = watchedCall(session, "reading " + p.name, [&] {
                host.getParameter(instance, p.index);
                host.parameterDisplayText(instance, p.index);
                for (const FFUInt32 code :
                     {FFUInt32{ffgl::GetParameterGroup}, FFUInt32{ffgl::GetParameterDisplayName}})
                    if (overrun.empty())
                        overrun = guardedStringQuery(session, code, p.index, p.name, kNameBytes,
                                                     instance);
            });
            return overrun.empty() ? problem : overrun;
        });
    for (const auto& step : steps) {
        // Counted before it runs, so a failing step is included.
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
    std::vector<FFGLTextureStruct> inputs;
    if (target == nullptr || session.output(kLargeFrame, true, &why) == nullptr ||
        !session.inputRecords(kSmallFrame, &inputs, &why) ||
        !session.inputRecords(kLargeFrame, &inputs, &why))
        return failed("the host's own objects: " + why);
    headless::HeadlessHost::bindOutput(*target);
    FFInstanceID instance = nullptr;
    if (std::string problem = watchedCall(
            session, "instantiation",
            [&] { instance = host.instantiate(kSmallFrame.width, kSmallFrame.height); });
        !problem.empty() || instance == nullptr) {
        // A watched instantiation can report a problem and still yield an instance, which has to
        // be released before returning.
        if (instance != nullptr) host.deinstantiate(instance);
        return failed(instance == nullptr ? "instantiation (code 18) failed" : problem);
    }
    // Begins at 1 for the instantiation, and the message adds 1 for the de-instantiation. A plugin
    // with no parameters has 9 steps, which makes 11 calls.
    unsigned calls = 1;
    std::string problem = contractSequence(session, instance, &calls);
    // Binds the small target as it was for instantiation, however far the sequence got.
    headless::HeadlessHost::bindOutput(*target);
    const std::string release =
        watchedCall(session, "de-instantiation", [&] { host.deinstantiate(instance); });
    // The earlier problem wins; one found in the release is reported only if the sequence went
    // well.
    if (problem.empty()) problem = release;
    if (!problem.empty()) return failed(problem);
    return passed(std::to_string(calls + 1) +
                  " calls each left no GL error and the host's state as it was; every frame, the "
                  "first at the defaults, drew valid premultiplied colour into a cleared target; "
                  "group and display names kept to their buffers");
}

Verdict checkLeaks(CheckSession& session) {
    const headless::HeadlessHost& host = session.host();
    ResultFile& result = session.result();
    std::string why;
    std::vector<FFGLTextureStruct> inputs;
    if (session.output(kWideFrame, false, &why) == nullptr ||
        !session.inputRecords(kWideFrame, &inputs, &why))
        return failed("the host's own objects: " + why);
    glFinish();
    result.doing("counting the host's own GL objects");
    // Taken after the host's own objects are made, so they stand in both counts and cancel out.
    const headless::ObjectCounts baseline = headless::ObjectCounts::count();
    auto make = [&] {
        result.doing("instantiating");
        return host.instantiate(kWideFrame.width, kWideFrame.height);
    };
    FFInstanceID a = make(), b = make();
    unsigned instances = 2;
    double startMegabytes = -1.0;
    // If just one of the two failed, the loop is skipped and the release below still frees the
    // other.
    std::string problem = a == nullptr || b == nullptr ? "instantiation (code 18) failed" : "";
    unsigned frames = kChurnFrames, every = kChurnEvery;
    bool paced = false;
    std::string shortened;
    for (unsigned frame = 1; problem.empty() && frame <= frames; ++frame) {
        // A slow plugin gets a shorter run, paced to what it takes a frame; GL objects left
        // behind show after any number of frames.
        if (const double pace = session.frameSeconds(); !paced && pace >= 0.0) {
            // The pace is judged once, at the first frame where it is known; a negative one leaves
            // the question open.
            paced = true;
            if (pace > kSlowFrameSeconds) {
                // The divisor is doubled because each frame is drawn by two instances. A slow pace
                // of 0.25 s gives 16 frames with a re-creation every 5; one of 2 s gives 2, raised
                // to 6, with one every 2.
                frames = std::clamp(static_cast<unsigned>(kLeakRunSeconds / (2.0 * pace)),
                                    kFewestChurnFrames, kChurnFrames);
                every = std::clamp(frames / 3, 2u, kChurnEvery);
                shortened = " (shortened to the plugin's pace)";
            }
        }
        // Only b is replaced, while a lives through the whole run. A full run does so at frames
        // 20, 40 and on to 120, so 8 instances are made in all.
        if (frame % every == 0) {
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
    // Lets the GL finish the pending work, deletions included, before the second count.
    glFinish();
    result.doing("counting GL objects with no instance left");
    const headless::ObjectCounts after = headless::ObjectCounts::count();
    const double endMegabytes = headless::residentMegabytes();
    char memory[120] = "resident memory not known here";
    const double growth = endMegabytes - startMegabytes;
    // Unknown memory at either end never fails the check; only the GL counts decide then.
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
                  " instances and " + std::to_string(frames * 2) + " frames" + shortened + "; " +
                  memory);
}

} // namespace fx::hostcheck

// The check of instances' life cycle as a host drives it: made, resized, drawn in turn, released,
// and made again after the plugin was initialised again.
#include "tools/hostcheck/Checks.h"

namespace fx::hostcheck {

namespace {

// Takes instances through the orders of calls a host may make and fails at the first call that
// does not succeed. One instance is resized and drawn at several sizes, a second then draws in
// turn with it, and a third follows once both are released. After the plugin is de-initialised and
// initialised again, a fourth must still draw. One frame counter serves them all, so host time
// runs on across instances. The plugin must already be initialised on entry.
constexpr double kFrameSeconds = 1.0 / 30.0;

// The frames of one instance, counted so that each gets its own host time.
struct Drawer {
    CheckSession& session;
    unsigned frames = 0;
    bool floating = false;

    bool draw(FFInstanceID instance, FrameSize size, std::string* why) {
        session.result().doing("drawing at " + sizeText(size));
        // Incremented before use, so the first frame is at 1/30 s and no two frames share a time.
        session.host().setTime(instance, ++frames * kFrameSeconds);
        return session.drawFrame(instance, size, floating, why);
    }
};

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
    // The first and last sizes are alike: the list begins with a resize to the size the instance
    // already has and ends by returning to it after larger, smaller and odd ones.
    for (const FrameSize size :
         {kSmallFrame, kLargeFrame, kSmallerFrame, kOddFrame, kTallFrame, kSmallFrame}) {
        result.doing("resizing to " + sizeText(size));
        if (host.resize(a, size.width, size.height) != ffgl::kSuccess)
            return failed("resizing to " + sizeText(size) + " failed");
        // Two frames at each size, so one is drawn right after the resize and one with nothing
        // changed in between.
        for (int f = 0; f < 2; ++f)
            if (!drawer.draw(a, size, &why)) return failed(why);
    }
    FFInstanceID b = make(kLargeFrame);
    if (b == nullptr) return failed("a second instance failed to instantiate");
    for (int f = 0; f < 3; ++f) {
        // The two instances have different sizes, so anything sized that the plugin shares between
        // them would have to change at every draw.
        if (!drawer.draw(a, kSmallFrame, &why) || !drawer.draw(b, kLargeFrame, &why))
            return failed(why + " with two instances drawing in turn");
    }
    if (!release(a) || !release(b)) return failed("de-instantiation (code 19) failed");
    FFInstanceID c = make(kSmallFrame);
    if (c == nullptr) return failed("no new instance once all were gone");
    if (!drawer.draw(c, kSmallFrame, &why)) return failed(why + " of a new instance");
    if (!release(c)) return failed("de-instantiation (code 19) failed");
    result.doing("de-initialising and initialising again");
    // No instance is alive here, since a, b and c have all been released.
    if (host.deinitialise() != ffgl::kSuccess || host.initialise() != ffgl::kSuccess)
        return failed("de-initialising (code 2) and initialising (code 34) again failed");
    FFInstanceID d = make(kSmallFrame);
    if (d == nullptr) return failed("no instance after initialising again");
    if (!drawer.draw(d, kSmallFrame, &why)) return failed(why + " after initialising again");
    if (!release(d)) return failed("de-instantiation (code 19) failed");
    // Pairs with the second initialise, so a pass leaves the plugin de-initialised.
    host.deinitialise();
    // A pass comes to 20 frames: 12 over the six sizes, 6 in turn, and one for each of the last
    // two instances.
    return passed(std::to_string(drawer.frames) +
                  " frames: resized larger, smaller and to an odd size, two instances in turn, "
                  "a new one after all were gone, and after initialising again");
}

} // namespace fx::hostcheck

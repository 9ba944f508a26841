// The unit of the time a frei0r host passes with each frame. frei0r defines seconds, and MLT
// (melt, Kdenlive, Shotcut) passes seconds; ffmpeg's frei0r filter passes milliseconds. The code
// that makes the call tells them apart: ffmpeg's filter lives in libavfilter (or in an ffmpeg
// program built without shared libraries).
#pragma once

#include <cmath>
#include <string>

namespace fx::frei0r {

enum class TimeUnit { Seconds, Milliseconds };

/// The unit used by calls from the library or program at `objectPath` (as the loader names it):
/// milliseconds for libavfilter and for programs named ffmpeg…, seconds for everything else.
TimeUnit timeUnitOfCaller(const std::string& objectPath);

/// The unit of a call whose return address is `returnAddress`: FX_FREI0R_TIME ("seconds" or
/// "milliseconds") when set to one of them, else the rule above for the object holding the
/// address (seconds when no object holds it).
TimeUnit timeUnitAt(const void* returnAddress);

/// Host time in seconds.
inline double toSeconds(double time, TimeUnit unit) {
    return unit == TimeUnit::Milliseconds ? time / 1000.0 : time;
}

/// The seconds each frame is drawn at. Debian's ffmpeg 5.1 passes a time made from an unset
/// timestamp (about -7e14 ms) when its filter graph runs a filter before this one: a time that
/// is not finite or lies beyond kLongestTime either way is replaced by a count of such frames
/// at kCountedFrameRate, so those frames still animate, at the rate of a PAL clip (and of
/// MLT's default profile).
class FrameTimes {
public:
    double next(double seconds) {
        if (std::isfinite(seconds) && std::fabs(seconds) <= kLongestTime) return seconds;
        return static_cast<double>(counted_++) / kCountedFrameRate;
    }

    static constexpr double kLongestTime = 1e9;
    static constexpr double kCountedFrameRate = 25.0;

private:
    unsigned long long counted_ = 0;
};

} // namespace fx::frei0r

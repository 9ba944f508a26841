// Whether a frame continues the picture an instance drew before. A threaded host (MLT with
// several render threads) gives each of its instances every few frames, not consecutive ones,
// and a seek jumps anywhere: carrying smoothing, motion, physics and debris across such a jump
// would smear one moment into another, so it is treated as a cut and the temporal state starts
// afresh.
#pragma once

#include <optional>

namespace fx::frei0r {

class Continuity {
public:
    enum class Step {
        Cut,    ///< the first frame, or one that does not follow: start the temporal state afresh
        Next,   ///< the frame after the one before: carry the temporal state on
        Repeat, ///< the same moment and picture again: hand back the same result
    };

    /// Where a frame at `seconds` stands; `samePicture` tells whether its input equals the
    /// previous frame's. Forward steps set the frame step (the smallest seen); a step longer
    /// than 1.5 frame steps, a step back, a non-finite time and the same moment with another
    /// picture are cuts. Until a frame step is known, a first step up to kLongestFirstStep is
    /// taken as one.
    Step next(double seconds, bool samePicture);

    /// The longest first step that still counts as the next frame: 4 frames a second.
    static constexpr double kLongestFirstStep = 0.25;

private:
    std::optional<double> last_;
    double frameStep_ = 0.0; ///< 0: not known yet
};

} // namespace fx::frei0r

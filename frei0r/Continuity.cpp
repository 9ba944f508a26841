// Frame steps are compared with a margin of half a step, so rounded millisecond times (33, 34,
// 33 ms at 29.97 frames a second) still follow each other.
#include "frei0r/Continuity.h"

#include <cmath>

namespace fx::frei0r {

Continuity::Step Continuity::next(double seconds, bool samePicture) {
    if (!std::isfinite(seconds)) {
        last_.reset();
        return Step::Cut;
    }
    const std::optional<double> last = last_;
    last_ = seconds;
    if (!last) return Step::Cut;
    const double step = seconds - *last;
    if (std::fabs(step) <= 1e-9) return samePicture ? Step::Repeat : Step::Cut;
    if (step < 0.0) return Step::Cut;
    if (frameStep_ == 0.0) {
        if (step > kLongestFirstStep) return Step::Cut;
        frameStep_ = step;
        return Step::Next;
    }
    if (step > 1.5 * frameStep_) return Step::Cut;
    if (step < frameStep_) frameStep_ = step;
    return Step::Next;
}

} // namespace fx::frei0r

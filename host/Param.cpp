// Option index handling: a host may send any float, NaN and infinities included.
#include "host/Param.h"

#include <cmath>

namespace fx {

void ParamOption::setValue(float v) {
    const float count = static_cast<float>(options_.size());
    // Checked in float before any conversion: NaN fails both comparisons, so it never
    // reaches the integer truncation below.
    if (v > -1.0f && v < count) {
        const auto index = static_cast<std::size_t>(static_cast<int>(v)); // toward zero
        value_ = v;
        currentLabel_ = options_[index].label;
        return;
    }
    value_ = 0.0f;
    currentLabel_ = options_.empty() ? std::string() : options_.front().label;
}

} // namespace fx

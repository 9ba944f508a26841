// The platform layer's clocks, on whichever system the tests are built for (Windows under Wine
// in the cross-build).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

// The wall clock counts from 1970 like time(); a tick count that overflowed on its way to
// nanoseconds lands decades away or below zero.
TEST(Platform, SystemClockIsNanosecondsSince1970) {
    const double cSeconds = static_cast<double>(std::time(nullptr));
    const double ours = static_cast<double>(fx::platform::systemClockNanoseconds()) * 1e-9;
    EXPECT_NEAR(ours, cSeconds, 2.0);
}

TEST(Platform, ClocksMoveForwardInSmallSteps) {
    const auto wallBefore = fx::platform::systemClockNanoseconds();
    const double monoBefore = fx::platform::monotonicSeconds();
    const auto wallAfter = fx::platform::systemClockNanoseconds();
    const double monoAfter = fx::platform::monotonicSeconds();
    EXPECT_GE(wallAfter, wallBefore);
    EXPECT_LT(wallAfter - wallBefore, 1000000000);
    EXPECT_GE(monoAfter, monoBefore);
    EXPECT_TRUE(std::isfinite(monoAfter));
}

} // namespace

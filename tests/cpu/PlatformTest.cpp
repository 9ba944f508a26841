// The platform layer's clocks and environment, on whichever system the tests are built for
// (Windows under Wine in the cross-build).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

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

// A value longer than any first guess at its size comes back whole; a missing one is not found.
TEST(Platform, EnvironmentVariablesOfAnyLength) {
    const std::string longValue = "C:\\Users\\vj\\" + std::string(700, 'x');
    setVariable("FX_PLATFORM_TEST_VALUE", longValue.c_str());
    bool found = false;
    EXPECT_EQ(fx::platform::environmentVariable("FX_PLATFORM_TEST_VALUE", &found), longValue);
    EXPECT_TRUE(found);
    setVariable("FX_PLATFORM_TEST_VALUE", "1");
    EXPECT_EQ(fx::platform::environmentVariable("FX_PLATFORM_TEST_VALUE", &found), "1");
    EXPECT_TRUE(found);
    EXPECT_EQ(fx::platform::environmentVariable("FX_PLATFORM_TEST_NEVER_SET", &found), "");
    EXPECT_FALSE(found);
}

} // namespace

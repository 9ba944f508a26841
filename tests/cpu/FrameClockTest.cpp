// Frame clock, bar clock and simulation step rules.
#include "host/FrameClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Runs an fx::FrameClock through short sequences of frames and checks the fields it leaves behind.
// The tests write inputs such as hostTime, startStamp or barPhase into public fields, call one
// advance method and read the result. The clock carries state from one call to the next, so the
// order of assignments and calls is part of each case. The first argument of advanceFrame picks
// the source: true reads hostTime, false reads the nanosecond stamp passed second.
constexpr float kTol = 1e-6f;

TEST(FrameClock, HostClockFollowsHostTimeModulo4096) {
    fx::FrameClock c;
    // 4100.5 modulo 4096 leaves 4.5, which a float holds exactly.
    c.hostTime = 4096.0 + 4.5;
    c.advanceFrame(true, 0);
    EXPECT_EQ(c.frame, 1);
    EXPECT_FLOAT_EQ(c.time, 4.5f);
}

TEST(FrameClock, HostClockDeltaIsClampedAndNeverNegative) {
    struct Row {
        const char* name;
        double first, second;
        float delta;
    };
    // The first frame only sets the time to measure from. A step of 0.5 is cut to 0.25, while a
    // step of -1 or NaN gives 0.
    const Row rows[] = {
        {"half second clamps", 10.0, 10.5, 0.25f},  {"jump back", 10.0, 9.0, 0.0f},
        {"standing still", 10.0, 10.0, 0.0f},       {"normal frame", 10.0, 10.02, 0.02f},
        {"not a number", 10.0, std::nan(""), 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fx::FrameClock c;
        c.hostTime = row.first;
        c.advanceFrame(true, 0);
        c.hostTime = row.second;
        c.advanceFrame(true, 0);
        EXPECT_NEAR(c.deltaTime, row.delta, 1e-5f);
    }
    fx::FrameClock fresh;
    fresh.hostTime = 2.0;
    fresh.advanceFrame(true, 0);
    EXPECT_FLOAT_EQ(fresh.deltaTime, 0.25f); // last time starts at 0
}

TEST(FrameClock, SystemClockIgnoresHostTime) {
    fx::FrameClock c;
    c.startStamp = 1'000'000'000;
    c.hostTime = 500.0;
    // 100 ms and then 116.7 ms after startStamp: the time is 0.1167 s and the delta 0.0167 s,
    // although hostTime falls from 500 to 0 in between.
    c.advanceFrame(false, 1'000'000'000 + 100'000'000);
    c.hostTime = 0.0;
    c.advanceFrame(false, 1'000'000'000 + 116'700'000);
    EXPECT_NEAR(c.time, 0.1167f, 1e-5f);
    EXPECT_NEAR(c.deltaTime, 0.0167f, 1e-5f);
    // A clock set back gives a negative delta for one frame.
    c.advanceFrame(false, 1'000'000'000 + 50'000'000);
    // 50 ms minus 116.7 ms is about -0.067 s; unlike the host clock, this one does not hold the
    // delta at 0.
    EXPECT_LT(c.deltaTime, 0.0f);
}

TEST(FrameClock, BarClockCountsWraps) {
    fx::FrameClock c;
    // The clock is whole bars plus phase. 0.95 to 0.02 adds a bar and gives 1.02; the smaller drop
    // at the end adds none, so the clock itself steps back from 1.6 to 1.2.
    const float phases[] = {0.9f, 0.95f, 0.02f, 0.6f, 0.2f};
    const float expected[] = {0.9f, 0.95f, 1.02f, 1.6f, 1.2f}; // 0.6 -> 0.2 is no wrap
    for (int i = 0; i < 5; ++i) {
        c.barPhase = phases[i];
        c.advanceBarClock();
        EXPECT_NEAR(c.beatClock, expected[i], kTol) << i;
    }
    fx::FrameClock silent;
    silent.advanceBarClock();
    EXPECT_EQ(silent.beatClock, 0.0f);
}

TEST(FrameClock, SimulationStepBounds) {
    struct Row {
        const char* name;
        double first, second;
        float step;
    };
    // Steps stay within 1/240 to 1/15 s. A difference that is zero, negative or not finite gives
    // 1/60 instead of a limit.
    const Row rows[] = {
        {"fast host", 1.0, 1.001, 1.0f / 240.0f},
        {"one second gap", 1.0, 2.0, 1.0f / 15.0f},
        {"repeated time", 1.0, 1.0, 1.0f / 60.0f},
        {"time going back", 2.0, 1.0, 1.0f / 60.0f},
        {"thirty fps", 1.0, 1.0 + 1.0 / 30.0, 1.0f / 30.0f},
        {"not a number", 1.0, std::nan(""), 1.0f / 60.0f},
        {"infinity", 1.0, std::numeric_limits<double>::infinity(), 1.0f / 60.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fx::FrameClock c;
        c.hostTime = row.first;
        c.advanceSimulationStep();
        EXPECT_FLOAT_EQ(c.simulationStep, 1.0f / 60.0f); // the very first frame
        c.hostTime = row.second;
        c.advanceSimulationStep();
        EXPECT_NEAR(c.simulationStep, row.step, 1e-6f);
        EXPECT_TRUE(std::isfinite(c.simulationStep));
    }
}

TEST(FrameClock, NonFiniteHostTimeRecovers) {
    fx::FrameClock c;
    // The NaN must not stick as the previous time: 5.0 becomes the new base, and the next frame
    // measures 0.02 s from it.
    c.hostTime = std::nan("");
    c.advanceSimulationStep();
    c.hostTime = 5.0;
    c.advanceSimulationStep();
    c.hostTime = 5.0 + 1.0 / 50.0;
    c.advanceSimulationStep();
    EXPECT_NEAR(c.simulationStep, 1.0f / 50.0f, 1e-6f);
}

} // namespace

// The Material option's mapping onto the ten material rows, hostile values included.
#include "debris/DebrisMaterials.h"

#include <gtest/gtest.h>

#include <limits>

namespace fx {
namespace {

// Follows a Material value through its steps: debrisMaterialEntry rounds the float to an option
// entry, debrisWanted combines that entry with an amount to switch the layer on or off, and
// debrisMaterialRow turns the entry into a table row. The auto row is passed in by the caller and
// matters only for the auto entry.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DebrisMaterialsTest, OptionValueSelectsLayerAndRow) {
    constexpr int kAuto = 2; // the print effect's auto material
    const struct {
        const char* name;
        float value;
        bool on;
        int row; // when on
    } rows[] = {
        {"None", 0.0f, false, 0},
        {"just below Auto", 0.49f, false, 0},
        {"NaN is None", kNaN, false, 0},
        {"+inf is None", kInf, false, 0},
        {"-inf is None", -kInf, false, 0},
        {"Auto, rounded up", 0.5f, true, kAuto},
        {"Auto", 1.0f, true, kAuto},
        {"Fragment, rounded half away from zero", 1.5f, true, 0},
        {"Fragment", 2.0f, true, 0},
        {"Gas Fire", 6.6f, true, 5},
        {"Digital", 11.0f, true, 9},
        {"past Digital", 12.0f, true, 9},
        {"huge", 1e30f, true, 9},
        {"below None rounds to -1: the auto row", -0.5f, true, kAuto},
        {"hugely negative", -1e30f, true, kAuto},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Fixed materials begin at entry 2: 6.6 rounds to 7, which gives row 5, and 12 would give
        // 10 but is held to 9.
        const int entry = debrisMaterialEntry(row.value);
        // The amount 0.35 lies well above the threshold, so the entry alone decides.
        EXPECT_EQ(debrisWanted(entry, 0.35f), row.on);
        if (row.on) {
            EXPECT_EQ(debrisMaterialRow(entry, kAuto), row.row);
        }
    }
}

TEST(DebrisMaterialsTest, AmountMustExceedTheThreshold) {
    const int solid = debrisMaterialEntry(3.0f);
    // The comparison is strict: an amount equal to the threshold draws nothing.
    EXPECT_FALSE(debrisWanted(solid, 0.001f));
    EXPECT_TRUE(debrisWanted(solid, 0.0011f));
    EXPECT_FALSE(debrisWanted(solid, kNaN));
    EXPECT_FALSE(debrisWanted(solid, -kInf));
}

TEST(DebrisMaterialsTest, AutoRowIsHeldToTheTable) {
    // Entry 1 is Auto, so the row comes from the second argument, held to 0 to 9.
    EXPECT_EQ(debrisMaterialRow(1, 42), 9);
    EXPECT_EQ(debrisMaterialRow(1, -3), 0);
    // The print's Auto draws leaves.
    EXPECT_EQ(debrisMaterials()[static_cast<std::size_t>(debrisMaterialRow(1, 2))].mShape, 2);
}

} // namespace
} // namespace fx

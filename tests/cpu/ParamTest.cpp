// Stored values: range parameters keep what the host sends; option parameters keep a value
// whose truncation is a valid index and store 0 otherwise, NaN and infinities included.
#include "host/Param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Stores floats in option and range parameters through setValue and reads back what was kept. This
// helper builds the option case: twelve labels whose values equal their indices 0 to 11, starting
// at 0. The option test checks value() and currentLabel() together, since the stored number and
// the label chosen from it can differ.
fx::ParamOption material() {
    std::vector<fx::ParamOption::Option> options;
    const char* labels[] = {"None",    "Auto",     "Fragment", "Solid",  "Leaf Paper", "Water",
                            "Viscous", "Gas Fire", "Light",    "Sparks", "Sand Dust",  "Digital"};
    for (int i = 0; i < 12; ++i)
        options.push_back({labels[i], static_cast<float>(i)});
    return fx::ParamOption("Material", options, 0.0f);
}

TEST(Param, OptionValues) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        float in;
        float stored;
        const char* label;
    };
    // 2.7 is stored unchanged, yet its label is that of index 2. Truncation goes towards zero, so
    // -0.5 still counts as index 0 while -1 does not.
    const Row rows[] = {
        {"index", 3.0f, 3.0f, "Solid"},
        {"fraction kept", 2.7f, 2.7f, "Fragment"},
        {"small negative truncates to 0", -0.5f, -0.5f, "None"},
        {"last index", 11.0f, 11.0f, "Digital"},
        {"just below count", 11.99f, 11.99f, "Digital"},
        {"count", 12.0f, 0.0f, "None"},
        {"minus one", -1.0f, 0.0f, "None"},
        {"huge", 3e38f, 0.0f, "None"},
        {"minus huge", -3e38f, 0.0f, "None"},
        {"infinity", inf, 0.0f, "None"},
        {"minus infinity", -inf, 0.0f, "None"},
        {"NaN", std::nanf(""), 0.0f, "None"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fx::ParamOption p = material();
        // Storing 5 first shows that a refused value writes 0; from the initial 0, a setValue that
        // ignored it would look the same.
        p.setValue(5.0f);
        p.setValue(row.in);
        EXPECT_EQ(p.value(), row.stored);
        EXPECT_EQ(p.currentLabel(), row.label);
    }
}

TEST(Param, RangeStoresUnclamped) {
    // The limits 0 and 1 do not bound what value() returns, so code that needs the range has to
    // clamp for itself.
    fx::ParamRange mix("Mix", 1.0f, 0.0f, 1.0f);
    mix.setValue(1.5f);
    EXPECT_EQ(mix.value(), 1.5f);
    mix.setValue(-2.0f);
    EXPECT_EQ(mix.value(), -2.0f);
}

} // namespace

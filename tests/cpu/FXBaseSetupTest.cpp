// The set-up routine with small test effects: which framework parameters appear, in which
// order, with which defaults, and which switches follow from the effect's declarations.
#include "effects/print/VORA_Corvane.h"
#include "framework/FXBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for a real effect so that each test can vary one declaration at a time. The
// constructor declares the effect's own range parameters first and then calls setup, which appends
// the framework's parameters after them and derives the switches. That order matters, because
// setup looks at the names already declared when it decides on the motion group. The tests then
// read the outcome through the parameter indices, the registered defaults, the switches and the
// defines in the shader text.
struct TestEffect : fx::FXBase {
    TestEffect(const std::vector<std::string>& ownParams, const std::string& glsl, int studio3D,
               int autoMaterial, int subjectKind) {
        for (const std::string& n : ownParams)
            addRangeParam(n, 0.5f, 0.0f, 1.0f);
        setup(glsl, studio3D, autoMaterial, subjectKind);
    }
};

// Contains neither "inertia" nor "bodyVel", so on its own it leaves generic inertia on.
const char* kPlainSource = "void main() { fragColor = vec4(0.0); }\n";

std::vector<std::string> names(const fx::Plugin& p) {
    std::vector<std::string> out;
    for (const auto& param : p.params())
        out.push_back(param->name());
    return out;
}

// Reads the registered default, not the current value. A missing name fails the expectation but
// does not stop the test, so -1 is returned rather than calling paramInfo with a negative index.
float defaultOf(const fx::Plugin& p, const std::string& name) {
    const int i = p.findParamIndex(name);
    EXPECT_GE(i, 0) << name;
    return i < 0 ? -1.0f : p.paramInfo(static_cast<FFUInt32>(i))->defaultValue;
}

TEST(FXBaseSetup, PrintEffectDeclaresTheTwentyThreeParameters) {
    fx::VORA_Corvane effect;
    // Position in this list is the parameter index; the display name checks below rely on it, with
    // Volume_3D at 6, Mask_Source at 20 and Render_Scale at 22.
    const std::vector<std::string> expected = {
        "Palette",   "Levels", "Grain",       "Halftone", "Misreg",      "Ink",
        "Volume_3D", "Mix",    "Motion_Mode", "Motion",   "Motion_Sens", "Motion_Decay",
        "Studio_3D", "Debris", "Collide",     "Ground",   "Material",    "Edge_Smooth",
        "Inertia",   "Scope",  "Mask_Source", "Luma_Key", "Render_Scale"};
    EXPECT_EQ(names(effect), expected);
    EXPECT_TRUE(effect.switches().studio3D);
    EXPECT_TRUE(effect.switches().frameworkMotion);
    EXPECT_TRUE(effect.switches().genericInertia);
    EXPECT_FALSE(effect.switches().brandOverlay);
    EXPECT_EQ(effect.autoMaterial(), 2);
    // Display names show a space where the parameter name, which is also a GLSL identifier, has an
    // underscore.
    EXPECT_EQ(effect.paramInfo(22)->displayName, "Render Scale");
    EXPECT_EQ(effect.paramInfo(20)->displayName, "Mask Source");
    EXPECT_EQ(effect.paramInfo(6)->displayName, "Volume 3D");
}

TEST(FXBaseSetup, OwnMotionSensSuppressesTheMotionGroup) {
    struct Row {
        const char* name;
        std::string ownParam;
        bool frameworkMotion;
    };
    const Row rows[] = {
        {"exact name", "Motion_Sens", false},
        {"longer name", "Motion_Sens2", true},
        {"other case", "motion_sens", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestEffect e({row.ownParam}, kPlainSource, 1, 0, 2);
        EXPECT_EQ(e.switches().frameworkMotion, row.frameworkMotion);
        EXPECT_EQ(e.findParamIndex("Motion_Mode") >= 0, row.frameworkMotion);
        EXPECT_EQ(e.findParamIndex("Motion_Decay") >= 0, row.frameworkMotion);
        // With the framework group present, the effect's own parameter takes index 0, Motion_Mode
        // 1, Motion 2 and Motion_Sens 3. Without it, the only Motion_Sens is the effect's own, at
        // 0.
        EXPECT_EQ(e.findParamIndex("Motion_Sens"), row.frameworkMotion ? 3 : 0);
    }
}

TEST(FXBaseSetup, InertiaOrBodyVelAnywhereTurnsGenericInertiaOff) {
    struct Row {
        const char* name;
        std::string source;
        bool generic;
    };
    // The search covers the raw text, comments included, and is case-sensitive: "inertia" in a
    // comment counts, "Inertia" does not.
    const Row rows[] = {
        {"plain", kPlainSource, true},
        {"comment", std::string("// follows the body's inertia\n") + kPlainSource, false},
        {"bodyVel call", std::string("vec2 v = bodyVel(uv);\n") + kPlainSource, false},
        {"other case", std::string("// Inertia\n") + kPlainSource, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestEffect e({}, row.source, 1, 0, 2);
        EXPECT_EQ(e.switches().genericInertia, row.generic);
        // The shader's define has to agree with the switch on the C++ side.
        EXPECT_NE(e.fragmentShaderBase().find(std::string("#define FX_GENERIC_INERTIA ") +
                                              (row.generic ? "1" : "0")),
                  std::string::npos);
    }
}

TEST(FXBaseSetup, StudioThreeDZeroLeavesItsParameterOut) {
    TestEffect with({"A"}, kPlainSource, 1, 0, 2);
    TestEffect without({"A"}, kPlainSource, 0, 0, 2);
    // A is at 0, the four motion parameters at 1 to 4 and Studio_3D at 5, which puts Debris at 6.
    // Leaving Studio_3D out moves Debris and what follows down by one.
    EXPECT_EQ(with.findParamIndex("Debris"), 6);
    EXPECT_EQ(without.findParamIndex("Studio_3D"), -1);
    EXPECT_EQ(without.findParamIndex("Debris"), 5);
    EXPECT_FALSE(without.switches().studio3D);
    EXPECT_NE(without.fragmentShaderBase().find("#define FX_MAKE_3D 0"), std::string::npos);
}

TEST(FXBaseSetup, SubjectKindChoosesScopeAndMaskSourceDefaults) {
    struct Row {
        int kind;
        float scope;
        float maskSource;
    };
    // Scope defaults to 1 for kinds 0 and 1, while Mask_Source does so for kind 1 alone; kind 2
    // leaves both at 0.
    const Row rows[] = {{0, 1.0f, 0.0f}, {1, 1.0f, 1.0f}, {2, 0.0f, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        TestEffect e({}, kPlainSource, 1, 0, row.kind);
        EXPECT_EQ(defaultOf(e, "Scope"), row.scope);
        EXPECT_EQ(defaultOf(e, "Mask_Source"), row.maskSource);
        // The live value has to start at the registered default as well.
        EXPECT_EQ(e.findParam("Scope")->value(), row.scope);
    }
}

TEST(FXBaseSetup, AutoMaterialIsClampedToTheTable) {
    // The table has ten rows, so -3 becomes 0, 12 becomes 9 and 5 passes unchanged.
    EXPECT_EQ(TestEffect({}, kPlainSource, 1, -3, 2).autoMaterial(), 0);
    EXPECT_EQ(TestEffect({}, kPlainSource, 1, 12, 2).autoMaterial(), 9);
    EXPECT_EQ(TestEffect({}, kPlainSource, 1, 5, 2).autoMaterial(), 5);
}

TEST(FXBaseSetup, LookupByNameIsExact) {
    fx::VORA_Corvane effect;
    EXPECT_EQ(effect.findParamIndex("Render_Scale"), 22);
    // Neither a different case nor a prefix of the name may match.
    EXPECT_EQ(effect.findParamIndex("render_scale"), -1);
    EXPECT_EQ(effect.findParamIndex("Render_Scal"), -1);
}

} // namespace

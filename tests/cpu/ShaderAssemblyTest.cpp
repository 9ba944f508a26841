// Shader assembly on text: call rerouting with its boundary rules, main renaming, i_uv
// redirection, the framework header and the order of the assembled pieces.
#include "framework/ShaderAssembly.h"
#include "effects/print/VORA_Corvane.h"
#include "gl/EmbeddedShaders.h"

#include <gtest/gtest.h>

namespace {

// Feeds short GLSL strings and one real effect to the assembly functions and compares the text
// that comes out; nothing is compiled. An effect's main is renamed, its i_uv becomes fxUV, its
// maths calls go to the guarded versions, and a wrapper with its own main follows. Variants get a
// different header and wrapper and keep i_uv. Most checks search for exact text, so a change of
// spacing in the assembled source can fail them.
TEST(ShaderAssembly, RerouteCalls) {
    struct Row {
        const char* name;
        const char* in;
        const char* out;
    };
    // A name is replaced only if no letter, digit, underscore or dot stands before it and nothing
    // but blanks or tabs separates it from the parenthesis. Hence log does not match inside log2(,
    // nor sqrt inside inversesqrt(. Text that is already guarded comes out unchanged, so a second
    // pass does no harm.
    const Row rows[] = {
        {"plain call", "x = pow(a, b);", "x = fxPow(a, b);"},
        {"blanks and tabs before paren", "pow \t (a, b)", "fxPow \t (a, b)"},
        {"at text start", "pow(a,b)", "fxPow(a,b)"},
        {"letter before", "mypow(a, b)", "mypow(a, b)"},
        {"underscore before", "my_pow(a, b)", "my_pow(a, b)"},
        {"dot before", "v.pow(a, b)", "v.pow(a, b)"},
        {"already guarded", "fxPow(a, b)", "fxPow(a, b)"},
        {"line break before paren", "pow\n(a, b)", "pow\n(a, b)"},
        {"longer identifier", "pow2(a)", "pow2(a)"},
        {"name at the very end", "x = pow", "x = pow"},
        {"name then blanks at end", "x = pow  ", "x = pow  "},
        {"log2 not touched by log", "log2(x) + log(y)", "fxLog2(x) + fxLog(y)"},
        {"inversesqrt untouched", "inversesqrt(x) * sqrt(y)", "inversesqrt(x) * fxSqrt(y)"},
        {"all eight", "smoothstep(a,b,c) normalize(v) sqrt(x) atan(y,x)",
         "fxSmoothstep(a,b,c) fxNormalize(v) fxSqrt(x) fxAtan(y,x)"},
        {"comments are code", "// pow(a, b)", "// fxPow(a, b)"},
        {"after a digit", "1pow(a)", "1pow(a)"},
        {"after an operator", "a*pow(b,c)", "a*fxPow(b,c)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fx::rerouteCalls(row.in), row.out);
    }
}

TEST(ShaderAssembly, RenameAndRedirect) {
    // Only the first match is replaced; the second main stays.
    EXPECT_EQ(fx::renameMain("void main() {} void main() {}", "void fxMainQuarn()"),
              "void fxMainQuarn() {} void main() {}");
    // The match is on exact text, so a blank inside the parentheses is enough to miss it.
    EXPECT_EQ(fx::renameMain("void main( ) {}", "void fxMainQuarn()"), "void main( ) {}");
    // This replacement has no boundary rule, unlike rerouteCalls: the i_uv inside pi_uv2 is
    // changed as well.
    EXPECT_EQ(fx::redirectTexCoord("vec2 p = i_uv; float pi_uv2;"), "vec2 p = fxUV; float pfxUV2;");
}

TEST(ShaderAssembly, SourceWithoutMainKeepsItsOwn) {
    // The two blanks after void keep renameMain from recognising this main.
    const std::string src = "void  main() { fragColor = vec4(1.0); }\n";
    const std::string out = fx::assembleEffectSource(src, {});
    // The effect keeps its own main beside the wrapper's, so the program cannot link.
    EXPECT_EQ(out.find("void fxMainQuarn()"), std::string::npos);
    EXPECT_NE(out.find("void  main()"), std::string::npos);
    // The effect's main has two blanks and cannot match this search, so the hit is the wrapper's.
    EXPECT_NE(out.find("void main()"), std::string::npos);
}

TEST(ShaderAssembly, PrintEffectHeaderAndOrder) {
    fx::VORA_Corvane effect;
    const std::string& base = effect.fragmentShaderBase();
    const std::string header = "#define FX_GENERIC_INERTIA 1\n"
                               "#define FX_MAKE_3D 1\n"
                               "#define FX_MOTION_REVEAL 1\n"
                               "#define FX_BRAND 0\n"
                               "vec2 fxUV;\n"
                               "vec2 fxUV0;\n"
                               "uniform sampler2D revealField;\n"
                               "uniform sampler2D inertiaField;\n"
                               "uniform float fxInertiaPre;\n";
    // Stops here on a mismatch because the next comparison starts at header.size().
    ASSERT_EQ(base.substr(0, header.size()), header);

    // The guarded block follows the header unrerouted; the library, effect and wrapper follow.
    const std::string guarded = fx::shaderText("library/guarded_maths.glsl");
    // An empty text would compare equal at any position and make the next check pass for nothing.
    ASSERT_FALSE(guarded.empty());
    EXPECT_EQ(base.compare(header.size(), guarded.size(), guarded), 0);
    const std::size_t effectMain = base.find("void fxMainQuarn()");
    const std::size_t wrapperMain = base.find("void main()");
    // npos is the largest size_t, so a missing wrapper main would satisfy the order check below
    // unless the test stops here.
    ASSERT_NE(effectMain, std::string::npos);
    ASSERT_NE(wrapperMain, std::string::npos);
    EXPECT_LT(effectMain, wrapperMain);
    // wrapperMain is the first match, so finding none after it means the program has exactly one
    // main.
    EXPECT_EQ(base.find("void main()", wrapperMain + 1), std::string::npos);
}

TEST(ShaderAssembly, MainProgramStartsWithVersionAndDeclaresEveryParameter) {
    fx::VORA_Corvane effect;
    const std::string src = effect.mainFragmentSource();
    // GLSL lets only white space and comments stand before #version, so leading blanks are
    // skipped. 17 is the length of the text compared.
    const std::size_t first = src.find_first_not_of(" \t\r\n");
    EXPECT_EQ(src.compare(first, 17, "#version 410 core"), 0);
    // The semicolon and line end in the search keep a parameter from being found as the start of a
    // longer name.
    for (const auto& p : effect.params())
        EXPECT_NE(src.find("uniform float " + p->name() + ";\n"), std::string::npos) << p->name();
    EXPECT_LT(src.find("uniform float Render_Scale;"), src.find("#define FX_GENERIC_INERTIA"));
}

TEST(ShaderAssembly, VariantsCarryTheirOwnMain) {
    const std::string src = "vec4 fxPre(vec2 p) { return vec4(pow(p.x, 2.0)); }\n"
                            "void main() { fragColor = vec4(i_uv, 0.0, 1.0); }\n";
    // The source's own main gets an unused name so that the wrapper's can take its place, while
    // fxPre stays callable and its pow is still rerouted.
    const std::string pre = fx::assembleVariantSource(src, fx::VariantKind::Pre);
    EXPECT_EQ(pre.rfind("#define FX_PRE 1\n", 0), 0u);
    EXPECT_NE(pre.find("void fxUnusedMainQuarn()"), std::string::npos);
    EXPECT_NE(pre.find("vec4(i_uv, 0.0, 1.0)"), std::string::npos); // no i_uv redirection
    EXPECT_NE(pre.find("fxPow(p.x, 2.0)"), std::string::npos);
    EXPECT_NE(pre.find("void main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), "
                       "vec4( 65000.0 ) ); }\n"),
              std::string::npos);
    // The source defines no fxState: this checks only the wrapper's text, whose lower limit is 0
    // here instead of -65000.
    const std::string state = fx::assembleVariantSource(src, fx::VariantKind::State);
    EXPECT_EQ(state.rfind("#define FX_STATE 1\n", 0), 0u);
    EXPECT_NE(state.find("fxState( i_uv / maxUV ), vec4( 0.0 ), vec4( 65000.0 )"),
              std::string::npos);
}

} // namespace

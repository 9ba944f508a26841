// Shader text assembly.
#include "framework/ShaderAssembly.h"

#include "gl/EmbeddedShaders.h"

#include <cctype>

namespace fx {
namespace {

// Builds GLSL programs by plain text edits, without parsing, so comments in the shader text are
// edited too. For the main program the effect's main() is renamed and its i_uv redirected, the
// result is joined between the common and wrapper texts, calls in the joined text are rerouted,
// and the header and guarded maths go in front. The specialised program differs only in its
// header. The pre and state variants keep i_uv and end in a small main() of their own instead of
// the wrapper.
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_';
}

// Renames calls only: "sqrt (x)" becomes "fxSqrt (x)", while "mysqrt(x)" fails the test before the
// name and "pow2(x)" the test for '(' after it. A name with a line break before its '(' is left
// alone.
std::string reroutePair(const std::string& text, const std::string& name,
                        const std::string& guarded) {
    if (name == guarded) return text;
    std::string out = text;
    std::size_t pos = out.find(name);
    while (pos != std::string::npos) {
        std::size_t next = pos + 1;
        const bool boundary = pos == 0 || !isNameChar(out[pos - 1]);
        if (boundary) {
            std::size_t after = pos + name.size();
            while (after < out.size() && (out[after] == ' ' || out[after] == '\t'))
                ++after;
            if (after < out.size() && out[after] == '(') {
                out.replace(pos, name.size(), guarded);
                // Resumes behind the inserted name, so the replacement itself is not searched
                // again.
                next = pos + guarded.size();
            }
        }
        pos = out.find(name, next);
    }
    return out;
}

// `from` must not be empty, since an empty string is found at every position and the loop would
// not end. Searching on behind the inserted text lets it end even when `to` contains `from`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    std::size_t pos = text.find(from);
    while (pos != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos = text.find(from, pos + to.size());
    }
    return text;
}

} // namespace

std::string rerouteCalls(const std::string& text) {
    // The order does not matter. "log" does not match "log2(" because '2' follows it, "sqrt"
    // inside "inversesqrt" has a letter before it, and the guarded names' capitals keep later
    // pairs from finding them. The inversesqrt pair maps to itself and changes nothing.
    static const char* const pairs[][2] = {
        {"smoothstep", "fxSmoothstep"},
        {"normalize", "fxNormalize"},
        {"inversesqrt", "inversesqrt"},
        {"sqrt", "fxSqrt"},
        {"pow", "fxPow"},
        {"atan", "fxAtan"},
        {"log2", "fxLog2"},
        {"log", "fxLog"},
    };
    std::string out = text;
    for (const auto& p : pairs)
        out = reroutePair(out, p[0], p[1]);
    return out;
}

// The match is exact: "void main(void)" or a different spacing is left as it is.
std::string renameMain(const std::string& source, const std::string& replacement) {
    static const std::string kMain = "void main()";
    std::string out = source;
    const std::size_t pos = out.find(kMain);
    if (pos != std::string::npos) out.replace(pos, kMain.size(), replacement);
    return out;
}

std::string redirectTexCoord(const std::string& source) {
    return replaceAll(source, "i_uv", "fxUV");
}

// Each switch is written as 0 or 1, so its macro is defined even when the stage is off.
std::string frameworkHeader(const FrameworkSwitches& s) {
    std::string h;
    h += std::string("#define FX_GENERIC_INERTIA ") + (s.genericInertia ? "1" : "0") + "\n";
    h += std::string("#define FX_MAKE_3D ") + (s.studio3D ? "1" : "0") + "\n";
    h += std::string("#define FX_MOTION_REVEAL ") + (s.frameworkMotion ? "1" : "0") + "\n";
    h += std::string("#define FX_BRAND ") + (s.brandOverlay ? "1" : "0") + "\n";
    h += "vec2 fxUV;\n";
    h += "vec2 fxUV0;\n";
    h += "uniform sampler2D revealField;\n";
    h += "uniform sampler2D inertiaField;\n";
    h += "uniform float fxInertiaPre;\n";
    return h;
}

namespace {

std::string assembleWithHeader(const std::string& effectSource, const std::string& header) {
    // Both edits are made before joining, so they reach the effect alone and the library texts
    // keep their own i_uv.
    const std::string effect = redirectTexCoord(renameMain(effectSource, "void fxMainQuarn()"));
    const std::string joined = shaderText("library/common.glsl") + "\n" + effect + "\n" +
                               shaderText("library/wrapper.glsl");
    // The guarded block goes in after rerouting so its own calls stay the built-ins.
    return header + shaderText("library/guarded_maths.glsl") + "\n" + rerouteCalls(joined);
}

} // namespace

std::string assembleEffectSource(const std::string& effectSource,
                                 const FrameworkSwitches& switches) {
    return assembleWithHeader(effectSource, frameworkHeader(switches));
}

std::string assembleSpecialisedSource(const std::string& effectSource,
                                      const FrameworkSwitches& switches,
                                      const MainFeatures& features) {
    FrameworkSwitches s = switches;
    // A feature can only take a stage away: with genericInertia switched off, a ride of Tapped
    // still gives FX_GENERIC_INERTIA 0. The brand overlay has no feature and passes through
    // unchanged.
    s.genericInertia = switches.genericInertia && features.ride != InertiaRide::Off;
    s.studio3D = switches.studio3D && features.studio3D;
    s.frameworkMotion = switches.frameworkMotion && features.motionReveal;
    std::string header = frameworkHeader(s);
    // The extra lines go right behind the four switches, before the shared globals.
    std::string extra = std::string("#define FX_RIDE_PREFILTERED ") +
                        (features.ride == InertiaRide::Prefiltered ? "1" : "0") + "\n" +
                        "#define FX_RIDE_TAPPED " +
                        (features.ride == InertiaRide::Tapped ? "1" : "0") + "\n";
    // The parameter's uniform is declared before this header, so only the library and the
    // effect read the constant.
    if (!features.volumeLook) extra += "#define Volume_3D 0.0\n";
    // Has to match the first global frameworkHeader() writes. If that line were reworded, find()
    // would return npos and insert() would throw std::out_of_range.
    const std::size_t afterSwitches = header.find("vec2 fxUV;");
    header.insert(afterSwitches, extra);
    return assembleWithHeader(effectSource, header);
}

std::string assembleVariantSource(const std::string& effectSource, VariantKind kind) {
    const bool pre = kind == VariantKind::Pre;
    // The effect's main() is renamed only to make room for the one below, as a program can have
    // just one. fxPre or fxState has to be defined in the text before it.
    const std::string effect = renameMain(effectSource, "void fxUnusedMainQuarn()");
    // The pre-pass keeps negative values, down to -65000; the state pass cuts them off at 0.
    const std::string main =
        pre ? "void main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), vec4( "
              "65000.0 ) ); }\n"
            : "void main() { fragColor = clamp( fxState( i_uv / maxUV ), vec4( 0.0 ), vec4( "
              "65000.0 ) ); }\n";
    const std::string joined = shaderText("library/common.glsl") + "\n" + effect + "\n" + main;
    // Just one of the two macros is defined, and the four framework switches, inertiaField and
    // fxInertiaPre are left out of this header.
    std::string header = pre ? "#define FX_PRE 1\n" : "#define FX_STATE 1\n";
    header += "vec2 fxUV;\n";
    header += "vec2 fxUV0;\n";
    header += "uniform sampler2D revealField;\n";
    return header + shaderText("library/guarded_maths.glsl") + "\n" + rerouteCalls(joined);
}

} // namespace fx

// Turns an effect's GLSL into the text of the main program: its main() becomes fxMainQuarn(),
// its i_uv reads the ride-displaced fxUV, and fragile built-in calls go to guarded versions.
// Pure text functions, so tests and tools can use them without GL.
#pragma once

#include <string>

namespace fx {

struct FrameworkSwitches {
    bool studio3D = false;
    bool frameworkMotion = false;
    bool genericInertia = false;
    bool brandOverlay = false;
};

/// Replaces calls of smoothstep, normalize, sqrt, pow, atan, log2 and log by their guarded
/// fx versions, with the boundary rules (no letter, digit, '.' or '_' before the name; only
/// blanks and tabs between the name and '(').
std::string rerouteCalls(const std::string& text);

/// Replaces the first "void main()" by `replacement`; unchanged when absent.
std::string renameMain(const std::string& source, const std::string& replacement);

/// Plain replacement of every "i_uv" by "fxUV", without word boundaries.
std::string redirectTexCoord(const std::string& source);

/// The framework header: the four switches and the globals the wrapper shares with the effect.
std::string frameworkHeader(const FrameworkSwitches& switches);

/// The assembled effect source: header, guarded maths, rerouted library + effect + wrapper.
std::string assembleEffectSource(const std::string& effectSource,
                                 const FrameworkSwitches& switches);

enum class VariantKind { Pre, State };

/// The pre-pass or state-pass program source built from the effect's own source.
std::string assembleVariantSource(const std::string& effectSource, VariantKind kind);

} // namespace fx

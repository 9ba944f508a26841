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

/// Which way the inertia ride of a frame takes to its low-passed displacement.
enum class InertiaRide { Off, Prefiltered, Tapped };

/// What the main pass of one frame runs, beyond the effect itself: a specialised main program is
/// compiled for exactly these and draws the same pixels as the general program, which holds
/// every stage the switches compile in and decides per pixel.
struct MainFeatures {
    bool studio3D = false;     ///< the studio 3D stage runs (Studio_3D > 0.001)
    bool motionReveal = false; ///< the motion-only reveal runs (Motion_Mode > 0.5, Motion > 0.001)
    bool volumeLook = false;   ///< false: the effect's Volume_3D is exactly 0 and compiled as 0.0
    InertiaRide ride = InertiaRide::Off;

    /// A distinct number per feature set, 0 .. kCount - 1.
    int index() const {
        return (studio3D ? 1 : 0) | (motionReveal ? 2 : 0) | (volumeLook ? 4 : 0) |
               static_cast<int>(ride) << 3;
    }
    static constexpr int kCount = 24;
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

/// The assembled source of the main program specialised for `features`: the framework header
/// switches off the stages the features leave out, chooses the ride's one way, and, when the
/// volume look is off, compiles the Volume_3D parameter in as 0.0; the rest is as
/// assembleEffectSource gives it.
std::string assembleSpecialisedSource(const std::string& effectSource,
                                      const FrameworkSwitches& switches,
                                      const MainFeatures& features);

enum class VariantKind { Pre, State };

/// The pre-pass or state-pass program source built from the effect's own source.
std::string assembleVariantSource(const std::string& effectSource, VariantKind kind);

} // namespace fx

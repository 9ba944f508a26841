// A host that drives a loaded FFGL plugin only through plugMain, as a VJ host does: plugin and
// parameter queries, instances, time and beat, and frames into an output target.
#pragma once

#include "host/FfglAbi.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/headless/PluginLibrary.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fx::headless {

/// One host parameter as plugMain describes it.
struct ParameterInfo {
    FFUInt32 index = 0;
    std::string name;          ///< code 5, e.g. Motion_Sens
    std::string displayName;   ///< code 51; empty when read without an instance or on failure
    FFUInt32 type = 0;         ///< code 15: ffgl::kParamRange or ffgl::kParamOption
    float defaultValue = 0.0f; ///< code 6, in range units (option index for options)
    float min = 0.0f;          ///< code 41
    float max = 1.0f;          ///< code 41
    std::vector<std::string> optionLabels; ///< codes 31 and 35; option parameters only
};

/// Stateless apart from the borrowed library, which must outlive it, and the state report.
/// Float answers that failed come back as the failure pattern 0xFFFFFFFF, a NaN; status answers
/// as the raw 32-bit code.
class HeadlessHost {
public:
    /// Receives one line when the GL state is not the default a plugin relies on, just before a
    /// call that draws or makes GL objects (codes 17, 18 and 19); the call is made all the same.
    /// A state found again is not reported again until it has changed.
    using StateReport = std::function<void(const std::string& line)>;

    explicit HeadlessHost(const PluginLibrary& plugin) : plugin_(&plugin) {}

    const PluginLibrary& plugin() const { return *plugin_; }

    /// Replaces the report, which by default writes the line to standard error. A null report
    /// turns the check off.
    void setStateReport(StateReport report) { report_ = std::move(report); }

    // Plugin level: answered without an instance.
    const PluginInfoStruct* pluginInfo() const;                      ///< code 0; null on failure
    const PluginExtendedInfoStruct* extendedInfo() const;            ///< code 13; null on failure
    FFUInt32 initialise() const;                                     ///< code 34
    FFUInt32 deinitialise() const;                                   ///< code 2
    FFUInt32 capability(FFUInt32 capability) const;                  ///< code 10
    FFUInt32 enableCapability(FFUInt32 capability) const;            ///< code 49
    FFUInt32 parameterCount() const;                                 ///< code 4
    std::optional<std::string> parameterName(FFUInt32 index) const;  ///< code 5
    float parameterDefault(FFUInt32 index) const;                    ///< code 6
    FFUInt32 parameterType(FFUInt32 index) const;                    ///< code 15
    std::optional<RangeStruct> parameterRange(FFUInt32 index) const; ///< code 41
    FFUInt32 elementCount(FFUInt32 index) const;                     ///< code 31
    std::optional<std::string> elementName(FFUInt32 index, FFUInt32 element) const; ///< code 35
    float elementValue(FFUInt32 index, FFUInt32 element) const;                     ///< code 36

    // Parameter answers tied to an instance.
    /// Code 7.
    std::optional<std::string> parameterDisplayText(FFInstanceID instance, FFUInt32 index) const;
    /// Code 51, into a cleared buffer (the plugin writes no terminator).
    std::optional<std::string> parameterDisplayName(FFInstanceID instance, FFUInt32 index) const;

    /// The whole parameter list; display names are read with `instance` (null leaves them empty).
    std::vector<ParameterInfo> parameters(FFInstanceID instance = nullptr) const;
    /// Index of the parameter whose code-5 name is exactly `name`.
    std::optional<FFUInt32> findParameter(const std::string& name) const;

    // Instances.
    /// Code 18 with the viewport (0, 0, width, height); null on failure. Needs a current context.
    FFInstanceID instantiate(FFUInt32 width, FFUInt32 height) const;
    FFInstanceID instantiate(const FFGLViewportStruct& viewport) const;
    FFUInt32 deinstantiate(FFInstanceID instance) const;                             ///< code 19
    FFUInt32 resize(FFInstanceID instance, FFUInt32 width, FFUInt32 height) const;   ///< code 23
    FFUInt32 setParameter(FFInstanceID instance, FFUInt32 index, float value) const; ///< code 8
    float getParameter(FFInstanceID instance, FFUInt32 index) const;                 ///< code 9
    FFUInt32 setTime(FFInstanceID instance, double seconds) const;                   ///< code 20
    FFUInt32 setBeatInfo(FFInstanceID instance, float bpm, float barPhase) const;    ///< code 38
    FFUInt32 connect(FFInstanceID instance) const;                                   ///< code 21
    FFUInt32 disconnect(FFInstanceID instance) const;                                ///< code 22

    // Frames.
    /// Binds the target's framebuffer for drawing and reading and sets the viewport to its size,
    /// as a host does before a process call.
    static void bindOutput(const OutputTarget& target);
    /// Code 17 alone, with whatever is bound: the records are passed by pointer, in order.
    FFUInt32 processFrame(FFInstanceID instance, const std::vector<FFGLTextureStruct>& inputs,
                          GLuint hostFramebuffer) const;
    /// bindOutput, then code 17 with the target's framebuffer as the host framebuffer.
    FFUInt32 process(FFInstanceID instance, const std::vector<FFGLTextureStruct>& inputs,
                     const OutputTarget& target) const;
    FFUInt32 process(FFInstanceID instance, const InputTexture& input,
                     const OutputTarget& target) const;

private:
    /// Checks the draw state before a GL call of `code` and reports what is not the default.
    void checkDrawState(FFUInt32 code) const;

    const PluginLibrary* plugin_;
    StateReport report_ = writeToStandardError;
    mutable std::string lastReported_; ///< what the state differed in at the last check
    static void writeToStandardError(const std::string& line);
};

} // namespace fx::headless

// Parameters as a host shows them: --set NAME=VALUE checked against the plugin's own list, and
// that list printed for --list.
#pragma once

#include "tools/headless/HeadlessHost.h"
#include "tools/render/Options.h"

#include <optional>
#include <string>
#include <vector>

namespace fx::render {

/// A value at a moment of the host clock, in seconds or in beats.
struct Keyframe {
    double at = 0.0;
    bool beats = false;
    float value = 0.0f;
};

/// What to send through plugMain's set-parameter call: one value, or one that changes over the
/// render.
struct ParameterSetting {
    FFUInt32 index = 0;
    float value = 0.0f; ///< the value, or the first of a ramp
    /// A ramp runs from `value` on the first written frame to `rampEnd` on the last.
    std::optional<float> rampEnd;
    /// Keyframes in time order; before the first and after the last the value holds.
    std::vector<Keyframe> keys;
    bool stepped = false; ///< options and switches step from value to value; numbers glide
    /// The values a stepped parameter takes, in order (an option's elements, off and on): a
    /// ramp or two keyframes step through those between their two ends, each for an equal
    /// share of the way.
    std::vector<float> choices;
    std::string text; ///< the value as given, for a saved preset
    bool animated() const { return rampEnd.has_value() || !keys.empty(); }
};

/// Where a frame stands, for animated settings.
struct FrameMoment {
    double progress = 0.0; ///< 0 on the first written frame (and warm-up), 1 on the last
    double seconds = 0.0;  ///< host time
    double beats = 0.0;    ///< host time in beats
};

/// The value `setting` has at `moment`.
float settingValue(const ParameterSetting& setting, const FrameMoment& moment);

/// Finds each assignment's parameter by its name or display name (case and '_' versus ' ' do
/// not matter unless two parameters then look alike) and reads its value: an option by label or
/// index (sent as the element's value), a switch as on/off, true/false or 1/0, anything else as
/// a number within its range. A value "A..B" is a ramp, "A@2s,B@4s" keyframes (s seconds, b
/// beats). A parameter given twice keeps the later value. On the first bad assignment `error`
/// names what is valid.
[[nodiscard]] bool resolveAssignments(const headless::HeadlessHost& host,
                                      const std::vector<headless::ParameterInfo>& parameters,
                                      const std::vector<ParameterAssignment>& assignments,
                                      std::vector<ParameterSetting>* settings, std::string* error);

/// NAME=VALUE lines of a preset's text, read from `path` (named in messages), as
/// readPresetFile reads them.
[[nodiscard]] bool readPresetText(const std::string& text, const std::string& path,
                                  std::vector<ParameterAssignment>* list, std::string* error);

/// NAME=VALUE lines of a preset file; blank lines and lines starting with # are skipped. On a
/// malformed line `error` names the file and the line.
[[nodiscard]] bool readPresetFile(const std::string& path, std::vector<ParameterAssignment>* list,
                                  std::string* error);

/// `value` as --set spells it for parameter `p`: an option's label, a number otherwise.
std::string spelledValue(const headless::HeadlessHost& host, const headless::ParameterInfo& p,
                         float value);

/// The --list table: index, name, display name, type, range, default, options.
std::string formatParameterList(const std::vector<headless::ParameterInfo>& parameters);

/// A parameter type's name ("range", "option", "boolean" ...).
std::string parameterTypeName(FFUInt32 type);

} // namespace fx::render

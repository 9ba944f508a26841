// Parameters as a host shows them: --set NAME=VALUE checked against the plugin's own list, and
// that list printed for --list.
#pragma once

#include "tools/headless/HeadlessHost.h"
#include "tools/render/Options.h"

#include <string>
#include <vector>

namespace fx::render {

/// One value to send through plugMain's set-parameter call.
struct ParameterSetting {
    FFUInt32 index = 0;
    float value = 0.0f;
};

/// Finds each assignment's parameter by its name or display name (case and '_' versus ' ' do
/// not matter unless two parameters then look alike) and reads its value: an option by label or
/// index (sent as the element's value), a switch as on/off, true/false or 1/0, anything else as
/// a number within its range. On the first bad assignment `error` names what is valid.
[[nodiscard]] bool resolveAssignments(const headless::HeadlessHost& host,
                                      const std::vector<headless::ParameterInfo>& parameters,
                                      const std::vector<ParameterAssignment>& assignments,
                                      std::vector<ParameterSetting>* settings, std::string* error);

/// The --list table: index, name, display name, type, range, default, options.
std::string formatParameterList(const std::vector<headless::ParameterInfo>& parameters);

/// A parameter type's name ("range", "option", "boolean" ...).
std::string parameterTypeName(FFUInt32 type);

} // namespace fx::render

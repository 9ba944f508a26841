// The effect's host parameters as frei0r parameters: an option becomes a string holding its
// label, a range becomes a double on frei0r's 0 … 1 scale that spans the parameter's own range.
// The list itself comes from the effect through plugMain; only the explanations live here.
#pragma once

#include "tools/headless/HeadlessHost.h"

#include <optional>
#include <string>
#include <vector>

namespace fx::frei0r {

/// frei0r's parameter kinds, numbered as frei0r numbers them.
enum class Frei0rKind : int { Double = 1, String = 4 };

struct FilterParameter {
    headless::ParameterInfo info;
    Frei0rKind kind = Frei0rKind::Double;
    std::string explanation; ///< what it does, and its range or options
};

/// One frei0r parameter per host parameter, in the host's order.
std::vector<FilterParameter> filterParameters(const std::vector<headless::ParameterInfo>& list);

/// A range value on frei0r's 0 … 1 scale.
double sliderOf(const headless::ParameterInfo& info, float value);

/// The range value a slider position stands for. Positions outside 0 … 1 are held at the ends;
/// NaN gives nothing (the value stays as it was).
std::optional<float> valueOfSlider(const headless::ParameterInfo& info, double slider);

/// The option index a text names: a label (letter case and surrounding blanks ignored) or an
/// index in decimal digits. Anything else, the empty text included, gives nothing.
std::optional<float> optionOfText(const headless::ParameterInfo& info, const char* text);

/// The label of option `value`, or "" when it names none.
std::string labelOf(const headless::ParameterInfo& info, float value);

} // namespace fx::frei0r

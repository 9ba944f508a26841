// Explanations as a user of an editor reads them beside each slider or text field.
#include "frei0r/FilterParameters.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

namespace fx::frei0r {

namespace {

// Describes the effect's parameters to a frei0r host and converts their values both ways.
// filterParameters() builds the list once per call, choosing String for options and Double for the
// rest, and composes each explanation from this table. sliderOf() and valueOfSlider() are inverses
// for ranges, while labelOf() and optionOfText() are their counterparts for options. The readers
// of host input return nothing for what they cannot read, leaving the caller to keep the old
// value.
const std::map<std::string, std::string>& explanations() {
    static const std::map<std::string, std::string> table = {
        {"Palette", "which ink ramp is printed"},
        {"Levels", "number of ink tones"},
        {"Grain", "tone noise and paper texture"},
        {"Halftone", "strength of the dot screen"},
        {"Misreg", "offset of the misregistered plates"},
        {"Ink", "dark ink lines on edges"},
        {"Volume_3D", "lit volume look"},
        {"Mix", "blend of source (0) and print (1)"},
        {"Motion_Mode", "Motion shows the effect only where the picture moves"},
        {"Motion", "strength of that motion-only reveal"},
        {"Motion_Sens", "sensitivity of the motion detectors"},
        {"Motion_Decay", "how long motion trails persist"},
        {"Studio_3D", "strength of the studio 3D relief"},
        {"Debris", "amount of debris breaking off the subject"},
        {"Collide", "debris bouncing off the moving body"},
        {"Ground", "a floor for the debris, on above 0.5"},
        {"Material", "debris material; None means no debris, Auto the effect's own"},
        {"Edge_Smooth", "temporal smoothing of the mask, fields and input"},
        {"Inertia", "how far the effect lags and overshoots with the body"},
        {"Scope", "the whole frame or the subject only"},
        {"Mask_Source", "subject from the input's alpha or from a luma key"},
        {"Luma_Key", "luma threshold of the luma key"},
        {"Render_Scale", "size of the main pass"},
    };
    return table;
}

// %g drops trailing zeros: 2.0 prints as 2 and 0.50 as 0.5.
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string trimmedLower(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters: isspace() and tolower() are undefined for negative char values, which
    // bytes of UTF-8 text can be.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    std::string result = text.substr(begin, end - begin);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

} // namespace

std::vector<FilterParameter> filterParameters(const std::vector<headless::ParameterInfo>& list) {
    std::vector<FilterParameter> result;
    for (const headless::ParameterInfo& info : list) {
        FilterParameter parameter;
        parameter.info = info;
        // Names must match the table exactly, case included; a parameter without an entry is
        // explained by its own name.
        const auto known = explanations().find(info.name);
        std::string text = known != explanations().end() ? known->second : info.name;
        if (info.type == ffgl::kParamOption) {
            parameter.kind = Frei0rKind::String;
            text += ". One of:";
            for (std::size_t i = 0; i < info.optionLabels.size(); ++i)
                text += (i == 0 ? " " : ", ") + info.optionLabels[i];
            text += " (default " + labelOf(info, info.defaultValue) + ")";
        } else {
            parameter.kind = Frei0rKind::Double;
            text += ". 0 … 1 spans " + number(info.min) + " … " + number(info.max) + " (default " +
                    number(info.defaultValue) + ")";
        }
        parameter.explanation = text;
        result.push_back(std::move(parameter));
    }
    return result;
}

// On a range of 2 to 10, 4 gives (4 - 2) / 8 = 0.25. An empty, reversed or NaN span gives 0 rather
// than a division by it. The result is not held to 0 … 1.
double sliderOf(const headless::ParameterInfo& info, float value) {
    const double span = static_cast<double>(info.max) - info.min;
    if (!(span > 0.0)) return 0.0;
    return (static_cast<double>(value) - info.min) / span;
}

std::optional<float> valueOfSlider(const headless::ParameterInfo& info, double slider) {
    // NaN fails both comparisons below and would slip through unheld, so it is caught first.
    if (std::isnan(slider)) return std::nullopt;
    const double held = slider < 0.0 ? 0.0 : (slider > 1.0 ? 1.0 : slider);
    // On a range of 2 to 10, 0.25 gives 2 + 0.25 * 8 = 4, and 1.7 is held at 1 and gives 10.
    return static_cast<float>(info.min + held * (static_cast<double>(info.max) - info.min));
}

std::optional<float> optionOfText(const headless::ParameterInfo& info, const char* text) {
    if (text == nullptr) return std::nullopt;
    const std::string wanted = trimmedLower(text);
    if (wanted.empty()) return std::nullopt;
    // Labels go before indices, so a label made of digits wins: with labels "8" and "4", the text
    // "4" means index 1. Of equal labels the first is taken.
    for (std::size_t i = 0; i < info.optionLabels.size(); ++i)
        if (trimmedLower(info.optionLabels[i]) == wanted) return static_cast<float>(i);
    // Three digits at most keep strtoul() far from overflow, and the digit test rules out signs:
    // "007" is index 7, "-1" is nothing.
    if (wanted.size() <= 3 && wanted.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long index = std::strtoul(wanted.c_str(), nullptr, 10);
        if (index < info.optionLabels.size()) return static_cast<float>(index);
    }
    return std::nullopt;
}

std::string labelOf(const headless::ParameterInfo& info, float value) {
    // Written negated so that NaN is refused along with negatives; converting either to an index
    // could be undefined. Fractions are cut off: 2.9 names option 2.
    if (!(value >= 0.0f)) return "";
    const auto index = static_cast<std::size_t>(value);
    return index < info.optionLabels.size() ? info.optionLabels[index] : "";
}

} // namespace fx::frei0r

// Matching names and labels, reading values, and the parameter table's layout.
#include "tools/render/ParameterSettings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace fx::render {

namespace {

// FFGL parameter types beyond range (10) and option (11).
constexpr FFUInt32 kTypeBoolean = 0;
constexpr FFUInt32 kTypeEvent = 1;
constexpr FFUInt32 kTypeInteger = 13;
// Parameters of this type and of the file type are listed by formatParameterList but refused by
// singleValue, since a setting carries only a float.
constexpr FFUInt32 kTypeText = 100;
constexpr FFUInt32 kTypeFile = 101;

// The form in which names, labels and switch words are compared: lower case with underscores as
// spaces, so "Blur_Size" and "blur size" both become "blur size". The cast to unsigned char is
// needed because std::tolower is undefined for negative char values, which bytes above 127 can be.
std::string folded(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '_') c = ' ';
    }
    return out;
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? separator : "") + items[i];
    return out;
}

// %g keeps six significant digits and drops trailing zeros, so 0.5 prints as "0.5" and 1.0 as "1".
// That is for messages and the table; spelledValue keeps one more digit.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool parseFloat(const std::string& text, double* value) { return parseDecimal(text, value); }

// Looks in two passes, so an exact name or display name wins even when another parameter has the
// same folded form. Null means either no match or several folded matches, and resolveOne reports
// both as an unknown parameter.
const headless::ParameterInfo* findParameter(const std::vector<headless::ParameterInfo>& list,
                                             const std::string& name) {
    for (const headless::ParameterInfo& p : list)
        if (p.name == name || (!p.displayName.empty() && p.displayName == name)) return &p;
    const headless::ParameterInfo* match = nullptr;
    for (const headless::ParameterInfo& p : list) {
        if (folded(p.name) == folded(name) ||
            (!p.displayName.empty() && folded(p.displayName) == folded(name))) {
            if (match != nullptr && match != &p) return nullptr; // ambiguous: exact names only
            match = &p;
        }
    }
    return match;
}

// Tries the exact label, then the folded label, then the index; each later search runs only while
// nothing is chosen. With the labels "4", "2", "1", the text "2" therefore picks the label at
// index 1, not the element at index 2.
bool optionValue(const headless::HeadlessHost& host, const headless::ParameterInfo& p,
                 const std::string& text, float* value, std::string* error) {
    const auto& labels = p.optionLabels;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < labels.size() && !chosen; ++i)
        if (labels[i] == text) chosen = i;
    for (std::size_t i = 0; i < labels.size() && !chosen; ++i)
        if (folded(labels[i]) == folded(text)) chosen = i;
    // The empty check matters because all_of is true for an empty string, which strtoul would then
    // read as index 0.
    if (!chosen && !text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // A number too large for strtoul comes back as ULONG_MAX, which fails the size check below
        // and ends in the error message.
        const unsigned long index = std::strtoul(text.c_str(), nullptr, 10);
        if (index < labels.size()) chosen = index;
    }
    if (!chosen) {
        *error = p.name + " has no option \"" + text + "\"; its options are " +
                 joined(labels, ", ") + " (or their index, 0 to " +
                 std::to_string(labels.empty() ? 0 : labels.size() - 1) + ")";
        return false;
    }
    // A host sends the element's value; FFGL plugins answer the index as a float for it.
    const float elementValue = host.elementValue(p.index, static_cast<FFUInt32>(*chosen));
    *value = std::isfinite(elementValue) ? elementValue : static_cast<float>(*chosen);
    return true;
}

// Folding makes "ON" and "True" work too. Numbers other than 0 and 1 are refused, so "0.5" is an
// error rather than being rounded.
bool switchValue(const headless::ParameterInfo& p, const std::string& text, float* value,
                 std::string* error) {
    const std::string v = folded(text);
    if (v == "1" || v == "on" || v == "true" || v == "yes") {
        *value = 1.0f;
        return true;
    }
    if (v == "0" || v == "off" || v == "false" || v == "no") {
        *value = 0.0f;
        return true;
    }
    *error = p.name + " is a switch: give on or off, not \"" + text + "\"";
    return false;
}

bool numericValue(const headless::ParameterInfo& p, const std::string& text, float* value,
                  std::string* error) {
    double v = 0.0;
    if (!parseFloat(text, &v)) {
        *error = p.name + " needs a number from " + number(p.min) + " to " + number(p.max) +
                 ", not \"" + text + "\"";
        return false;
    }
    // The bounds are sorted first, so a parameter that declares its minimum above its maximum
    // still gets a usable range.
    const double low = std::min(p.min, p.max);
    const double high = std::max(p.min, p.max);
    // The tolerance absorbs rounding at the ends and grows with the span: 0.000001 for a range of
    // 0 to 1, 0.001 for 0 to 1000. A value inside it is clamped to the bound below, so 1.0000005
    // is accepted as 1.
    const double slack = 1e-6 * std::max(1.0, high - low);
    if (v < low - slack || v > high + slack) {
        *error =
            p.name + "=" + text + " is outside its range " + number(p.min) + " to " + number(p.max);
        return false;
    }
    *value = static_cast<float>(std::min(high, std::max(low, v)));
    return true;
}

// One plain value of `p`, as any single --set value is read.
bool singleValue(const headless::HeadlessHost& host, const headless::ParameterInfo& p,
                 const std::string& text, float* value, std::string* error) {
    bool ok = false;
    switch (p.type) {
    case ffgl::kParamOption: ok = optionValue(host, p, text, value, error); break;
    case kTypeBoolean:
    case kTypeEvent: ok = switchValue(p, text, value, error); break;
    case kTypeText:
    case kTypeFile:
        *error = p.name + " is a " + parameterTypeName(p.type) +
                 " parameter; only numbers, switches and options can be set";
        break;
    default: ok = numericValue(p, text, value, error); break;
    }
    // Rounding follows the range check, so for an integer parameter "2.5" is accepted and becomes
    // 3.
    if (ok && p.type == kTypeInteger) *value = std::round(*value);
    return ok;
}

// The carriage return is in the set because getline leaves it on lines ending in CR LF. Text made
// only of these characters gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "1@2s", "0@4b" or "1@2.5": a value at seconds (the default) or beats.
bool readKeyframe(const headless::HeadlessHost& host, const headless::ParameterInfo& p,
                  const std::string& text, Keyframe* key, std::string* error) {
    // The text must contain an '@', which resolveOne checks before calling. The last one separates
    // value from time, so an earlier '@' stays part of the value.
    const std::size_t at = text.rfind('@');
    std::string when = trimmed(text.substr(at + 1));
    // Without a unit letter, beats keeps the key's default of false, which means seconds.
    if (!when.empty() && (when.back() == 's' || when.back() == 'b')) {
        key->beats = when.back() == 'b';
        when.pop_back();
    }
    if (!parseFloat(when, &key->at) || key->at < 0.0) {
        *error =
            p.name + " keyframe \"" + text +
            "\" needs VALUE@TIME with the time in seconds (2s, or 2 with no unit) or beats (8b)";
        return false;
    }
    return singleValue(host, p, trimmed(text.substr(0, at)), &key->value, error);
}

// The stepped value `t` (0 to 1) of the way from `from` to `to`: each choice between the two, the
// ends included, for an equal share of the way; the last one only at the end when it is not
// among the choices.
float steppedValue(const std::vector<float>& choices, float from, float to, double t) {
    const auto first = std::find(choices.begin(), choices.end(), from);
    const auto last = std::find(choices.begin(), choices.end(), to);
    if (first == choices.end() || last == choices.end()) return t < 1.0 ? from : to;
    const long a = first - choices.begin();
    const long b = last - choices.begin();
    // Both ends count as choices: from index 0 to index 3 there are 4, so each gets a quarter of
    // the way. Equal ends give a count of 1 and hold that value.
    const long count = std::labs(b - a) + 1;
    // With a count of 4, t = 0.5 gives floor(2.0) = 2, the third choice. At t = 1 the floor would
    // be 4, one past the last step, hence the limit of count - 1.
    const long k = std::min(count - 1, static_cast<long>(std::floor(t * count)));
    // Steps run downwards when the end comes first in the list: from index 3 to index 1 at t =
    // 0.4, k is 1 and the result is choices[2].
    return choices[static_cast<std::size_t>(b >= a ? a + k : a - k)];
}

} // namespace

// A setting from resolveAssignments has a ramp end or keyframes or neither, never both. Ramps
// follow the progress through the written frames, while keyframes follow the host clock.
float settingValue(const ParameterSetting& setting, const FrameMoment& moment) {
    if (setting.rampEnd) {
        const double t = std::clamp(moment.progress, 0.0, 1.0);
        const double v = setting.value + (*setting.rampEnd - setting.value) * t;
        if (!setting.stepped) return static_cast<float>(v);
        return steppedValue(setting.choices, setting.value, *setting.rampEnd, t);
    }
    if (setting.keys.empty()) return setting.value;
    // Keyframes are all in seconds or all in beats.
    const auto& keys = setting.keys;
    // The first key's unit can speak for all of them because resolveOne rejects a mixture.
    const double now = keys.front().beats ? moment.beats : moment.seconds;
    if (now <= keys.front().at) return keys.front().value;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const Keyframe& a = keys[i - 1];
        const Keyframe& b = keys[i];
        // Passing over every segment that has ended leaves a.at <= now < b.at. A moment exactly on
        // a key therefore starts the next segment with t = 0 and gets that key's own value.
        if (now >= b.at) continue;
        // The divisor is above zero because resolveOne accepts only strictly increasing times. For
        // keys at 2 and 4, now = 3 gives t = 0.5.
        const double t = (now - a.at) / (b.at - a.at);
        if (setting.stepped) return steppedValue(setting.choices, a.value, b.value, t);
        return static_cast<float>(a.value + (b.value - a.value) * t);
    }
    return keys.back().value;
}

namespace {

// One assignment read into `setting`; on failure `error` says why.
bool resolveOne(const headless::HeadlessHost& host,
                const std::vector<headless::ParameterInfo>& parameters,
                const ParameterAssignment& a, ParameterSetting* out, std::string* error) {
    const headless::ParameterInfo* p = findParameter(parameters, a.name);
    if (p == nullptr) {
        std::vector<std::string> names;
        for (const headless::ParameterInfo& q : parameters)
            names.push_back(q.name);
        *error = "unknown parameter \"" + a.name + "\"; " +
                 (names.empty() ? std::string("the plugin has none")
                                : "the plugin's parameters are " + joined(names, ", "));
        return false;
    }
    ParameterSetting setting;
    setting.index = p->index;
    setting.text = a.value;
    // Ranges, integers and the component types 2 to 9 and 14 to 17 glide; the rest step.
    setting.stepped = p->type != ffgl::kParamRange && p->type != kTypeInteger &&
                      !(p->type >= 2 && p->type <= 9) && !(p->type >= 14 && p->type <= 17);
    if (p->type == ffgl::kParamOption) {
        for (std::size_t i = 0; i < p->optionLabels.size(); ++i) {
            const float v = host.elementValue(p->index, static_cast<FFUInt32>(i));
            // This uses the same fallback to the index as optionValue, so the values read from the
            // text are found again in choices. steppedValue compares them exactly and would
            // otherwise jump straight from one end to the other.
            setting.choices.push_back(std::isfinite(v) ? v : static_cast<float>(i));
        }
    } else if (setting.stepped) {
        setting.choices = {0.0f, 1.0f};
    }
    if (a.value.find('@') != std::string::npos) {
        std::size_t begin = 0;
        // The end of the text counts as a start position, so a trailing comma as in "1@2," gives
        // an empty last part, which is refused. After a last part without a comma, begin becomes
        // size + 1 and the loop stops.
        while (begin <= a.value.size()) {
            std::size_t end = a.value.find(',', begin);
            if (end == std::string::npos) end = a.value.size();
            const std::string part = a.value.substr(begin, end - begin);
            Keyframe key;
            if (part.find('@') == std::string::npos) {
                *error = p->name + " keyframe \"" + part +
                         "\" needs VALUE@TIME with the time in seconds (2s, or 2 with no unit) or "
                         "beats (8b)";
                return false;
            }
            if (!readKeyframe(host, *p, part, &key, error)) return false;
            // Times are compared only between keys of the same unit; a change of unit falls
            // through to the next check and its own message. Equal times are refused too, since
            // settingValue divides by their difference.
            if (!setting.keys.empty() && setting.keys.back().beats == key.beats &&
                key.at <= setting.keys.back().at) {
                *error = p->name + " keyframes must go forward in time: \"" + a.value + "\"";
                return false;
            }
            if (!setting.keys.empty() && setting.keys.back().beats != key.beats) {
                *error = p->name + " keyframes must all be in seconds or all in beats: \"" +
                         a.value + "\"";
                return false;
            }
            setting.keys.push_back(key);
            begin = end + 1;
        }
        // Gives keyframed settings a plain value as well; settingValue itself reads only the keys.
        setting.value = setting.keys.front().value;
    } else if (const std::size_t dots = a.value.find(".."); dots != std::string::npos) {
        float end = 0.0f;
        // Each end is read like a single value, so ramps work between option labels or switch
        // words too, and both ends must be valid for the parameter.
        if (!singleValue(host, *p, trimmed(a.value.substr(0, dots)), &setting.value, error) ||
            !singleValue(host, *p, trimmed(a.value.substr(dots + 2)), &end, error))
            return false;
        setting.rampEnd = end;
    } else if (!singleValue(host, *p, a.value, &setting.value, error)) {
        return false;
    }
    *out = std::move(setting);
    return true;
}

} // namespace

// Works through the assignments in order and stops at the first bad one; settings already added by
// then stay in the list. Entries that were in `settings` before the call are kept unless an
// assignment names the same parameter. Duplicates are matched by index, so a parameter given once
// by name and once by display name still counts as one.
bool resolveAssignments(const headless::HeadlessHost& host,
                        const std::vector<headless::ParameterInfo>& parameters,
                        const std::vector<ParameterAssignment>& assignments,
                        std::vector<ParameterSetting>* settings, std::string* error) {
    for (const ParameterAssignment& a : assignments) {
        ParameterSetting setting;
        if (!resolveOne(host, parameters, a, &setting, error)) {
            if (!a.origin.empty()) *error = a.origin + ": " + *error;
            return false;
        }
        // The later of two settings of one parameter wins.
        settings->erase(
            std::remove_if(settings->begin(), settings->end(),
                           [&](const ParameterSetting& s) { return s.index == setting.index; }),
            settings->end());
        settings->push_back(std::move(setting));
    }
    return true;
}

bool readPresetText(const std::string& text, const std::string& path,
                    std::vector<ParameterAssignment>* list, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    // Blank lines and comments are counted too, so the number in messages matches what an editor
    // shows. Within the loop this counter hides the number() helper.
    for (unsigned number = 1; std::getline(lines, line); ++number) {
        // Editors on some systems begin a UTF-8 file with a byte-order mark.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const std::string content = trimmed(line);
        // Only a '#' that starts the line marks a comment. In "Size=1 # big" the value is "1 #
        // big".
        if (content.empty() || content[0] == '#') continue;
        // The first '=' splits the line, so a value may contain more of them. An '=' at position 0
        // means the name is missing, because the content is already trimmed.
        const std::size_t eq = content.find('=');
        if (eq == std::string::npos || eq == 0) {
            *error = "preset \"" + path + "\" line " + std::to_string(number) +
                     ": needs NAME=VALUE, not \"" + content + "\"";
            return false;
        }
        // The origin travels with the assignment so that resolveAssignments can put the file and
        // line before an error found only later.
        list->push_back({trimmed(content.substr(0, eq)), trimmed(content.substr(eq + 1)),
                         "preset \"" + path + "\" line " + std::to_string(number)});
    }
    return true;
}

bool readPresetFile(const std::string& path, std::vector<ParameterAssignment>* list,
                    std::string* error) {
    // Binary mode passes the bytes through unchanged; readPresetText deals with carriage returns
    // and the byte-order mark.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read preset \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return readPresetText(text.str(), path, list, error);
}

// Option values are matched against what the host reports for each element, the reverse of
// optionValue. A value that matches no element is printed as a number.
std::string spelledValue(const headless::HeadlessHost& host, const headless::ParameterInfo& p,
                         float value) {
    if (p.type == ffgl::kParamOption) {
        for (std::size_t i = 0; i < p.optionLabels.size(); ++i) {
            const float element = host.elementValue(p.index, static_cast<FFUInt32>(i));
            const float expected = std::isfinite(element) ? element : static_cast<float>(i);
            // The tolerance allows for a small float difference, and the first label within it is
            // used.
            if (std::abs(expected - value) < 1e-4f) return p.optionLabels[i];
        }
    }
    if (!std::isfinite(value)) return "unreadable";
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

std::string parameterTypeName(FFUInt32 type) {
    switch (type) {
    case kTypeBoolean: return "boolean";
    case kTypeEvent: return "event";
    case 2: return "red";
    case 3: return "green";
    case 4: return "blue";
    case 5: return "x";
    case 6: return "y";
    case ffgl::kParamRange: return "range";
    case ffgl::kParamOption: return "option";
    case 12: return "buffer";
    case kTypeInteger: return "integer";
    case 14: return "hue";
    case 15: return "saturation";
    case 16: return "brightness";
    case 17: return "alpha";
    case kTypeText: return "text";
    case kTypeFile: return "file";
    default: return "type " + std::to_string(type);
    }
}

std::string formatParameterList(const std::vector<headless::ParameterInfo>& parameters) {
    struct Row {
        std::string cells[7];
    };
    std::vector<Row> rows;
    rows.push_back({{"index", "name", "display name", "type", "range", "default", "options"}});
    for (const headless::ParameterInfo& p : parameters) {
        Row row;
        row.cells[0] = std::to_string(p.index);
        row.cells[1] = p.name;
        row.cells[2] = p.displayName.empty() ? "-" : p.displayName;
        row.cells[3] = parameterTypeName(p.type);
        if (p.type == ffgl::kParamOption) {
            // The default is rounded to an element index here only to look up its label; the check
            // below leaves the label out when the index is past the end of the list.
            const auto index = static_cast<std::size_t>(std::lround(p.defaultValue));
            row.cells[4] =
                "0 to " + std::to_string(p.optionLabels.empty() ? 0 : p.optionLabels.size() - 1);
            row.cells[5] = number(p.defaultValue);
            if (index < p.optionLabels.size()) row.cells[5] += " (" + p.optionLabels[index] + ")";
            row.cells[6] = joined(p.optionLabels, " | ");
        } else {
            row.cells[4] = number(p.min) + " to " + number(p.max);
            row.cells[5] = number(p.defaultValue);
        }
        rows.push_back(row);
    }
    // The header row is among the rows, so no column is narrower than its title.
    std::size_t widths[7] = {};
    for (const Row& row : rows)
        for (int c = 0; c < 7; ++c)
            widths[c] = std::max(widths[c], row.cells[c].size());
    std::string out;
    for (const Row& row : rows) {
        std::string line;
        // The index column is aligned right and the others left. The last column gets no padding,
        // so one long option list does not widen the other lines.
        for (int c = 0; c < 7; ++c) {
            std::string cell = row.cells[c];
            if (c == 0)
                cell.insert(0, widths[0] - cell.size(), ' ');
            else if (c < 6)
                cell.resize(widths[c], ' ');
            line += (c ? "  " : "") + cell;
        }
        // Rows without options end in an empty cell, which would leave separator spaces at the end
        // of the line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

} // namespace fx::render

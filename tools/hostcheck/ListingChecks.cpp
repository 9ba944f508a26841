// The checks a host makes with no GL context current, as when it scans its plugin folder: the
// library's information records and the parameter list, strings bounded as the interface says.
#include "tools/hostcheck/Checks.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace fx::hostcheck {

namespace {

// Checks what a plugin tells about itself without ever creating an instance. The library check
// reads the fixed information record, notes its facts in the result file and judges the API
// version and type. The listing check initialises the plugin, looks at the extended information
// and input limits, then walks the parameters one by one and de-initialises it. Helpers return an
// empty string when all is well, or else the text of the first problem, which becomes the verdict.
// Answers are tested for null, failure and excess before they are followed or used as loop bounds.
constexpr std::size_t kLongestString = 4096; ///< a string not ended by then counts as unbounded
constexpr FFUInt32 kMostParameters = 4096;
// Size 0 leaves no byte to write, not even a terminator; 3 cuts off all but the shortest names;
// 256 gives ample room.
constexpr FFUInt32 kBufferSizes[] = {0, 3, 256}; ///< offered to codes 50 and 51

// A pointer answer; null when the plugin answered null or the failure code, which a 64-bit
// plugin returns in the low half of the pointer.
const void* pointerAnswer(FFMixed answer) {
    const auto raw = reinterpret_cast<std::uintptr_t>(answer.PointerValue);
    return raw == ffgl::kFail ? nullptr : answer.PointerValue;
}

// The text at `pointer` if it ends within kLongestString bytes.
std::optional<std::string> boundedText(const void* pointer) {
    // The pointer must not be null; callers test that first.
    const char* text = static_cast<const char*>(pointer);
    // Goes byte by byte and stops at the terminator, so nothing past the end of a proper text is
    // read. At most 4095 characters fit, as the terminator must be among the 4096 bytes.
    for (std::size_t n = 0; n < kLongestString; ++n)
        if (text[n] == '\0') return std::string(text, n);
    return std::nullopt;
}

const char* typeName(FFUInt32 type) {
    switch (type) {
    case 0: return "effect";
    case 1: return "source";
    case 2: return "mixer";
    default: return "of an unknown type";
    }
}

std::string checkInformation(const headless::HeadlessHost& host) {
    if (const PluginExtendedInfoStruct* ext = host.extendedInfo()) {
        // A missing text is allowed; only one that does not end is a problem.
        for (const char* text : {ext->Description, ext->About})
            if (text != nullptr && !boundedText(text))
                return "the extended information holds a text with no end";
    }
    const FFUInt32 minInputs = host.capability(ffgl::CapMinInputFrames);
    const FFUInt32 maxInputs = host.capability(ffgl::CapMaxInputFrames);
    // A limit the plugin does not answer is left out of the comparison, or the failure code would
    // be compared as if it were a number of frames.
    if (minInputs != ffgl::kFail && maxInputs != ffgl::kFail && minInputs > maxInputs)
        return "the minimum input frames (" + std::to_string(minInputs) + ") exceed the maximum (" +
               std::to_string(maxInputs) + ")";
    return {};
}

// One option parameter: its labels bounded, its values finite, its default one of them.
std::string checkOptions(const headless::HeadlessHost& host, FFUInt32 index, float defaultValue,
                         const std::string& name) {
    const FFUInt32 count = host.elementCount(index);
    // Has to come before the loop: the failure code taken as a count would ask for billions of
    // options.
    if (count == 0 || count == ffgl::kFail || count > kMostParameters)
        return name + " is an option parameter with " + std::to_string(count) + " options";
    bool defaultFound = false;
    for (FFUInt32 element = 0; element < count; ++element) {
        // The element query needs two numbers, so they travel in a record passed by address, which
        // lives until the call returns.
        GetParamElementStruct query{index, element};
        const FFMixed label = host.plugin().callPtr(ffgl::GetElementName, &query, nullptr);
        if (pointerAnswer(label) == nullptr || !boundedText(pointerAnswer(label)))
            return name + " option " + std::to_string(element) + " has no bounded label";
        const float value = host.elementValue(index, element);
        if (!std::isfinite(value))
            return name + " option " + std::to_string(element) + " has a non-finite value";
        // Compared exactly: with options 0, 1 and 2 a default of 1.5 matches none and fails, even
        // though it lies between them.
        defaultFound = defaultFound || value == defaultValue;
    }
    if (!defaultFound)
        return name + ": the default " + std::to_string(defaultValue) +
               " is not the value of any option";
    return {};
}

// Reads the name first, since later messages carry it, then the type, which decides what else
// applies: nothing numeric for text, a list of values for an option, a range for the rest.
std::string checkParameter(CheckSession& session, FFUInt32 index) {
    const headless::HeadlessHost& host = session.host();
    const FFMixed nameAnswer = host.plugin().callUInt(ffgl::GetParameterName, index, nullptr);
    const std::optional<std::string> bounded = pointerAnswer(nameAnswer) == nullptr
                                                   ? std::nullopt
                                                   : boundedText(pointerAnswer(nameAnswer));
    // Covers a null answer, the failure code and a text without an end alike.
    if (!bounded) return "parameter " + std::to_string(index) + " has no bounded name";
    const std::string name = "parameter " + std::to_string(index) + " (" + *bounded + ")";
    const FFUInt32 type = host.parameterType(index);
    if (type == ffgl::kFail) return name + " has no type";
    // Two codes at three sizes make six queries for a parameter. The instance is null because none
    // exists while a host is only listing.
    for (const FFUInt32 code :
         {FFUInt32{ffgl::GetParameterGroup}, FFUInt32{ffgl::GetParameterDisplayName}})
        for (const FFUInt32 size : kBufferSizes)
            if (std::string problem =
                    guardedStringQuery(session, code, index, *bounded, size, nullptr);
                !problem.empty())
                return problem;
    session.result().doing("reading the rest of " + name);
    // Text has no numeric default or range to test.
    if (isTextType(type)) return {};

    const float defaultValue = host.parameterDefault(index);
    // Must precede the range test: comparisons with NaN are false, so a NaN default would slip
    // through as lying inside.
    if (!std::isfinite(defaultValue)) return name + " has a non-finite default";
    if (type == ffgl::kParamOption) return checkOptions(host, index, defaultValue, name);
    // A plugin that gives no range is held to 0..1, so a default of 2 fails unless a wider range
    // is declared.
    const RangeStruct range = host.parameterRange(index).value_or(RangeStruct{0.0f, 1.0f});
    // Equal ends are accepted; only a reversed or non-finite range is refused.
    if (!std::isfinite(range.min) || !std::isfinite(range.max) || range.min > range.max)
        return name + " has the range " + std::to_string(range.min) + ".." +
               std::to_string(range.max);
    if (defaultValue < range.min || defaultValue > range.max)
        return name + ": the default " + std::to_string(defaultValue) + " lies outside " +
               std::to_string(range.min) + ".." + std::to_string(range.max);
    return {};
}

} // namespace

Verdict checkLibrary(CheckSession& session) {
    const headless::HeadlessHost& host = session.host();
    const PluginInfoStruct* info = host.pluginInfo();
    if (info == nullptr) return failed("plugMain gives no plugin information (code 0)");
    // The name field has a fixed width and may fill it with no terminator, so the length is
    // bounded by the field.
    const std::string name(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
    // The identifier is taken at its full width, with no terminator looked for.
    const std::string id(info->PluginUniqueID, sizeof info->PluginUniqueID);
    std::string version;
    // Extended information is optional; without it the version stays empty and is left out of both
    // the result and the line.
    if (const PluginExtendedInfoStruct* ext = host.extendedInfo())
        version =
            std::to_string(ext->PluginMajorVersion) + "." + std::to_string(ext->PluginMinorVersion);
    ResultFile& result = session.result();
    // Recorded before the verdict, so a plugin refused below still has its facts in the result.
    result.info("name", name);
    result.info("id", id);
    result.info("type", std::to_string(info->PluginType));
    result.info("api", std::to_string(info->APIMajorVersion) + "." +
                           std::to_string(info->APIMinorVersion));
    if (!version.empty()) result.info("version", version);
    std::string line = "\"" + name + "\" (" + id + "), " + typeName(info->PluginType) + ", FFGL " +
                       std::to_string(info->APIMajorVersion) + "." +
                       std::to_string(info->APIMinorVersion) +
                       (version.empty() ? "" : ", version " + version);
    if (info->APIMajorVersion != 2) return failed(line + ": not an FFGL 2.x plugin");
    if (info->PluginType > 2) return failed(line + ": not an effect, a source or a mixer");
    return passed(line);
}

Verdict checkListing(CheckSession& session) {
    const headless::HeadlessHost& host = session.host();
    ResultFile& result = session.result();
    result.doing("initialising the plugin (code 34)");
    if (host.initialise() != ffgl::kSuccess) return failed("initialise (code 34) failed");
    result.doing("reading the information and capabilities");
    if (std::string problem = checkInformation(host); !problem.empty()) return failed(problem);
    const FFUInt32 count = host.parameterCount();
    // Zero parameters is a valid answer and passes with an empty loop.
    if (count == ffgl::kFail || count > kMostParameters)
        return failed("the parameter count (code 4) is " + std::to_string(count));
    for (FFUInt32 index = 0; index < count; ++index) {
        result.doing("reading parameter " + std::to_string(index));
        if (std::string problem = checkParameter(session, index); !problem.empty())
            return failed(problem);
    }
    result.doing("de-initialising the plugin (code 2)");
    // The plugin is de-initialised as part of the check, so whatever needs it initialised
    // afterwards must do that again.
    if (host.deinitialise() != ffgl::kSuccess) return failed("de-initialise (code 2) failed");
    return passed(std::to_string(count) +
                  " parameters: names, types, defaults inside their ranges, options, "
                  "group and display names kept to buffers that end at a guard page");
}

} // namespace fx::hostcheck

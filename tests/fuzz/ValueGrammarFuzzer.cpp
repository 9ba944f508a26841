// libFuzzer target: what users type and the files they are sent, read as quarn-render reads
// them. The input is a preset's text and, line by line, the values of --set options on a command
// line; both are read against the built plugin's own parameter list (names, display names,
// option labels and indices, ranges, ramps, keyframes in seconds and beats). Every input must
// end in values or in a one-line error: a crash, a hang, an empty or multi-line error, or a
// value that is not finite or lies outside its parameter's range aborts, which libFuzzer records
// as a finding.
#include "tools/render/EffectPlugin.h"
#include "tools/render/Options.h"
#include "tools/render/ParameterSettings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fx;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "value grammar: %s\n", what.c_str());
    std::abort();
}

const render::EffectPlugin& plugin() {
    static const std::unique_ptr<render::EffectPlugin> loaded = [] {
        std::string error;
        std::unique_ptr<render::EffectPlugin> p =
            render::EffectPlugin::load(FX_PLUGIN_PATH, &error);
        if (!p) finding("cannot load the plugin: " + error);
        return p;
    }();
    return *loaded;
}

void checkError(const std::string& error) {
    if (error.empty()) finding("a refusal without a reason");
    if (error.find('\n') != std::string::npos) finding("a reason of several lines: " + error);
}

// Every value a setting takes over a render lies within its parameter's range.
void checkValues(const std::vector<headless::ParameterInfo>& parameters,
                 const std::vector<render::ParameterSetting>& settings) {
    static const double moments[] = {0.0, 0.25, 1.0, 7.5, 1e3, 1e9};
    for (const render::ParameterSetting& setting : settings) {
        const headless::ParameterInfo* p = nullptr;
        for (const headless::ParameterInfo& q : parameters)
            if (q.index == setting.index) p = &q;
        if (p == nullptr) finding("a setting for no parameter");
        for (const double at : moments) {
            render::FrameMoment moment;
            moment.progress = std::min(at, 1.0);
            moment.seconds = at;
            moment.beats = at * 2.0;
            const float value = render::settingValue(setting, moment);
            if (!std::isfinite(value)) finding("a non-finite value for " + p->name);
            const bool numeric = p->type != ffgl::kParamOption && p->type != 0 && p->type != 1;
            const double low = std::min(p->min, p->max);
            const double high = std::max(p->min, p->max);
            if (numeric && (value < low - 1e-4 || value > high + 1e-4))
                finding("a value outside the range of " + p->name);
        }
    }
}

void resolve(const std::vector<render::ParameterAssignment>& assignments) {
    const render::EffectPlugin& effect = plugin();
    const std::vector<headless::ParameterInfo> parameters = effect.parameters();
    std::vector<render::ParameterSetting> settings;
    std::string error;
    if (render::resolveAssignments(effect.host(), parameters, assignments, &settings, &error))
        checkValues(parameters, settings);
    else
        checkError(error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // As a preset file.
    std::vector<render::ParameterAssignment> preset;
    std::string error;
    if (render::readPresetText(text, "fuzz.txt", &preset, &error))
        resolve(preset);
    else
        checkError(error);

    // Each line as the value of a --set on the command line, with -o so there is something to
    // write.
    std::vector<std::string> arguments = {"-o", "out.png"};
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        arguments.insert(arguments.end(), {"--set", text.substr(begin, end - begin)});
        begin = end + 1;
    }
    const render::ParseResult parsed = render::parseArguments(arguments);
    if (parsed.error.empty())
        resolve(parsed.options.assignments);
    else
        checkError(parsed.error);
    return 0;
}

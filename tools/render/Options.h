// The renderer's command line: what each option means and how it is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fx::render {

/// One --set NAME=VALUE, as typed; checked against the plugin's list later.
struct ParameterAssignment {
    std::string name;
    std::string value;
};

struct RenderOptions {
    std::string pluginPath;           ///< empty: the built plugin beside the program
    std::string input;                ///< empty: the built-in scene
    std::vector<std::string> outputs; ///< in the order given
    std::vector<ParameterAssignment> assignments;
    std::optional<unsigned> width;  ///< --size; otherwise the input's (the scene's default)
    std::optional<unsigned> height; ///< set together with width
    std::optional<unsigned> frames; ///< frames to write; otherwise chosen from input and outputs
    unsigned warmup = 0;            ///< frames rendered and dropped before the first written
    std::optional<double> fps;      ///< host clock rate; otherwise 30 or the video's rate
    double bpm = 120.0;
    double backdrop = 1.0; ///< opacity of the scene's backdrop, 0..1
    bool gpu = false;      ///< any EGL device instead of Mesa's llvmpipe
    bool list = false;
    bool quiet = false;
    bool help = false;
};

/// What parsing gave: options, or a one-line complaint about the command line.
struct ParseResult {
    RenderOptions options;
    std::string error; ///< empty on success
};

ParseResult parseArguments(const std::vector<std::string>& arguments);

/// The --help text.
std::string usageText();

} // namespace fx::render

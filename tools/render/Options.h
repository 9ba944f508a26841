// The renderer's command line: what each option means and how it is read.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fx::render {

/// One --set NAME=VALUE, as typed; checked against the plugin's list later.
struct ParameterAssignment {
    std::string name;
    std::string value;
    std::string origin; ///< where it was read, for messages: a preset's file and line
};

/// How an input whose shape differs from the output's is placed in it.
enum class FitMode {
    Contain, ///< all of it, scaled to fit, with transparent bars
    Cover,   ///< filling the output, cropped
    Stretch, ///< filling the output, distorted
};

/// Chroma subsampling of h264 and VP9 video outputs.
enum class Chroma { Default, Yuv420, Yuv444 };

/// The codec of .mov outputs: ProRes 4444 unless HAP is asked for.
enum class OutputCodec { Default, ProRes, Hap, HapAlpha, HapQ };

struct RenderOptions {
    std::string pluginPath;                       ///< empty: the built plugin beside the program
    std::string input;                            ///< empty: the built-in scene
    std::vector<std::string> outputs;             ///< in the order given
    std::vector<ParameterAssignment> assignments; ///< in order; later ones win
    std::string preset;                           ///< --preset FILE, read before the --set ones
    std::string savePreset;                       ///< --save-preset FILE
    std::optional<unsigned> width;  ///< --size; otherwise the input's (the scene's default)
    std::optional<unsigned> height; ///< set together with width
    std::optional<unsigned> frames; ///< frames to write; otherwise chosen from input and outputs
    unsigned warmup = 0;            ///< frames rendered and dropped before the first written
    /// --range A..B: input frames A to B (B not included) are written, with the source's clock.
    std::optional<std::pair<unsigned, unsigned>> range;
    /// --preroll N: input frames rendered unwritten before the range's first one.
    std::optional<unsigned> preroll;
    std::optional<double> fps; ///< host clock rate; otherwise 30 or the video's rate
    double bpm = 120.0;
    double backdrop = 1.0; ///< opacity of the scene's backdrop, 0..1
    FitMode fit = FitMode::Contain;
    std::optional<double> start;    ///< seconds into a video input
    std::optional<double> duration; ///< seconds of a video input
    std::optional<unsigned> crf;    ///< h264/VP9 quality, lower is better
    Chroma chroma = Chroma::Default;
    OutputCodec codec = OutputCodec::Default;
    bool loop = false;      ///< play the input once unseen first, so the written frames loop
    bool overwrite = false; ///< replace existing outputs
    bool gpu = false;       ///< any EGL device instead of Mesa's llvmpipe
    bool list = false;
    bool quiet = false;
    bool verbose = false;
    bool help = false;
};

/// What parsing gave: options, or a one-line complaint about the command line.
struct ParseResult {
    RenderOptions options;
    std::string error; ///< empty on success
};

ParseResult parseArguments(const std::vector<std::string>& arguments);

/// A decimal number as people type it ("2", "-0.5", "1e3"); hexadecimal, "inf" and "nan" are
/// not numbers here.
[[nodiscard]] bool parseDecimal(const std::string& text, double* value);

/// Frames rendered unwritten before a range when --preroll is not given: enough for the
/// temporal stages (smoothing, inertia, motion and reveal fields, debris) to forget where they
/// started, so a range renders what one whole render does.
constexpr unsigned kDefaultPreroll = 240;

/// The --help text.
std::string usageText();

} // namespace fx::render

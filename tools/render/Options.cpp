// Reading the command line into RenderOptions; values are checked for form and range here,
// parameter names and option labels later against the loaded plugin.
#include "tools/render/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace fx::render {

namespace {

constexpr unsigned kMaxSide = 16384;
constexpr unsigned kMaxFrames = 1000000;

bool parseUnsigned(const std::string& text, unsigned low, unsigned high, unsigned* value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = static_cast<unsigned>(parsed);
    return true;
}

bool parseNumber(const std::string& text, double low, double high, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

bool parseSize(const std::string& text, unsigned* width, unsigned* height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    return parseUnsigned(text.substr(0, x), 1, kMaxSide, width) &&
           parseUnsigned(text.substr(x + 1), 1, kMaxSide, height);
}

} // namespace

ParseResult parseArguments(const std::vector<std::string>& arguments) {
    ParseResult result;
    RenderOptions& o = result.options;
    auto fail = [&](const std::string& message) {
        result.error = message;
        return result;
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> inlineValue;
        if (option.rfind("--", 0) == 0) {
            if (const std::size_t eq = option.find('='); eq != std::string::npos) {
                inlineValue = option.substr(eq + 1);
                option.resize(eq);
            }
        }
        // The option's value: glued on with '=' or the next argument.
        auto value = [&](std::string* out) {
            if (inlineValue) {
                *out = *inlineValue;
                return true;
            }
            if (i + 1 >= arguments.size()) return false;
            *out = arguments[++i];
            return true;
        };
        auto takesNoValue = [&] { return !inlineValue.has_value(); };
        std::string v;

        if (option == "-h" || option == "--help") {
            o.help = true;
        } else if (option == "--list") {
            if (!takesNoValue()) return fail("--list takes no value");
            o.list = true;
        } else if (option == "-q" || option == "--quiet") {
            if (!takesNoValue()) return fail("--quiet takes no value");
            o.quiet = true;
        } else if (option == "-v" || option == "--verbose") {
            if (!takesNoValue()) return fail("--verbose takes no value");
            o.verbose = true;
        } else if (option == "-y" || option == "--overwrite") {
            if (!takesNoValue()) return fail("--overwrite takes no value");
            o.overwrite = true;
        } else if (option == "--preset") {
            if (!value(&v) || v.empty()) return fail("--preset needs a file");
            o.preset = v;
        } else if (option == "--save-preset") {
            if (!value(&v) || v.empty()) return fail("--save-preset needs a file");
            o.savePreset = v;
        } else if (option == "--fit") {
            if (!value(&v)) v.clear();
            if (v == "contain")
                o.fit = FitMode::Contain;
            else if (v == "cover")
                o.fit = FitMode::Cover;
            else if (v == "stretch")
                o.fit = FitMode::Stretch;
            else
                return fail("--fit needs contain, cover or stretch" +
                            (v.empty() ? std::string() : ", not \"" + v + "\""));
        } else if (option == "--start" || option == "--duration") {
            double seconds = 0.0;
            const bool start = option == "--start";
            if (!value(&v) || !parseNumber(v, start ? 0.0 : 0.001, 1e7, &seconds))
                return fail(option + " needs seconds, " + (start ? "0" : "above 0") +
                            " or more, such as 2.5");
            (start ? o.start : o.duration) = seconds;
        } else if (option == "--crf") {
            unsigned n = 0;
            if (!value(&v) || !parseUnsigned(v, 0, 63, &n))
                return fail("--crf needs a whole number from 0 (best) to 63");
            o.crf = n;
        } else if (option == "--chroma") {
            if (!value(&v)) v.clear();
            if (v == "420")
                o.chroma = Chroma::Yuv420;
            else if (v == "444")
                o.chroma = Chroma::Yuv444;
            else
                return fail("--chroma needs 420 or 444");
        } else if (option == "--gpu") {
            if (!takesNoValue()) return fail("--gpu takes no value");
            o.gpu = true;
        } else if (option == "-i" || option == "--input") {
            if (!value(&v) || v.empty()) return fail(option + " needs a path");
            if (!o.input.empty()) return fail("only one input can be given");
            o.input = v;
        } else if (option == "-o" || option == "--output") {
            if (!value(&v) || v.empty()) return fail(option + " needs a path");
            o.outputs.push_back(v);
        } else if (option == "--plugin") {
            if (!value(&v) || v.empty()) return fail("--plugin needs a path");
            o.pluginPath = v;
        } else if (option == "--set") {
            if (!value(&v)) return fail("--set needs NAME=VALUE");
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                return fail("--set needs NAME=VALUE, not \"" + v + "\"");
            o.assignments.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else if (option == "--size") {
            unsigned w = 0;
            unsigned h = 0;
            if (!value(&v) || !parseSize(v, &w, &h))
                return fail("--size needs WIDTHxHEIGHT, each 1 to " + std::to_string(kMaxSide) +
                            (v.empty() ? "" : ", not \"" + v + "\""));
            o.width = w;
            o.height = h;
        } else if (option == "--frames") {
            unsigned n = 0;
            if (!value(&v) || !parseUnsigned(v, 1, kMaxFrames, &n))
                return fail("--frames needs a whole number from 1 to " +
                            std::to_string(kMaxFrames));
            o.frames = n;
        } else if (option == "--warmup") {
            unsigned n = 0;
            if (!value(&v) || !parseUnsigned(v, 0, kMaxFrames, &n))
                return fail("--warmup needs a whole number from 0 to " +
                            std::to_string(kMaxFrames));
            o.warmup = n;
        } else if (option == "--fps") {
            double f = 0.0;
            if (!value(&v) || !parseNumber(v, 0.1, 1000.0, &f))
                return fail("--fps needs a number from 0.1 to 1000");
            o.fps = f;
        } else if (option == "--bpm") {
            double b = 0.0;
            if (!value(&v) || !parseNumber(v, 1.0, 999.0, &b))
                return fail("--bpm needs a number from 1 to 999");
            o.bpm = b;
        } else if (option == "--backdrop") {
            double b = 0.0;
            if (!value(&v) || !parseNumber(v, 0.0, 1.0, &b))
                return fail("--backdrop needs a number from 0 to 1");
            o.backdrop = b;
        } else if (!option.empty() && option[0] == '-') {
            return fail("unknown option " + option + " (see --help)");
        } else {
            return fail("unexpected argument \"" + option + "\" (inputs go after -i, outputs " +
                        "after -o; see --help)");
        }
    }
    if (!o.help && !o.list && o.outputs.empty() && o.savePreset.empty())
        return fail("nothing to write: give an output with -o (see --help)");
    return result;
}

std::string usageText() {
    return R"(Usage: quarn-render [options] -o OUTPUT [-o OUTPUT...]
       quarn-render --list [--plugin PATH]

Renders an FFGL 2.x effect plugin with no host and no display: it loads the plugin, drives it
through plugMain as a VJ host does (EGL surfaceless, Mesa llvmpipe), and writes what it draws.
Without --plugin it renders the Quarn Corvane library built beside it; without --input, a
built-in animated scene.

Input:
  -i, --input PATH      a still image (.png, .jpg); an image sequence, as a folder of images
                        (in natural name order: 2.png before 10.png) or a numbered pattern such
                        as shots/frame_%04d.png; or a video file, decoded by ffmpeg. Default: the
                        built-in scene.
      --start S         seconds into a video input to begin at (default 0)
      --duration S      seconds of a video input to render (default: to its end)
      --backdrop A      opacity of the scene's textured backdrop, 0 to 1 (default 1); at 0 the
                        subject stands alone on transparency, as a keyer leaves it

Output (repeatable, all from one render):
  -o, --output PATH     a .png file (one frame); a folder of PNG frames (frame_0001.png ...);
                        a numbered pattern (out/f_%03d.png); or a .gif, .mp4, .mov, .mkv or
                        .webm file, encoded by ffmpeg. PNGs have straight alpha; .mov (ProRes
                        4444) and .webm (VP9) keep alpha too; .mp4 and .mkv (h264) show the
                        picture over black. A video input's sound is carried into videos.
  -y, --overwrite       replace outputs that exist; a folder's or pattern's earlier frames are
                        removed first. Inputs are never written over.
      --crf N           quality of h264 and VP9 outputs, 0 (best) to 51 or 63 (default 18 for
                        h264, 24 for VP9)
      --chroma 420|444  colour resolution of h264 and VP9 outputs (default 420, which players
                        expect; 4:2:0 smears the print's fine grain and dots, 444 keeps them)

Rendering:
      --plugin PATH     the FFGL 2.x effect plugin to load
      --set NAME=VALUE  a parameter by its name or display name (see --list); an option by its
                        label or index; repeatable: --set Levels=4 --set Palette=Sunset.
                        A range changes over the frames written: --set Levels=2..6. Keyframes
                        in seconds or beats of the host clock hold before the first and after
                        the last: --set "Mix=0@0s,1@2s,0@4s" or --set "Grain=0@0b,1@8b"
      --preset FILE     NAME=VALUE lines as for --set (# starts a comment); --set wins
      --save-preset FILE  write the plugin's full parameter set, as used, as such a file
      --size WxH        output size (default: the input's size; the scene is 640x360)
      --fit MODE        how an input of another shape fills --size: contain (all of it, with
                        transparent bars; the default), cover (cropped) or stretch
      --frames N        frames to write (default: 1 for a still or a single .png output, all of
                        a sequence or video, 120 of the scene)
      --warmup N        frames rendered and dropped before the first one written; they show
                        the first input frame while the clock runs (default 0). Only the
                        temporal stages (motion, smoothing, inertia, debris) need it.
      --fps F           frame rate of the host clock (default 30, or the video's own)
      --bpm B           tempo of the host's beat information, four beats a bar (default 120)
      --gpu             render on any EGL device present instead of Mesa's llvmpipe

Other:
      --list            print the plugin's parameters and exit
  -v, --verbose         print every parameter's value as used
  -q, --quiet           print nothing but warnings and errors
  -h, --help            print this help and exit

The clock is the host's and deterministic: rendered frame n (counting warm-up frames from 0)
gets host time n / fps and the bar phase of that time, so the same command gives the same
pictures. Exit status: 0 done, 1 failed, 2 a bad command line, 130 interrupted (Ctrl-C).
)";
}

} // namespace fx::render

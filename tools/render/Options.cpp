// Reading the command line into RenderOptions; values are checked for form and range here,
// parameter names and option labels later against the loaded plugin.
#include "tools/render/Options.h"

#include "tools/support/Arguments.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <utility>

namespace fx::render {

namespace {

// Limit for either side in --size; the error message is built from it.
constexpr unsigned kMaxSide = 16384;
// Shared by --frames, --warmup, --preroll and both ends of --range.
constexpr unsigned kMaxFrames = 1000000;

// On failure `value` is left as it was, so callers can pass a local and copy it into the options
// after success.
bool parseUnsigned(const std::string& text, unsigned low, unsigned high, unsigned* value) {
    const auto parsed = support::parseWholeNumber(text, low, high);
    if (!parsed) return false;
    *value = static_cast<unsigned>(*parsed);
    return true;
}

// The same contract as parseUnsigned, for fractions: false leaves `value` alone.
bool parseNumber(const std::string& text, double low, double high, double* value) {
    const auto parsed = support::parseNumber(text, low, high);
    if (!parsed) return false;
    *value = *parsed;
    return true;
}

// "640x360" splits at the first x into 640 and 360. The width may already be written when the
// height turns out bad, so the caller passes locals and copies both on success.
bool parseSize(const std::string& text, unsigned* width, unsigned* height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    return parseUnsigned(text.substr(0, x), 1, kMaxSide, width) &&
           parseUnsigned(text.substr(x + 1), 1, kMaxSide, height);
}

// The arguments one after another, with an option's value glued on with '=' or in the next
// argument.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}
    /// Moves to the next option; false past the last.
    bool advance() {
        // Moving on also steps past a value that value() took from the next argument, since both
        // share index_.
        if (++index_ >= arguments_.size()) return false;
        option_ = arguments_[index_];
        inlineValue_.reset();
        // Long options alone are split at '='. The first '=' counts, so "--set=Levels=4" becomes
        // option "--set" with value "Levels=4", and "-o=x" stays whole and matches no reader.
        if (option_.rfind("--", 0) == 0) {
            if (const std::size_t eq = option_.find('='); eq != std::string::npos) {
                inlineValue_ = option_.substr(eq + 1);
                option_.resize(eq);
            }
        }
        return true;
    }
    const std::string& option() const { return option_; }
    /// The option's value; false when there is none.
    bool value(std::string* out) {
        // A glued value wins and may be empty, as in "--input=", so true does not mean there is
        // text. Readers that need some check for it themselves.
        if (inlineValue_) {
            *out = *inlineValue_;
            return true;
        }
        // The next argument is consumed even when it begins with a dash, and advance() will not
        // offer it as an option. Call this once per option: a second call would take one argument
        // more.
        if (index_ + 1 >= arguments_.size()) return false;
        *out = arguments_[++index_];
        return true;
    }
    // Lets switches refuse a value without consuming an argument, which value() might do.
    bool hasInlineValue() const { return inlineValue_.has_value(); }

private:
    // A reference, so the argument list has to outlive the reader.
    const std::vector<std::string>& arguments_;
    // Starts at the largest value so that the first increment in advance() wraps to 0, which
    // unsigned arithmetic guarantees.
    std::size_t index_ = ~std::size_t(0);
    std::string option_;
    // Reset for every option, or the value of "--crf=20" would carry over to the next one.
    std::optional<std::string> inlineValue_;
};

// Each reader below takes the options of one group: it answers Unknown for others, and Bad
// with `error` set for a bad value.
enum class Read { Taken, Unknown, Bad };

// Points `flag` at the matching field, so that the check for a glued value and the assignment are
// written once for all switches but help.
Read readSwitch(ArgumentReader& r, RenderOptions& o, std::string* error) {
    const std::string& option = r.option();
    bool* flag = nullptr;
    std::string name = option;
    if (option == "-h" || option == "--help") {
        o.help = true;
        return Read::Taken;
    }
    if (option == "--list") flag = &o.list;
    if (option == "--gpu") flag = &o.gpu;
    if (option == "--loop") flag = &o.loop;
    if (option == "-q" || option == "--quiet") flag = &o.quiet, name = "--quiet";
    if (option == "-v" || option == "--verbose") flag = &o.verbose, name = "--verbose";
    if (option == "-y" || option == "--overwrite") flag = &o.overwrite, name = "--overwrite";
    // This comes before the value check, so an option of another group goes on to its own reader
    // even when it carries a value.
    if (flag == nullptr) return Read::Unknown;
    // Without this "--gpu=0" would turn the switch on.
    if (r.hasInlineValue()) {
        *error = name + " takes no value";
        return Read::Bad;
    }
    *flag = true;
    return Read::Taken;
}

Read readPathOption(ArgumentReader& r, RenderOptions& o, std::string* error) {
    const std::string& option = r.option();
    static const char* const options[] = {
        "-i", "--input", "-o", "--output", "--plugin", "--preset", "--save-preset", "--set"};
    // The name is checked before r.value() is called, because that call may consume the next
    // argument, and an option answered with Unknown has to reach the next reader untouched.
    if (std::none_of(std::begin(options), std::end(options),
                     [&](const char* name) { return option == name; }))
        return Read::Unknown;
    std::string v;
    // An empty value counts as missing here, so "--output=" gets the same message as a final "-o"
    // with nothing after it.
    const bool given = r.value(&v) && !v.empty();
    // Sets the error and yields Bad in one step, so a branch can return it directly.
    auto need = [&](const std::string& what) {
        *error = option + " needs " + what;
        return Read::Bad;
    };
    if (option == "-i" || option == "--input") {
        if (!given) return need("a path");
        // A second input is an error, whereas outputs add up and a repeated --plugin or preset
        // path replaces the earlier one.
        if (!o.input.empty()) {
            *error = "only one input can be given";
            return Read::Bad;
        }
        o.input = v;
    } else if (option == "-o" || option == "--output") {
        if (!given) return need("a path");
        o.outputs.push_back(v);
    } else if (option == "--plugin") {
        if (!given) return need("a path");
        o.pluginPath = v;
    } else if (option == "--preset" || option == "--save-preset") {
        if (!given) return need("a file");
        (option == "--preset" ? o.preset : o.savePreset) = v;
    } else if (option == "--set") {
        // `given` is not consulted, since a missing value leaves v empty, no '=' is found, and the
        // message then leaves out the quoted part. Splitting at the first '=' lets the value hold
        // others. "=4" is refused for lack of a name, while "Mix=" passes with an empty value.
        const std::size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0)
            return need(v.empty() ? "NAME=VALUE" : "NAME=VALUE, not \"" + v + "\"");
        o.assignments.push_back({v.substr(0, eq), v.substr(eq + 1), {}});
    }
    return Read::Taken;
}

// An option whose value is one of a few words.
template <typename T>
bool readChoice(const std::string& v, std::initializer_list<std::pair<const char*, T>> choices,
                T* out) {
    // The match is exact, case included. Without one `out` keeps its value, so a field passed
    // directly, such as o.fit, is not disturbed by a bad word.
    for (const auto& [word, value] : choices) {
        if (v != word) continue;
        *out = value;
        return true;
    }
    return false;
}

Read readOutputOption(ArgumentReader& r, RenderOptions& o, std::string* error) {
    const std::string& option = r.option();
    // Tested first for the same reason as in readPathOption: Unknown must not use up an argument.
    // A new option in this group has to be added here as well as below, where whatever is left
    // over is treated as --size.
    if (option != "--fit" && option != "--chroma" && option != "--codec" && option != "--crf" &&
        option != "--size")
        return Read::Unknown;
    std::string v;
    // A missing value is handled as an empty one, so both end in the error of the branch
    // concerned.
    if (!r.value(&v)) v.clear();
    // Quotes the rejected text at the end of the message, or adds nothing when there was none to
    // quote.
    const std::string notThis = v.empty() ? "" : ", not \"" + v + "\"";
    unsigned n = 0;
    unsigned w = 0;
    unsigned h = 0;
    // A branch returns Taken on success; on a bad value it sets the error and falls through to the
    // Bad at the end.
    if (option == "--fit") {
        if (readChoice(v,
                       {{"contain", FitMode::Contain},
                        {"cover", FitMode::Cover},
                        {"stretch", FitMode::Stretch}},
                       &o.fit))
            return Read::Taken;
        *error = "--fit needs contain, cover or stretch" + notThis;
    } else if (option == "--chroma") {
        if (readChoice(v, {{"420", Chroma::Yuv420}, {"444", Chroma::Yuv444}}, &o.chroma))
            return Read::Taken;
        *error = "--chroma needs 420 or 444" + notThis;
    } else if (option == "--codec") {
        if (readChoice(v,
                       {{"hap", OutputCodec::Hap},
                        {"hap-alpha", OutputCodec::HapAlpha},
                        {"hap-q", OutputCodec::HapQ},
                        {"prores", OutputCodec::ProRes}},
                       &o.codec))
            return Read::Taken;
        *error = "--codec needs hap, hap-alpha, hap-q or prores" + notThis;
    } else if (option == "--crf") {
        // The limit is the wider of the two scales in the usage text, which gives 51 for h264 and
        // 63 for VP9. The outputs may still follow on the command line, so the value is not
        // matched to them here.
        if (parseUnsigned(v, 0, 63, &n)) {
            o.crf = n;
            return Read::Taken;
        }
        *error = "--crf needs a whole number from 0 (best) to 63" + notThis;
    } else if (parseSize(v, &w, &h)) {
        // Both sides are stored together once both have parsed, so a bad height does not leave a
        // new width behind.
        o.width = w;
        o.height = h;
        return Read::Taken;
    } else {
        *error = "--size needs WIDTHxHEIGHT, each 1 to " + std::to_string(kMaxSide) + notThis;
    }
    return Read::Bad;
}

Read readCountOption(ArgumentReader& r, RenderOptions& o, std::string* error) {
    const std::string& option = r.option();
    const bool frames = option == "--frames";
    if (!frames && option != "--warmup") return Read::Unknown;
    std::string v;
    unsigned n = 0;
    // At least one frame has to be written, but a warm-up of none is valid. The bound also goes
    // into the error text.
    const unsigned low = frames ? 1 : 0;
    if (!r.value(&v) || !parseUnsigned(v, low, kMaxFrames, &n)) {
        *error = option + " needs a whole number from " + std::to_string(low) + " to " +
                 std::to_string(kMaxFrames);
        return Read::Bad;
    }
    if (frames)
        o.frames = n;
    else
        o.warmup = n;
    return Read::Taken;
}

// --range A..B (whole input frames, B not included) and --preroll N.
Read readRangeOption(ArgumentReader& r, RenderOptions& o, std::string* error) {
    const std::string& option = r.option();
    // Unknown is answered before the value is read, which leaves the argument for a later reader.
    if (option != "--range" && option != "--preroll") return Read::Unknown;
    std::string v;
    const bool given = r.value(&v);
    if (option == "--preroll") {
        unsigned n = 0;
        if (!given || !parseUnsigned(v, 0, kMaxFrames, &n)) {
            *error = "--preroll needs a whole number from 0 to " + std::to_string(kMaxFrames);
            return Read::Bad;
        }
        o.preroll = n;
        return Read::Taken;
    }
    // "10..20" has its dots at 2, so A is the text before them and B starts at 4. A missing value
    // is treated like one without dots.
    const std::size_t dots = given ? v.find("..") : std::string::npos;
    unsigned first = 0;
    unsigned end = 0;
    // The npos test has to come first, since dots + 2 would otherwise wrap round to 1. B starts
    // from 1 because it is not included and has to lie above A, which may be 0.
    if (dots == std::string::npos || !parseUnsigned(v.substr(0, dots), 0, kMaxFrames, &first) ||
        !parseUnsigned(v.substr(dots + 2), 1, kMaxFrames, &end)) {
        *error = "--range needs input frames A..B (from frame A up to, not including, B; the "
                 "first frame is 0), such as 0..300" +
                 (given && !v.empty() ? ", not \"" + v + "\"" : std::string());
        return Read::Bad;
    }
    // "5..5" is refused as empty; "5..6" holds frame 5 alone.
    if (end <= first) {
        *error = "--range " + v + " holds no frame: B must be above A";
        return Read::Bad;
    }
    // Stored half-open, as typed, so the number of frames is second minus first: 10 for "10..20".
    o.range = std::make_pair(first, end);
    return Read::Taken;
}

// One table row gives an option's name, bounds and message, so the parsing is written once. The
// value is taken after a row matches, which leaves the arguments alone for options of other
// groups.
Read readNumberOption(ArgumentReader& r, RenderOptions& o, std::string* error) {
    struct Number {
        const char* option;
        double low, high;
        // Written by hand to match low and high, so it has to change along with them.
        const char* need;
    };
    // A new row also needs its assignment below; without one the option would be accepted and its
    // value dropped.
    static const Number numbers[] = {
        {"--fps", 0.1, 1000.0, "a number from 0.1 to 1000"},
        {"--bpm", 1.0, 999.0, "a number from 1 to 999"},
        {"--backdrop", 0.0, 1.0, "a number from 0 to 1"},
        {"--start", 0.0, 1e7, "seconds, 0 or more, such as 2.5"},
        {"--duration", 0.001, 1e7, "seconds above 0, such as 2.5"},
    };
    const std::string& option = r.option();
    for (const Number& number : numbers) {
        if (option != number.option) continue;
        std::string v;
        double x = 0.0;
        if (!r.value(&v) || !parseNumber(v, number.low, number.high, &x)) {
            *error = option + " needs " + number.need;
            return Read::Bad;
        }
        // One of these matches, since the row was found by the same option name.
        if (option == "--fps") o.fps = x;
        if (option == "--bpm") o.bpm = x;
        if (option == "--backdrop") o.backdrop = x;
        if (option == "--start") o.start = x;
        if (option == "--duration") o.duration = x;
        return Read::Taken;
    }
    // Reached when no row matched, with the reader untouched.
    return Read::Unknown;
}

// What only the options together can tell.
std::string checkTogether(const RenderOptions& o) {
    // Returns the first conflict found, or an empty string when there is none, which
    // parseArguments stores as its error. Help and --list need no output, and saving a preset
    // counts as something to write.
    if (!o.help && !o.list && o.outputs.empty() && o.savePreset.empty())
        return "nothing to write: give an output with -o (see --help)";
    if (o.loop && o.warmup > 0)
        return "--loop warms up on the whole input already: leave out --warmup";
    // The pre-roll is counted back from the first frame of the range, so without a range it has
    // nothing to refer to.
    if (o.preroll && !o.range) return "--preroll goes with --range: give the frames to write";
    if (o.range && (o.start || o.duration))
        return "--range counts input frames from the input's start: leave out --start and "
               "--duration";
    // The earlier check has already refused --loop together with a warm-up, so just one of them
    // can be set here and the message names the right one.
    if (o.range && (o.warmup > 0 || o.loop))
        return std::string("--range runs the source's clock and warms up with --preroll: leave "
                           "out ") +
               (o.loop ? "--loop" : "--warmup");
    return {};
}

} // namespace

// Accepts the whole finite span of a double. The lower bound is the negated maximum because
// numeric_limits min() is the smallest positive normal value, not the lowest.
bool parseDecimal(const std::string& text, double* value) {
    const double largest = std::numeric_limits<double>::max();
    return parseNumber(text, -largest, largest, value);
}

// Stops at the first problem. An empty error means success; with an error set, the options hold
// just what was read before it and should not be used.
ParseResult parseArguments(const std::vector<std::string>& arguments) {
    ParseResult result;
    ArgumentReader reader(arguments);
    using Reader = Read (*)(ArgumentReader&, RenderOptions&, std::string*);
    // The groups share no option names, so their order does not affect the result. A new group's
    // reader has to be listed here to be asked at all.
    static const Reader readers[] = {readSwitch,      readPathOption,  readOutputOption,
                                     readCountOption, readRangeOption, readNumberOption};
    // --list reads the plugin and nothing else: the first other option given is refused.
    std::string besidesList;
    while (reader.advance()) {
        // Starts as Unknown for each argument; the loop ends at the first reader that recognises
        // the option, whether its value was good or bad.
        Read read = Read::Unknown;
        for (const Reader readOne : readers) {
            read = readOne(reader, result.options, &result.error);
            if (read != Read::Unknown) break;
        }
        // The reader has already filled in the error.
        if (read == Read::Bad) return result;
        if (read == Read::Taken) {
            // Still the option's name even after its value was taken from the next argument,
            // because value() moves the index and leaves the name alone.
            const std::string& option = reader.option();
            // Noted for every command line, since --list may come after the others; whether it
            // matters is decided once all arguments are read.
            if (besidesList.empty() && option != "--list" && option != "--plugin" &&
                option != "-h" && option != "--help")
                besidesList = option;
            continue;
        }
        // No reader wanted it. A leading dash suggests a mistyped option, reported without its
        // glued value: "--foo=3" appears as "--foo". A bare word such as "out.png", or an empty
        // argument, gets the hint about -i and -o.
        const std::string& option = reader.option();
        if (!option.empty() && option[0] == '-')
            result.error = "unknown option " + option + " (see --help)";
        else
            result.error = "unexpected argument \"" + option +
                           "\" (inputs go after -i, outputs after -o; see --help)";
        return result;
    }
    // "--list -v" is refused with "leave out -v". Help lifts the restriction, so "--list -v
    // --help" passes.
    if (result.options.list && !besidesList.empty() && !result.options.help) {
        result.error = "--list prints the plugin's parameters and takes no other option than "
                       "--plugin: leave out " +
                       besidesList;
        return result;
    }
    // Comes last because the order of options is free, so conflicts can be judged only when all of
    // them are in.
    result.error = checkTogether(result.options);
    return result;
}

// A raw string, printed with its line breaks and columns as they stand; the text must not contain
// a closing parenthesis directly followed by a double quote, which would end it. Limits and
// defaults are written out by hand, such as 63 for --crf, so a change to the readers above has to
// be repeated here.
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
                        4444, or HAP) and .webm (VP9) keep alpha too; .mp4 and .mkv (h264) show
                        the picture over black. A video input's sound is carried into videos.
  -y, --overwrite       replace outputs (and a --save-preset file) that exist; a folder's or
                        pattern's earlier frames are replaced once the render has succeeded.
                        Inputs are never written over.
      --codec C         codec of .mov outputs: prores (ProRes 4444 with alpha, the default),
                        hap (small, fast to play in VJ hosts), hap-alpha (HAP keeping alpha)
                        or hap-q (HAP of higher quality, opaque)
      --crf N           quality of h264 and VP9 outputs, 0 (best) to 51 or 63 (default 18 for
                        h264, 24 for VP9)
      --chroma 420|444  colour resolution of h264 and VP9 outputs (default 420, which players
                        expect; 4:2:0 smears the print's fine grain and dots, 444 keeps them)

Rendering:
      --plugin PATH     the FFGL 2.x effect plugin to load
      --set NAME=VALUE  a parameter by its name or display name (see --list); an option by its
                        label or index; repeatable: --set Levels=4 --set Palette=Sunset.
                        A range changes over the frames written: --set Levels=2..6. Keyframes
                        in seconds (2s, or 2 with no unit) or beats (8b) of the host clock hold
                        before the first and after the last: --set "Mix=0@0s,1@2s,0@4s" or
                        --set "Grain=0@0b,1@8b".
                        Options and switches step through the values between two ends in
                        order, each for an equal share of the frames or of the time:
                        Palette=0..3 over 12 frames shows each palette for 3
      --preset FILE     NAME=VALUE lines as for --set (# starts a comment); --set wins
      --save-preset FILE  write the plugin's full parameter set, as used, as such a file
      --size WxH        output size (default: the input's size; the scene is 640x360)
      --fit MODE        how an input of another shape fills --size: contain (all of it, with
                        transparent bars; the default), cover (cropped) or stretch
      --frames N        frames to write (default: 1 for a still or a single .png output, all of
                        a sequence or video, 120 of the scene)
      --warmup N        frames rendered and dropped before the first one written; they show
                        the first input frame while the clock runs (default 0). Only the
                        temporal stages (motion, smoothing, inertia, debris) need it. Debris
                        breaks off the subject only where it moves: a still subject sheds none.
      --range A..B      write input frames A up to B (B not included; the first frame is 0)
                        as one whole render would: frame n of the input gets host time n / fps,
                        keyframes and ramps run in the whole render's time (--frames, when
                        given, is its length), and a video's sound is cut to the range
      --preroll N       with --range: input frames rendered unwritten before A, so the
                        temporal stages arrive at A as in one whole render (default 240;
                        clamped at the input's first frame)
      --loop            render the input once unseen before the frames written, so the
                        temporal stages continue from its end and the result loops without a
                        jump (a still or the scene: --frames frames unseen); the debris
                        follows the position in the loop
      --fps F           frame rate of the host clock (default 30, or the video's own)
      --bpm B           tempo of the host's beat information, four beats a bar (default 120)
      --gpu             render on any EGL device present instead of Mesa's llvmpipe

Other:
      --list            print the plugin's parameters and exit (with --plugin alone)
  -v, --verbose         print every parameter's value as used
  -q, --quiet           print nothing but warnings and errors
  -h, --help            print this help and exit

The clock is the host's and deterministic: rendered frame n (counting warm-up frames from 0)
gets host time n / fps and the bar phase of that time, so the same command gives the same
pictures. Exit status: 0 done, 1 failed, 2 a bad command line, 130 interrupted (Ctrl-C).
)";
}

} // namespace fx::render

// Driving the plugin through plugMain as a host does, one case of settings at a time.
#include "tools/hostcheck/CheckCases.h"

#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace fx::hostcheck {

namespace {

using headless::GlStateSnapshot;
using headless::HeadlessHost;

// Clamps before scaling, so values out of range saturate instead of wrapping in the cast. Halves
// round up: 0.5 gives 127.5 and becomes 128.
std::uint8_t toByte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

/// Premultiplied RGBA8, rows bottom-up: a colour field with stripes and a disc that move with
/// the frame, so the motion and stabilisation passes have work. With `softAlpha` only a figure
/// (an upright ellipse) is opaque, and its alpha falls off over about 6 % of the height.
std::vector<std::uint8_t> picture(unsigned w, unsigned h, unsigned frame, bool softAlpha) {
    // The size is widened to size_t before the multiplication, so that large images do not
    // overflow unsigned arithmetic.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    const double shift = 0.015 * frame;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // The + 0.5 samples at pixel centres: for w = 4 the values of u are 0.125, 0.375,
            // 0.625 and 0.875.
            const double u = (x + 0.5) / w;
            const double v = (y + 0.5) / h;
            const double aspect = static_cast<double>(w) / h;
            const double stripes = 0.5 + 0.5 * std::sin(40.0 * (u + shift) + 9.0 * v);
            // The horizontal distance is scaled by the aspect ratio, so the disc is round at any
            // size. It moves right by 0.015 of the width per frame, which puts its centre at 0.38
            // in frame 2.
            const double dx = (u - 0.35 - shift) * aspect, dy = v - 0.55;
            // Full inside a radius of 0.18 - 1/60, about 0.163 of the height, and gone at 0.18;
            // the ramp between them avoids a hard edge.
            const double disc = std::clamp((0.18 - std::sqrt(dx * dx + dy * dy)) * 60.0, 0.0, 1.0);
            double r = 0.15 + 0.7 * u, g = 0.2 + 0.5 * stripes, b = 0.8 - 0.6 * v;
            r += (1.0 - r) * disc;
            g *= 1.0 - 0.6 * disc;
            double a = 1.0;
            if (softAlpha) {
                const double ex = (u - 0.5 - 0.5 * shift) * aspect / 0.22, ey = (v - 0.45) / 0.4;
                // Alpha is 1 up to 0.85 of the ellipse's radius and falls to 0 at its rim.
                // Vertically that is 0.15 * 0.4 = 0.06 of the height.
                a = std::clamp((1.0 - std::sqrt(ex * ex + ey * ey)) / 0.15, 0.0, 1.0);
            }
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            // Colour is multiplied by alpha before rounding, so no colour byte exceeds the alpha
            // byte as long as r, g and b stay within 0 to 1.
            p[0] = toByte(r * a);
            p[1] = toByte(g * a);
            p[2] = toByte(b * a);
            p[3] = toByte(a);
        }
    return px;
}

// glGetError hands out one recorded error per call, so the loop runs until none is left. That also
// clears them, and the next checkCall() does not report them again.
std::string glErrors() {
    std::string names;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", e);
        names += (names.empty() ? "" : ", ") + std::string(code);
    }
    return names;
}

// After each plugin call: no GL error, and the state the host had is the state it has.
bool checkCall(const char* what, const GlStateSnapshot& before, std::string* error) {
    // Errors are collected before the snapshot is taken, so that GL calls made by the capture
    // cannot be mixed up with those of the plugin.
    if (const std::string errors = glErrors(); !errors.empty()) {
        *error = std::string(what) + " left GL errors: " + errors;
        return false;
    }
    const GlStateSnapshot after = GlStateSnapshot::capture();
    if (after != before) {
        *error = std::string(what) + " changed the host's GL state:\n" +
                 before.describeDifference(after);
        return false;
    }
    return true;
}

// Turns the text of a setting into the float the plugin expects and stores the parameter's index.
// Returns nothing, with `error` set, if the parameter or the option label does not exist.
std::optional<float> settingValue(const HeadlessHost& host,
                                  const std::vector<headless::ParameterInfo>& parameters,
                                  const Setting& s, FFUInt32* index, std::string* error) {
    for (const headless::ParameterInfo& p : parameters) {
        if (p.name != s.name) continue;
        *index = p.index;
        // Ordinary parameters take the number as written, "0.8" as 0.8. Options are matched by
        // label and then sent as the value the plugin assigns to that element, which need not be
        // its position in the list.
        if (p.type != ffgl::kParamOption) return std::strtof(s.value, nullptr);
        for (std::size_t i = 0; i < p.optionLabels.size(); ++i)
            if (p.optionLabels[i] == s.value)
                return host.elementValue(p.index, static_cast<FFUInt32>(i));
        *error = std::string(s.name) + " has no option \"" + s.value + "\"";
        return std::nullopt;
    }
    *error = std::string("the plugin has no parameter ") + s.name;
    return std::nullopt;
}

} // namespace

// After the name and the settings come the soft-alpha flag, the starting size and the size to
// change to halfway. The last case starts at 320x180 and goes on at 240x200; a resize width of 0
// means no change.
const std::vector<CheckCase>& checkCases() {
    static const std::vector<CheckCase> cases = {
        {"defaults", {}},
        {"sunset-3-levels-ink-misreg-volume",
         {{"Palette", "Sunset"},
          {"Levels", "3"},
          {"Ink", "1"},
          {"Misreg", "0.8"},
          {"Volume_3D", "0.7"}}},
        {"soft-alpha-scope-person", {{"Scope", "Person"}}, true},
        {"render-scale-50", {{"Render_Scale", "50%"}}},
        {"studio-3d-motion-reveal",
         {{"Studio_3D", "0.8"}, {"Motion_Mode", "Motion"}, {"Motion", "1"}}},
        {"debris-sparks-scope-person",
         {{"Scope", "Person"}, {"Debris", "1"}, {"Material", "Sparks"}},
         true},
        {"resize", {}, false, 320, 180, 240, 200},
    };
    return cases;
}

bool runCase(const HeadlessHost& host, const CheckCase& c, RgbaImage* result, std::string* error) {
    const auto fail = [&](const std::string& why) {
        *error = std::string(c.name) + ": " + why;
        return false;
    };
    std::string why;
    const std::vector<headless::ParameterInfo> parameters = host.parameters();

    // Each plugin call that is checked gets a fresh snapshot just before it, so a difference
    // afterwards belongs to that call and not to the host's own work in between.
    GlStateSnapshot state = GlStateSnapshot::capture();
    FFInstanceID instance = host.instantiate(c.width, c.height);
    if (instance == nullptr) return fail("the plugin failed to instantiate");
    if (!checkCall("instantiation", state, &why)) {
        // This return lies before the common clean-up, so it has to release the instance itself.
        host.deinstantiate(instance);
        return fail(why);
    }
    // From here on every path out goes through the de-instantiation.
    bool ok = true;
    for (const Setting& s : c.settings) {
        FFUInt32 index = 0;
        const std::optional<float> value = settingValue(host, parameters, s, &index, &why);
        // settingValue() has filled `why` when there is no value; a value that the plugin refuses
        // gets its text on the next line.
        if (!value || host.setParameter(instance, index, *value) != ffgl::kSuccess) {
            if (value) why = std::string("setting ") + s.name + " failed";
            ok = false;
            break;
        }
    }

    unsigned width = c.width, height = c.height;
    headless::OutputTarget output;
    if (ok && !output.create(width, height, headless::TargetFormat::Rgba8, &why)) ok = false;
    for (unsigned f = 0; ok && f < kFramesPerCase; ++f) {
        // Happens once, before the frame in the middle of the run is drawn, so the instance
        // renders at both sizes and the returned image has the new one.
        if (c.resizeWidth != 0 && f == kFramesPerCase / 2) {
            width = c.resizeWidth;
            height = c.resizeHeight;
            if (host.resize(instance, width, height) != ffgl::kSuccess) {
                why = "the resize failed";
                ok = false;
                break;
            }
            // The old target still has the old size. It is replaced here, and the input below is
            // made from the same `width` and `height`, so both match what the plugin was told.
            output.reset();
            if (!output.create(width, height, headless::TargetFormat::Rgba8, &why)) {
                ok = false;
                break;
            }
        }
        // A new texture for each frame, released when the iteration ends. The plugin gets no
        // chance to rely on the input of an earlier frame.
        headless::InputTexture input;
        const std::vector<std::uint8_t> px = picture(width, height, f, c.softAlpha);
        if (!input.create(px.data(), width, height, 0, 0, &why)) {
            ok = false;
            break;
        }
        // Time follows the frame number at 30 frames a second, not the clock, so repeated runs
        // feed the plugin the same times.
        host.setTime(instance, f / 30.0);
        // The phase wraps to stay in 0 to 1: frame index 8 gives 0.5 and index 16 is back at 0.
        host.setBeatInfo(instance, 120.0f, std::fmod(f / 16.0f, 1.0f));
        HeadlessHost::bindOutput(output);
        // Taken after the host has bound its output, so that binding is part of the state the
        // plugin must leave as it was.
        state = GlStateSnapshot::capture();
        if (host.processFrame(instance, {input.record()}, output.framebuffer()) != ffgl::kSuccess) {
            why = "frame " + std::to_string(f + 1) + " failed";
            ok = false;
        } else if (!checkCall("a frame", state, &why)) {
            ok = false;
        }
    }
    if (ok) {
        const std::vector<std::uint8_t> bottomUp = output.readRgba8();
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        result->width = width;
        result->height = height;
        result->pixels.resize(bottomUp.size());
        // Rows come back from GL bottom-up, while the result is stored top-down: at height 180,
        // row 0 is copied from row 179.
        for (unsigned y = 0; y < height; ++y)
            std::copy_n(&bottomUp[(height - 1 - y) * row], row, &result->pixels[y * row]);
    }
    // The host's target goes before the snapshot below, or its release could show up as a change
    // made by the de-instantiation.
    output.reset();

    state = GlStateSnapshot::capture();
    std::string releaseWhy = "de-instantiation failed";
    // If the call itself fails, the state check is not run and `releaseWhy` keeps its default
    // text; otherwise checkCall() replaces it when it finds something.
    const bool released = host.deinstantiate(instance) == ffgl::kSuccess &&
                          checkCall("de-instantiation", state, &releaseWhy);
    // An earlier failure is reported ahead of one in the release, as it is the more likely cause.
    // `result` may already hold the picture when the release fails, so callers have to go by the
    // return value.
    if (!ok) return fail(why);
    return released ? true : fail(releaseWhy);
}

// Measures how alike two pictures are and leaves the judgement to the caller: true means they
// could be compared, not that they match. With different sizes `match` is left untouched.
bool comparePictures(const RgbaImage& a, const RgbaImage& b, int tolerance, Match* match,
                     std::string* error) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
        *error = "the sizes differ: " + std::to_string(a.width) + "x" + std::to_string(a.height) +
                 " and " + std::to_string(b.width) + "x" + std::to_string(b.height);
        return false;
    }
    std::size_t within = 0;
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
        // A pixel is judged by its worst channel, alpha included. Differences of 1, 0, 3 and 0
        // count as 3, which is outside a tolerance of 2 but within one of 3.
        int worst = 0;
        for (std::size_t k = 0; k < 4; ++k)
            worst = std::max(worst, std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k])));
        largest = std::max(largest, worst);
        if (worst <= tolerance) ++within;
    }
    const std::size_t count = a.pixels.size() / 4;
    // Two empty pictures count as fully alike, which also avoids dividing by zero.
    match->shareWithin = count == 0 ? 1.0 : static_cast<double>(within) / count;
    match->largestDifference = largest;
    return true;
}

} // namespace fx::hostcheck

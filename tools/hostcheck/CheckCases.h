// The table of settings the host check draws, how one case is driven through plugMain, and how
// two builds' pictures of a case are compared.
#pragma once

#include "tools/headless/HeadlessHost.h"
#include "tools/hostcheck/PamImage.h"

#include <string>
#include <vector>

namespace fx::hostcheck {

/// A parameter by its code-5 name; the value is an option label or a number in range units.
struct Setting {
    const char* name;
    const char* value;
};

struct CheckCase {
    const char* name; ///< also the picture's file name, without ".pam"
    std::vector<Setting> settings;
    bool softAlpha = false; ///< the input is a figure with a soft alpha edge on transparency
    unsigned width = 320;
    unsigned height = 180;
    unsigned resizeWidth = 0; ///< when not 0, the host resizes half-way through the frames
    unsigned resizeHeight = 0;
};

const std::vector<CheckCase>& checkCases();

/// Frames drawn per case; the host time advances 1/30 s per frame from 0.
constexpr unsigned kFramesPerCase = 8;

/// Instantiates, sets the case's parameters, draws its frames into a framebuffer of its own and
/// reads the last one back, rows top-down. Fails on a failed call, a GL error, or host state that
/// a plugin call left changed. Needs the host's GL context current.
[[nodiscard]] bool runCase(const headless::HeadlessHost& host, const CheckCase& c,
                           RgbaImage* result, std::string* error);

struct Match {
    double shareWithin = 0.0; ///< share of pixels whose four channels all lie within tolerance
    int largestDifference = 0;
};

/// Compares two pictures of the same size; false with `error` set when the sizes differ.
[[nodiscard]] bool comparePictures(const RgbaImage& a, const RgbaImage& b, int tolerance,
                                   Match* match, std::string* error);

} // namespace fx::hostcheck

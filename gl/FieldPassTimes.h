// The passes of the stab and fields stages, as the pass-time line breaks them down (FX_PASS_TIMES
// set to "fields"). The field passes mark where each begins; the line itself and the definition
// of openPass belong to the frame's pass times (framework/PassTimes.cpp).
#pragma once

namespace fx::passTimes {

/// The passes of the stab and fields stages, in the order of the breakdown line.
enum class FieldPass {
    InputStab,
    History,
    Mask,
    BlurH,
    BlurV,
    FieldStab,
    FlowPrep,
    Physics,
    PreFilter,
};
constexpr int kFieldPassCount = 9;
/// "mask" includes the motion field, which the mask pass draws with it.
constexpr const char* kFieldPassNames[kFieldPassCount] = {
    "input", "history", "mask", "blurH", "blurV", "fieldStab", "flowPrep", "physics", "preFilter"};

/// With the breakdown on, opens the time query of `pass` in place of the one open now; its time
/// counts to the stage opened last. Does nothing otherwise.
void openPass(FieldPass pass);

} // namespace fx::passTimes

// The pass-time line: with FX_PASS_TIMES set when the library loads, each stage of the frame is
// wrapped in a GL time-elapsed query and every 30 rendered frames (counted across all instances)
// the average milliseconds of the eight stages go to standard error as one line. With the value
// "fields", a second line breaks the stab and fields stages down into their passes; their times
// still count to their stages. Process-wide.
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

/// Whether FX_PASS_TIMES was present when the library was loaded.
bool enabled();

/// Opens the time query of stage `slot` (0..7), closing the one open before. Skipped while the
/// host has a time-elapsed query of its own running, and in a context other than the one the
/// queries were made in.
void open(int slot);

/// With the breakdown on, opens the time query of `pass` in place of the one open now; its time
/// counts to the stage opened last. Does nothing otherwise.
void openPass(FieldPass pass);

/// Closes the open query, waits for this frame's results, and prints the line every 30 frames.
void endFrame();

} // namespace fx::passTimes

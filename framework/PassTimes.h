// The pass-time line: with FX_PASS_TIMES set when the library loads, each stage of the frame is
// wrapped in a GL time-elapsed query and every 30 rendered frames (counted across all instances)
// the average milliseconds of the eight stages go to standard error as one line. With the value
// "fields", a second line breaks the stab and fields stages down into their passes; their times
// still count to their stages. Process-wide.
#pragma once

#include "gl/FieldPassTimes.h"
#include "gl/PassTimeLine.h"

namespace fx::passTimes {

/// Whether FX_PASS_TIMES was present when the library was loaded.
bool enabled();

/// Opens the time query of stage `slot` (0..7), closing the one open before. Skipped while the
/// host has a time-elapsed query of its own running, and in a context other than the one the
/// queries were made in.
void open(int slot);

/// Closes the open query, waits for this frame's results, and prints the line every 30 frames.
void endFrame();

} // namespace fx::passTimes

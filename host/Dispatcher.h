// The FFGL function codes, answered for this plugin. The prototype instance answers the
// plugin-level queries; host instances answer the per-instance codes.
#pragma once

#include "host/FfglAbi.h"

namespace fx {

FFMixed dispatch(FFUInt32 code, FFMixed input, FFInstanceID instance);

/// Number of host instances alive (for tests and diagnostics).
int liveInstanceCount();

} // namespace fx

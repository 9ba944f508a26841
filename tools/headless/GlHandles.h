// The headless host owns its GL objects with the same move-only handles as the plugin.
#pragma once

#include "gl/GlHandles.h"

namespace fx::headless {

using fx::GlFramebuffer;
using fx::GlHandle;
using fx::GlTexture;

} // namespace fx::headless

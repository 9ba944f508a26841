// The GL context a host program makes for itself: EGL without a surface on Linux, a hidden WGL
// window on Windows. Both classes have the same interface; code that only needs "a current
// 4.1 core context" names HostContext.
#pragma once

#if defined(_WIN32)
#include "tools/headless/WglContext.h"
namespace fx::headless {
using HostContext = WglContext;
} // namespace fx::headless
#else
#include "tools/headless/EglContext.h"
namespace fx::headless {
using HostContext = EglContext;
} // namespace fx::headless
#endif

// macOS: CGL current context, no debugger channel.
#include "platform/platform.h"

#include <OpenGL/OpenGL.h>

namespace fx::platform {

const void* currentGlContext() { return CGLGetCurrentContext(); }

void debuggerOutput(const std::string&) {}

} // namespace fx::platform

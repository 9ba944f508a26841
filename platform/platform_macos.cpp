// macOS: CGL current context, ~/Documents, no debugger channel.
#include "platform/platform.h"

#include <OpenGL/OpenGL.h>

#include <cstdlib>

namespace fx::platform {

const void* currentGlContext() { return CGLGetCurrentContext(); }

std::string documentsFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home) + "/Documents";
    return {};
}

void debuggerOutput(const std::string&) {}

} // namespace fx::platform

// macOS: CGL current context, the documents folder, no debugger channel.
#include "platform/platform.h"

#include <OpenGL/OpenGL.h>

#include <cstdlib>

namespace fx::platform {

const void* currentGlContext() { return CGLGetCurrentContext(); }

std::string documentsFolder() {
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && *xdg != '\0')
        return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home) + "/Documents";
    return {};
}

void debuggerOutput(const std::string&) {}

} // namespace fx::platform

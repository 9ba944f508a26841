// quarn-render: renders an FFGL 2.x effect plugin from the command line, with no host and no
// display. See usageText() for what it does.
#include "tools/render/Options.h"
#include "tools/render/Renderer.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The built plugin sits beside this program in the build tree.
std::string defaultPluginPath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return FX_DEFAULT_PLUGIN_NAME;
    std::string self(buffer, static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/') + 1) + FX_DEFAULT_PLUGIN_NAME;
}

void onSignal(int signal) { fx::render::requestStop(signal); }

} // namespace

int main(int argc, char** argv) {
    // A failed ffmpeg shows up as a write error on its pipe, not as a signal that ends us.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    // Offline, a frame may wait for its specialised main program: compile each one as soon as a
    // frame needs it rather than after the settings have settled (unless the caller says).
    setenv("FX_MAIN_VARIANTS", "now", 0);

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const fx::render::ParseResult parsed = fx::render::parseArguments(arguments);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "quarn-render: %s\n", parsed.error.c_str());
        return fx::render::kExitBadCommandLine;
    }
    if (parsed.options.help) {
        std::fputs(fx::render::usageText().c_str(), stdout);
        return fx::render::kExitDone;
    }
    return fx::render::runRenderer(parsed.options, defaultPluginPath());
}

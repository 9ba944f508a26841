// One line per message; a progress line in the way is cleared and redrawn by its next update.
#include "tools/render/Messages.h"

#include <cstdio>

namespace fx::render {

namespace {

bool progressShown = false;

void say(const char* kind, const std::string& text) {
    if (progressShown) std::fputs("\r\033[K", stderr);
    progressShown = false;
    std::fprintf(stderr, "quarn-render: %s: %s\n", kind, text.c_str());
    std::fflush(stderr);
}

} // namespace

void warn(const std::string& text) { say("warning", text); }
void note(const std::string& text) { say("note", text); }
void setProgressLineShown(bool shown) { progressShown = shown; }

} // namespace fx::render

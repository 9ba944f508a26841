// The tool's name and message stream, process-wide like standard error itself.
#include "tools/support/Messages.h"

namespace fx::support {
namespace {

const char* gToolName = "quarn";
std::FILE* gStream = nullptr; ///< null: standard error

} // namespace

void setToolName(const char* name) { gToolName = name; }

void setMessageStream(std::FILE* stream) { gStream = stream; }

void message(const std::string& text) {
    std::FILE* out = gStream != nullptr ? gStream : stderr;
    std::fprintf(out, "%s: %s\n", gToolName, text.c_str());
    std::fflush(out);
}

int fail(const std::string& text) {
    message(text);
    return 1;
}

} // namespace fx::support

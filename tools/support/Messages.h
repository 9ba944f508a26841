// A tool's messages: each opens with the tool's name ("quarn-soak: ...") and goes to standard
// error, or to the stream the tool names while it has standard error captured.
#pragma once

#include <cstdio>
#include <string>

namespace fx::support {

/// The name put before every message; set once at the start of main.
void setToolName(const char* name);

/// Where messages go from now on; standard error until set.
void setMessageStream(std::FILE* stream);

/// Prints "<tool>: <text>" and a newline.
void message(const std::string& text);

/// Prints `text` as a message and answers 1, the exit status of a failed run.
int fail(const std::string& text);

} // namespace fx::support

// Warnings and notes on standard error, one line each, that never collide with the progress
// line drawn there.
#pragma once

#include <string>

namespace fx::render {

/// "quarn-render: warning: TEXT": something was read or written other than asked, and the run
/// goes on.
void warn(const std::string& text);
/// "quarn-render: note: TEXT": a choice made for the user that they may want to know about.
void note(const std::string& text);

/// Set by the progress line while it stands on the terminal, so a message clears it first.
void setProgressLineShown(bool shown);

} // namespace fx::render

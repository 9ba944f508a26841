// Reading a tool's command line: a cursor over the arguments that answers whether the one it
// stands on is a given option with its values, takes those values as text, whole numbers,
// decimal numbers in a range or NAME=VALUE pairs, and words the errors ("--frames takes ...").
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fx::support {

/// `text` as a decimal whole number in [low, high], digits only; nullopt when it is not one.
std::optional<unsigned long> parseWholeNumber(const std::string& text, unsigned long low,
                                              unsigned long high);

/// `text` as a finite decimal number in [low, high] ("0.5", "-2", "1e3"; no hexadecimal, "inf"
/// or "nan"); nullopt when it is not one.
std::optional<double> parseNumber(const std::string& text, double low, double high);

/// `text` as NAME=VALUE with a NAME before the first '='; nullopt when it is not.
std::optional<std::pair<std::string, std::string>> parseNameValue(const std::string& text);

class ArgumentCursor {
public:
    ArgumentCursor(int argc, char** argv);

    /// Steps to the next argument; false when none is left.
    bool next();

    /// The argument stepped to.
    const std::string& current() const { return current_; }

    /// Whether the current argument is `option` with at least `values` arguments after it.
    /// An `option` that matches without its values is remembered for unknown()'s message.
    bool is(const char* option, int values = 0);

    /// The next argument, taken as a value of the current option.
    std::string value();
    /// The next argument as parseWholeNumber, parseNumber or parseNameValue read it; taken
    /// either way.
    std::optional<unsigned long> wholeNumber(unsigned long low, unsigned long high);
    std::optional<double> number(double low, double high);
    std::optional<std::pair<std::string, std::string>> nameValue();

    /// "<option> takes <expected>": the message for a bad value of the current option.
    std::string takes(const std::string& expected) const;

    /// The message for an argument no option took: "<option> needs a value" when it is an
    /// option given without its values, else "unknown argument '<arg>' (<known>)".
    std::string unknown(const std::string& known) const;

private:
    std::vector<std::string> arguments_;
    std::size_t next_ = 0; ///< index of the argument after the current one
    std::string current_;
    int missingValues_ = 0; ///< values the current argument lacks as an option is() asked for
};

} // namespace fx::support

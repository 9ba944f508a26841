// The argument cursor and the strict number reading behind it.
#include "tools/support/Arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace fx::support {

// Walks the command line with a cursor and turns argument text into checked values. A caller steps
// with next(), tests the argument with is(), then takes its values in order through value() or the
// typed readers, which consume an argument before the free parsers judge it. Parsers answer
// nullopt on bad text, and the caller words the error with takes() or unknown().
std::optional<unsigned long> parseWholeNumber(const std::string& text, unsigned long low,
                                              unsigned long high) {
    // strtoul takes a sign and leading blanks, and wraps "-1" round to the largest value.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // strtoul sets errno on overflow but does not clear it, so a stale error would reject a good
    // number.
    errno = 0;
    const unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < low || parsed > high) return std::nullopt;
    return parsed;
}

std::optional<double> parseNumber(const std::string& text, double low, double high) {
    // strtod also reads hexadecimal, "inf" and "nan", which nobody means on a command line.
    if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // "1e" passes the character check, but strtod stops at the "e", so `end` is short of the
    // terminator.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < low || parsed > high)
        return std::nullopt;
    return parsed;
}

std::optional<std::pair<std::string, std::string>> parseNameValue(const std::string& text) {
    const std::size_t eq = text.find('=');
    // "a=b=c" splits into "a" and "b=c", and "a=" gives an empty value.
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    return std::make_pair(text.substr(0, eq), text.substr(eq + 1));
}

ArgumentCursor::ArgumentCursor(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        arguments_.emplace_back(argv[i]);
}

bool ArgumentCursor::next() {
    if (next_ >= arguments_.size()) return false;
    current_ = arguments_[next_++];
    // A shortfall noted by is() belongs to one argument, so unknown() must be called before the
    // next step.
    missingValues_ = 0;
    return true;
}

bool ArgumentCursor::is(const char* option, int values) {
    if (current_ != option) return false;
    // With "--frames" last, 0 are left and 1 is wanted: the answer is false, and the caller's
    // chain can fall through to unknown().
    const std::size_t left = arguments_.size() - next_;
    if (left < static_cast<std::size_t>(values)) {
        missingValues_ = values;
        return false;
    }
    return true;
}

std::string ArgumentCursor::value() {
    // Past the end this is an empty string, which all three parsers refuse.
    return next_ < arguments_.size() ? arguments_[next_++] : std::string();
}

std::optional<unsigned long> ArgumentCursor::wholeNumber(unsigned long low, unsigned long high) {
    return parseWholeNumber(value(), low, high);
}

std::optional<double> ArgumentCursor::number(double low, double high) {
    return parseNumber(value(), low, high);
}

std::optional<std::pair<std::string, std::string>> ArgumentCursor::nameValue() {
    return parseNameValue(value());
}

std::string ArgumentCursor::takes(const std::string& expected) const {
    return current_ + " takes " + expected;
}

std::string ArgumentCursor::unknown(const std::string& known) const {
    if (missingValues_ == 1) return current_ + " needs a value";
    if (missingValues_ > 1)
        return current_ + " needs " + std::to_string(missingValues_) + " values";
    return "unknown argument '" + current_ + "' (" + known + ")";
}

} // namespace fx::support

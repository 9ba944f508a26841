// The folder of the running executable, as its command line names it.
#include "tools/support/ExecutablePath.h"

namespace fx::support {

std::string besideExecutable(const char* argv0, const char* name) {
#ifdef _WIN32
    constexpr const char* kSeparators = "/\\";
#else
    constexpr const char* kSeparators = "/";
#endif
    const std::string self(argv0 != nullptr ? argv0 : "");
    const std::size_t slash = self.find_last_of(kSeparators);
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + name;
}

} // namespace fx::support

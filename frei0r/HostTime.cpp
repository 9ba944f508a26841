// The caller's object is found with dladdr; the environment can name the unit outright.
#include "frei0r/HostTime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace fx::frei0r {

// Settles whether a host's frame times are seconds or milliseconds: timeUnitAt() asks the
// environment, then has timeUnitOfCaller() judge the file name of the object holding the return
// address, with seconds wherever nothing matches.
TimeUnit timeUnitOfCaller(const std::string& objectPath) {
    const std::size_t slash = objectPath.rfind('/');
    const std::string name = slash == std::string::npos ? objectPath : objectPath.substr(slash + 1);
    // Searching backwards from position 0 can match only at the start.
    auto startsWith = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    if (startsWith("libavfilter.so") || startsWith("ffmpeg")) return TimeUnit::Milliseconds;
    return TimeUnit::Seconds;
}

TimeUnit timeUnitAt(const void* returnAddress) {
    // Any other text in the variable is ignored and the caller decides.
    if (const char* named = std::getenv("FX_FREI0R_TIME")) {
        if (std::strcmp(named, "seconds") == 0) return TimeUnit::Seconds;
        if (std::strcmp(named, "milliseconds") == 0) return TimeUnit::Milliseconds;
    }
    Dl_info info{};
    if (returnAddress == nullptr || dladdr(returnAddress, &info) == 0 || info.dli_fname == nullptr)
        return TimeUnit::Seconds;
    return timeUnitOfCaller(info.dli_fname);
}

} // namespace fx::frei0r

// Linux and macOS: dlopen with local symbols, so two plugins never see each other's.
#include "tools/headless/DynamicLibrary.h"

#include <dlfcn.h>

namespace fx::headless {

void* openDynamicLibrary(const std::string& path, std::string* error) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* text = dlerror();
        *error = text != nullptr ? text : "unknown loader error";
    }
    return handle;
}

void* findDynamicSymbol(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    dlerror(); // a missing symbol is an answer, not an error to leave pending
    return symbol;
}

void closeDynamicLibrary(void* library) { dlclose(library); }

} // namespace fx::headless

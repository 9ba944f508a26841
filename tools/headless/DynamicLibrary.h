// The operating system's loader for shared libraries, behind three calls; one implementation
// file per system (DynamicLibraryPosix.cpp, DynamicLibraryWin32.cpp).
#pragma once

#include <string>

namespace fx::headless {

/// Loads a library with every symbol bound now (a bare file name goes through the loader's
/// search path). Null on failure, with the loader's reason in `error` (if not null).
void* openDynamicLibrary(const std::string& path, std::string* error);

/// Address of an exported symbol, null when the library has none of that name.
void* findDynamicSymbol(void* library, const char* name);

/// Unloads a library that openDynamicLibrary returned.
void closeDynamicLibrary(void* library);

} // namespace fx::headless

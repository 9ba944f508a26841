// Windows: LoadLibraryW on the UTF-16 path, as hosts load plugins; errors as the system's text.
#include "tools/headless/DynamicLibrary.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <vector>

namespace fx::headless {

namespace {

// Implements opening, symbol lookup and closing on Win32. A path goes through widen to UTF-16
// before LoadLibraryW, and the error code of a failed load becomes text in systemMessage. The
// module handle reaches the caller as void* and is cast back to HMODULE for lookup and unloading,
// so both expect a handle that openDynamicLibrary returned.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        // Strict UTF-8 goes first: without this flag malformed bytes would become replacement
        // characters, and the ANSI code page would never get its turn.
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int n = MultiByteToWideChar(codePage, flags, text.data(),
                                          static_cast<int>(text.size()), nullptr, 0);
        if (n <= 0) continue;
        std::wstring out(static_cast<size_t>(n), L'\0');
        if (MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()),
                                out.data(), n) == n)
            return out;
    }
    return {};
}

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system stores the address of its own buffer in text, hence the cast
    // here and the LocalFree below.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : "";
    if (text != nullptr) LocalFree(text);
    // System messages end in a line break; once it is trimmed, code 126 reads as the message
    // followed by "(error 126)".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return message.empty() ? std::string(number) : message + " (" + number + ")";
}

} // namespace

void* openDynamicLibrary(const std::string& path, std::string* error) {
    const std::wstring widePath = widen(path);
    HMODULE module = LoadLibraryW(widePath.c_str());
    if (module == nullptr && error != nullptr) *error = systemMessage(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* findDynamicSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeDynamicLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

} // namespace fx::headless

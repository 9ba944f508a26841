// Windows: WGL current context, the shell's documents folder (loaded at run time),
// OutputDebugString, the precise system time; UTF-16 conversions stay in this file.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace fx::platform {
namespace {

std::string toUtf8(const wchar_t* w) {
    if (w == nullptr) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr) != n) return {};
    out.pop_back(); // the terminator the call wrote
    return out;
}

// Strict UTF-8 first (an invalid sequence is an error, not a silent replacement), then the
// ANSI code page, which is how texts from the environment and older APIs arrive.
std::wstring toWide(const char* s) {
    if (s == nullptr || *s == '\0') return {};
    for (const auto& [codePage, flags] : {std::pair<UINT, DWORD>{CP_UTF8, MB_ERR_INVALID_CHARS},
                                          std::pair<UINT, DWORD>{CP_ACP, 0}}) {
        const int n = MultiByteToWideChar(codePage, flags, s, -1, nullptr, 0);
        if (n <= 1) continue;
        std::wstring out(static_cast<size_t>(n), L'\0');
        if (MultiByteToWideChar(codePage, flags, s, -1, out.data(), n) != n) continue;
        out.pop_back(); // the terminator the call wrote
        return out;
    }
    return {};
}

} // namespace

const void* currentGlContext() { return reinterpret_cast<const void*>(wglGetCurrentContext()); }

void debuggerOutput(const std::string& text) {
    const std::wstring w = toWide(text.c_str());
    OutputDebugStringW(w.c_str());
}

std::int64_t systemClockNanoseconds() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    // 100 ns ticks since 1601. Ticks times 100 overflow 64 bits, so move to the Unix epoch
    // first: nanoseconds since 1970 fit until the year 2262.
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
    const std::int64_t ticks = static_cast<std::int64_t>(t.QuadPart & 0x7FFFFFFFFFFFFFFFull);
    return (ticks - kTicksFrom1601To1970) * 100;
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string environmentVariable(const char* name, bool* found) {
    const std::wstring wname = toWide(name);
    std::vector<wchar_t> buf(1);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD size = static_cast<DWORD>(buf.size());
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), size);
        if (n == 0) {
            if (found != nullptr) *found = GetLastError() != ERROR_ENVVAR_NOT_FOUND;
            return {};
        }
        if (n < size) { // copied with its terminator
            if (found != nullptr) *found = true;
            return toUtf8(buf.data());
        }
        // Too small (or the value grew since the last call): n is the size it needs now.
        buf.assign(static_cast<size_t>(n), L'\0');
    }
    if (found != nullptr) *found = true;
    return {};
}

namespace {

/// A path of the diagnostics as UTF-16: read as strict UTF-8 first, and where that fails (an
/// environment value in the ANSI code page) from the ANSI code page. Empty stays empty.
std::wstring pathToWide(const std::string& path) { return toWide(path.c_str()); }

/// The shell's documents folder as UTF-8, looked up once per process; empty when the shell
/// library, its entry or the folder is missing.
const std::string& shellDocumentsFolder() {
    static const std::string folder = [] {
        using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
        constexpr int kPersonal = 0x0005; // CSIDL_PERSONAL
        std::string result;
        HMODULE shell = LoadLibraryW(L"shell32.dll");
        if (shell == nullptr) return result;
        auto fn = reinterpret_cast<GetFolderPath>(
            reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
        wchar_t buffer[MAX_PATH] = {};
        if (fn != nullptr && SUCCEEDED(fn(nullptr, kPersonal, nullptr, 0, buffer)) &&
            buffer[0] != L'\0')
            result = toUtf8(buffer);
        FreeLibrary(shell);
        return result;
    }();
    return folder;
}

/// An environment value as it arrives, in the ANSI code page; `found` tells whether it is set.
std::string ansiEnvironmentVariable(const char* name, bool* found) {
    const DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
    *found = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (n == 0) return {};
    std::vector<char> buf(n);
    const DWORD written = GetEnvironmentVariableA(name, buf.data(), n);
    return std::string(buf.data(), written < n ? written : 0);
}

} // namespace

const std::vector<std::string>& diagnosticsFolders() {
    static std::vector<std::string> folders;
    if (folders.empty()) {
        if (!shellDocumentsFolder().empty())
            folders.push_back(shellDocumentsFolder() + "\\QuarnFX\\");
        for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
            bool found = false;
            const std::string value = ansiEnvironmentVariable(name, &found);
            if (found) folders.push_back(value + "\\Documents\\QuarnFX\\");
        }
    }
    return folders;
}

bool pathExists(const std::string& path) {
    const std::wstring wide = pathToWide(path);
    return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* openForAppend(const std::string& path) {
    const std::wstring wide = pathToWide(path);
    return wide.empty() ? nullptr : _wfopen(wide.c_str(), L"ab");
}

} // namespace fx::platform

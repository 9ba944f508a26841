// A loaded FFGL plugin library: its two exported entry points, nothing else.
#pragma once

#include "host/FfglAbi.h"

#include <string>

namespace fx::headless {

/// Owns one dlopen handle. Move-only; the destructor unloads the library.
class PluginLibrary {
public:
    PluginLibrary() = default;
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    ~PluginLibrary();

    /// Loads the library (a bare file name goes through the loader's search path) and resolves
    /// `plugMain` (required) and `SetLogCallback` (optional: older plugins lack it). On failure
    /// nothing stays loaded and `error` (if not null) says why.
    [[nodiscard]] bool load(const std::string& path, std::string* error);

    /// Entry points already in the process (a plugin linked in, or a stand-in in tests); nothing
    /// is loaded or unloaded.
    static PluginLibrary fromEntryPoints(FFPlugMainFunc plugMain,
                                         FFSetLogCallbackFunc setLogCallback);

    /// Unloads the library; instances the plugin handed out are dangling afterwards.
    void unload();

    bool isLoaded() const { return plugMain_ != nullptr; }
    const std::string& path() const { return path_; }

    /// Calls plugMain; answers failure (0xFFFFFFFF) when nothing is loaded.
    FFMixed call(FFUInt32 code, FFMixed input, FFInstanceID instance) const;
    FFMixed callUInt(FFUInt32 code, FFUInt32 value, FFInstanceID instance) const;
    FFMixed callPtr(FFUInt32 code, void* pointer, FFInstanceID instance) const;

    /// Hands the plugin a logging function; false when the plugin exports no SetLogCallback.
    bool setLogCallback(FFLogCallback callback) const;

    FFPlugMainFunc plugMainFunction() const { return plugMain_; }
    FFSetLogCallbackFunc setLogCallbackFunction() const { return setLogCallback_; }

private:
    void* handle_ = nullptr;
    FFPlugMainFunc plugMain_ = nullptr;
    FFSetLogCallbackFunc setLogCallback_ = nullptr;
    std::string path_;
};

} // namespace fx::headless

// Loading an FFGL plugin with the dynamic loader and calling through its entry points.
#include "tools/headless/PluginLibrary.h"

#include "tools/headless/DynamicLibrary.h"

#include <utility>

namespace fx::headless {

// The source is left with a null handle, so its destructor closes nothing and the library stays
// loaded for the new owner. A `HeadlessHost` built on the source still points there and gets
// failure answers.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      plugMain_(std::exchange(other.plugMain_, nullptr)),
      setLogCallback_(std::exchange(other.setLogCallback_, nullptr)),
      path_(std::exchange(other.path_, {})) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    // A self-move would otherwise unload the very library it is meant to keep.
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        plugMain_ = std::exchange(other.plugMain_, nullptr);
        setLogCallback_ = std::exchange(other.setLogCallback_, nullptr);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

PluginLibrary::~PluginLibrary() { unload(); }

// `handle_` stays null, so `unload` forgets the entry points without closing anything.
PluginLibrary PluginLibrary::fromEntryPoints(FFPlugMainFunc plugMain,
                                             FFSetLogCallbackFunc setLogCallback) {
    PluginLibrary library;
    library.plugMain_ = plugMain;
    library.setLogCallback_ = setLogCallback;
    library.path_ = plugMain != nullptr ? "(in process)" : "";
    return library;
}

bool PluginLibrary::load(const std::string& path, std::string* error) {
    // The previous plugin is gone even if the new one fails to load.
    unload();
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = "cannot load plugin \"" + path + "\": " + why;
        return false;
    };
    std::string why;
    void* handle = openDynamicLibrary(path, &why);
    if (handle == nullptr) return fail(why);

    void* plugMain = findDynamicSymbol(handle, "plugMain");
    if (plugMain == nullptr) {
        // The handle is still a local here, so `unload` would not find it; it must be closed by
        // hand.
        closeDynamicLibrary(handle);
        return fail("not an FFGL plugin (it exports no plugMain)");
    }
    // This export is optional: a null result still loads, and `setLogCallback` then returns false.
    void* setLogCallback = findDynamicSymbol(handle, "SetLogCallback");

    handle_ = handle;
    plugMain_ = reinterpret_cast<FFPlugMainFunc>(plugMain);
    setLogCallback_ = reinterpret_cast<FFSetLogCallbackFunc>(setLogCallback);
    path_ = path;
    return true;
}

// Pointers into the plugin must not be used after this. Clearing the handle makes a second call
// harmless, and a null `plugMain_` makes `call` answer with failure.
void PluginLibrary::unload() {
    if (handle_ != nullptr) closeDynamicLibrary(handle_);
    handle_ = nullptr;
    plugMain_ = nullptr;
    setLogCallback_ = nullptr;
    path_.clear();
}

// `callUInt` and `callPtr` both pass through here, so this one check covers calls made with no
// plugin loaded.
FFMixed PluginLibrary::call(FFUInt32 code, FFMixed input, FFInstanceID instance) const {
    if (plugMain_ == nullptr) return ffgl::mixedUInt(ffgl::kFail);
    return plugMain_(code, input, instance);
}

FFMixed PluginLibrary::callUInt(FFUInt32 code, FFUInt32 value, FFInstanceID instance) const {
    return call(code, ffgl::mixedUInt(value), instance);
}

FFMixed PluginLibrary::callPtr(FFUInt32 code, void* pointer, FFInstanceID instance) const {
    return call(code, ffgl::mixedPointer(pointer), instance);
}

bool PluginLibrary::setLogCallback(FFLogCallback callback) const {
    if (setLogCallback_ == nullptr) return false;
    // True means the entry point was called; it says nothing about what the plugin did with the
    // callback.
    setLogCallback_(callback);
    return true;
}

} // namespace fx::headless

// Loading a plugin for rendering: the library, the checks that it is an FFGL 2.x effect, and
// its name and parameter list as plugMain answers them.
#pragma once

#include "tools/headless/HeadlessHost.h"
#include "tools/headless/PluginLibrary.h"

#include <memory>
#include <string>
#include <vector>

namespace fx::render {

/// Move-only through its unique_ptr; keeps the library loaded while a host talks to it.
class EffectPlugin {
public:
    /// Loads the library, reads its plugin information (code 0), refuses anything but an
    /// FFGL 2.x effect, and initialises it (code 34). Null on failure, with `error` saying why.
    static std::unique_ptr<EffectPlugin> load(const std::string& path, std::string* error);

    const headless::HeadlessHost& host() const { return host_; }
    /// "Quarn Corvane (7QKD), FFGL 2.1 effect"
    const std::string& description() const { return description_; }
    const std::string& name() const { return name_; }
    const std::string& path() const { return library_.path(); }

    /// Parameter list through plugMain; display names are read when `instance` is not null.
    std::vector<headless::ParameterInfo> parameters(FFInstanceID instance = nullptr) const {
        return host_.parameters(instance);
    }

    EffectPlugin(const EffectPlugin&) = delete;
    EffectPlugin& operator=(const EffectPlugin&) = delete;
    /// De-initialises the plugin (code 2) before the library is unloaded.
    ~EffectPlugin();

private:
    EffectPlugin() : host_(library_) {}

    headless::PluginLibrary library_;
    headless::HeadlessHost host_;
    std::string name_;
    std::string description_;
    bool initialised_ = false;
};

} // namespace fx::render

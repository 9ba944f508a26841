// The checks a host makes before it offers a plugin as an effect.
#include "tools/render/EffectPlugin.h"

#include <cstring>

namespace fx::render {

// Each refusal returns null and so destroys the half-built plugin. The destructor copes with that
// because initialised_ stays false until the plugin has accepted initialisation.
std::unique_ptr<EffectPlugin> EffectPlugin::load(const std::string& path, std::string* error) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<EffectPlugin> plugin(new EffectPlugin());
    if (!plugin->library_.load(path, error)) return nullptr;
    const PluginInfoStruct* info = plugin->host_.pluginInfo();
    if (info == nullptr) {
        *error = "\"" + path + "\" is not an FFGL plugin: it answers no plugin information";
        return nullptr;
    }
    // Both fields are fixed-size and need not be terminated.
    plugin->name_.assign(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
    const std::string id(info->PluginUniqueID,
                         strnlen(info->PluginUniqueID, sizeof info->PluginUniqueID));
    const std::string version =
        std::to_string(info->APIMajorVersion) + "." + std::to_string(info->APIMinorVersion);
    if (info->APIMajorVersion < 2) {
        *error = "\"" + path + "\" is an FFGL " + version +
                 " plugin; only FFGL 2.x plugins can be rendered";
        return nullptr;
    }
    // Type 1 is named as a source in the message; any other type that is not an effect is called a
    // mixer.
    if (info->PluginType != ffgl::kTypeEffect) {
        *error = "\"" + path + "\" is an FFGL " +
                 (info->PluginType == 1 ? std::string("source") : std::string("mixer")) +
                 " plugin, not an effect";
        return nullptr;
    }
    plugin->description_ = plugin->name_ + " (" + id + "), FFGL " + version + " effect";
    if (plugin->host_.initialise() != ffgl::kSuccess) {
        *error = "the plugin \"" + path + "\" failed to initialise";
        return nullptr;
    }
    // Set only after success, so a plugin that refused to initialise is never de-initialised.
    plugin->initialised_ = true;
    return plugin;
}

// The body runs before the members are destroyed, so the library is still loaded for this call.
// library_ is declared before host_ and therefore outlives it.
EffectPlugin::~EffectPlugin() {
    if (initialised_) host_.deinitialise();
}

} // namespace fx::render

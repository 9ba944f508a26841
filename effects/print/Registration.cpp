// Registers the print effect as this library's plugin: its identity and its factory.
#include "effects/print/VORA_Corvane.h"
#include "host/PluginFactory.h"

#include <cstring>

namespace fx {
namespace {

PluginInfoStruct makeInfo() {
    PluginInfoStruct info{};
    info.APIMajorVersion = 2;
    info.APIMinorVersion = 1;
    std::memcpy(info.PluginUniqueID, "7QKD", 4); // exactly four characters, no terminator
    const char name[] = "Quarn Corvane";         // shorter than 16: copied with its terminator
    std::strncpy(info.PluginName, name, sizeof info.PluginName);
    info.PluginType = ffgl::kTypeEffect;
    return info;
}

const PluginInfoStruct gInfo = makeInfo();
const PluginExtendedInfoStruct gExtendedInfo = {1, 0, "", "", 0, nullptr};

} // namespace

const PluginInfoStruct& pluginInfo() { return gInfo; }
const PluginExtendedInfoStruct& pluginExtendedInfo() { return gExtendedInfo; }

std::unique_ptr<Plugin> makeRegisteredEffect() { return std::make_unique<VORA_Corvane>(); }

} // namespace fx

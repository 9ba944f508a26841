// The plugin's identity and how its instances are made. The effect library defines
// pluginInfo(), pluginExtendedInfo() and makeRegisteredEffect(); the host layer only calls them.
#pragma once

#include "host/FfglAbi.h"

#include <memory>

namespace fx {

class Plugin;

/// Filled by a static initialiser when the library loads.
const PluginInfoStruct& pluginInfo();
const PluginExtendedInfoStruct& pluginExtendedInfo();
/// The registered effect's default constructor.
std::unique_ptr<Plugin> makeRegisteredEffect();

/// Creates one effect instance through the current factory.
std::unique_ptr<Plugin> createPluginInstance();

/// Test seam: swaps the factory; null restores the registered effect.
using PluginFactoryFn = std::unique_ptr<Plugin> (*)();
void setPluginFactory(PluginFactoryFn factory);

} // namespace fx

// The instance factory.
#include "host/PluginFactory.h"

#include "host/Plugin.h"

namespace fx {
namespace {

// One global pointer consulted at each creation, so a swap affects only instances made afterwards.
PluginFactoryFn gFactory = nullptr;

} // namespace

std::unique_ptr<Plugin> createPluginInstance() {
    return gFactory != nullptr ? gFactory() : makeRegisteredEffect();
}

void setPluginFactory(PluginFactoryFn factory) { gFactory = factory; }

} // namespace fx

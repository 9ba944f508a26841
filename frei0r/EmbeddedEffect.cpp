// The effect's two entry points are linked in from the FFGL build and hidden from the host: this
// library exports only frei0r's functions.
#include "frei0r/EmbeddedEffect.h"

#include "tools/headless/EglContext.h"

#include <cstdlib>

extern "C" FFMixed FX_FFGL_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue,
                                         FFInstanceID instanceID);
extern "C" void FX_FFGL_CALL SetLogCallback(FFLogCallback callback);

namespace fx::frei0r {

EmbeddedEffect& EmbeddedEffect::instance() {
    static EmbeddedEffect effect;
    return effect;
}

EmbeddedEffect::EmbeddedEffect()
    : library_(headless::PluginLibrary::fromEntryPoints(plugMain, SetLogCallback)) {}

bool EmbeddedEffect::acquire() {
    std::lock_guard<std::mutex> lock(uses_);
    if (useCount_ == 0) {
        // Shader time from the frames' times, as quarn-render gives it, not from the wall clock;
        // read by the effect once, at its first frame. A value the user set is kept.
        setenv("FX_DEMO_CLOCK", "1", 0);
        setenv("FX_DEBRIS_HOST_CLOCK", "1", 0); // the debris seed and pieces follow it too
        // Hosts here render offline and wait for each frame: a frame that wants a specialised
        // main program waits for it too, as in quarn-render, rather than drawing with the
        // general one until the settings have settled.
        setenv("FX_MAIN_VARIANTS", "now", 0);
        // The host's process may use the same EGL display as the filter's contexts.
        headless::EglContext::keepDisplaysInitialised();
        const headless::HeadlessHost host(library_);
        if (host.initialise() != ffgl::kSuccess) return false;
        if (parameters_.empty()) parameters_ = filterParameters(host.parameters());
    }
    ++useCount_;
    return true;
}

void EmbeddedEffect::release() {
    std::lock_guard<std::mutex> lock(uses_);
    if (useCount_ == 0) return;
    if (--useCount_ == 0) headless::HeadlessHost(library_).deinitialise();
}

} // namespace fx::frei0r

// frei0r's entry points, the only symbols this library exports. Nothing unwinds into the host.
extern "C" {
#include <frei0r.h>
}

#include "frei0r/EmbeddedEffect.h"
#include "frei0r/Filter.h"
#include "frei0r/HostTime.h"

#include <new>

// Translates frei0r's C calls into calls on the one shared effect and on a Filter per host
// instance. f0r_init() has to succeed first, because it fills the parameter list that the two info
// functions answer from. f0r_construct() hands out a Filter pointer as the host's handle, which
// the later calls cast back until f0r_destruct() deletes it. The calls that return nothing have no
// way to report a failure, so an exception there just ends the call.
#define FX_FREI0R_EXPORT __attribute__((visibility("default")))

using fx::frei0r::EmbeddedEffect;
using fx::frei0r::Filter;

// Returns 1 for success and 0 for failure, as frei0r defines it. Successful calls are counted, so
// each needs its own f0r_deinit(); a failed one adds nothing to the count.
FX_FREI0R_EXPORT int f0r_init() {
    try {
        return EmbeddedEffect::instance().acquire() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

FX_FREI0R_EXPORT void f0r_deinit() {
    try {
        EmbeddedEffect::instance().release();
    } catch (...) {
    }
}

FX_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    info->name = "Quarn Corvane";
    info->author = "QuarnFX";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    // Zero until the first successful f0r_init(); the list then stays, even after f0r_deinit().
    info->num_params = static_cast<int>(EmbeddedEffect::instance().parameters().size());
    info->explanation = "A retro print: misregistered plates, paper grain, a rotated halftone "
                        "screen, two to six inks of four palettes, ink lines along edges";
}

FX_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    const auto& parameters = EmbeddedEffect::instance().parameters();
    if (info == nullptr || index < 0 || static_cast<std::size_t>(index) >= parameters.size())
        return;
    const auto& parameter = parameters[static_cast<std::size_t>(index)];
    // The host gets pointers into the shared list, not copies. They stay valid because the list is
    // filled once and not changed afterwards.
    info->name = parameter.info.name.c_str();
    // Relies on the enumerators of the parameter kind having the values of frei0r's own type
    // constants.
    info->type = static_cast<int>(parameter.kind);
    info->explanation = parameter.explanation.c_str();
}

FX_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        return new Filter(width, height);
    } catch (...) {
        // A null handle tells the host that construction failed. The calls below accept it and do
        // nothing.
        return nullptr;
    }
}

FX_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
    try {
        delete static_cast<Filter*>(instance);
    } catch (...) {
    }
}

FX_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (instance == nullptr) return;
    try {
        static_cast<Filter*>(instance)->setParameter(index, param);
    } catch (...) {
    }
}

FX_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (instance == nullptr) return;
    try {
        static_cast<Filter*>(instance)->getParameter(index, param);
    } catch (...) {
    }
}

// The time's unit is read from the code that calls: see HostTime.h.
FX_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                                 uint32_t* outframe) {
    if (instance == nullptr) return;
    try {
        // The return address has to be taken in the exported function itself, where it points into
        // the caller. In a helper it could point into this library, and the unit would be chosen
        // for the wrong code.
        const auto unit = fx::frei0r::timeUnitAt(__builtin_return_address(0));
        static_cast<Filter*>(instance)->update(fx::frei0r::toSeconds(time, unit), inframe,
                                               outframe);
    } catch (...) {
    }
}

// A filter's update2 is update with the first input.
FX_FREI0R_EXPORT void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                                  const uint32_t* /*inframe2*/, const uint32_t* /*inframe3*/,
                                  uint32_t* outframe) {
    if (instance == nullptr) return;
    try {
        // Taken here again instead of forwarding to f0r_update(), which would then see this
        // library as its caller rather than the host.
        const auto unit = fx::frei0r::timeUnitAt(__builtin_return_address(0));
        static_cast<Filter*>(instance)->update(fx::frei0r::toSeconds(time, unit), inframe1,
                                               outframe);
    } catch (...) {
    }
}

// An effect plugin: one input texture, no top-left texture orientation.
#pragma once

#include "host/Plugin.h"

namespace fx {

class Effect : public Plugin {
public:
    Effect() {
        setMinInputs(1);
        setMaxInputs(1);
        setTopLeftTextureOrientation(false);
    }
};

} // namespace fx

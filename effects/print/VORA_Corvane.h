// The print effect: eight parameters, its GLSL and the framework settings. No GL of its own.
#pragma once

#include "framework/FXBase.h"

namespace fx {

class VORA_Corvane : public FXBase {
public:
    VORA_Corvane();
    ~VORA_Corvane() override;
};

} // namespace fx

// The subject mask: a supersampled coverage pass, a two-kernel blur in two passes and a
// temporal stabilisation into the maskField pair, all at field resolution.
#pragma once

#include "framework/FieldTargets.h"
#include "framework/PassProgram.h"
#include "gl/ScreenQuad.h"

namespace fx {

struct MaskSettings {
    GLuint input;     ///< current input texture of the frame
    float maxU, maxV; ///< covered fraction of the input texture
    float maskMode;   ///< 0 alpha, 1 luma key, 2 whole frame
    float lumaKey;    ///< 0..1
    float amin;       ///< follow rate floor of the stabilisation; 1 turns smoothing off
};

class MaskField {
public:
    [[nodiscard]] bool compile();
    void release();
    /// Mask, blur, blur, stabilise; flips the maskField pair.
    void run(const ScreenQuad& quad, FieldTargets& t, const MaskSettings& s);

private:
    PassProgram mask_;
    PassProgram blur_;
    PassProgram stabilise_;
};

} // namespace fx

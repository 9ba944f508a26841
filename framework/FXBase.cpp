// Framework set-up and the frame's render hook.
#include "framework/FXBase.h"

#include "gl/ScopedState.h"

#include <algorithm>
#include <cmath>

namespace fx {

FXBase::FXBase() = default;

FXBase::~FXBase() = default;

void FXBase::setup(const std::string& glslSource, int studio3D, int autoDebrisMaterial,
                   int subjectKind) {
    autoMaterial_ = std::clamp(autoDebrisMaterial, 0, 9);
    effectSource_ = glslSource;

    switches_.frameworkMotion = findParamIndex("Motion_Sens") < 0;
    if (switches_.frameworkMotion) {
        addOptionParam("Motion_Mode", {"No Motion", "Motion"}, 0.0f);
        addRangeParam("Motion", 1.0f, 0.0f, 1.0f);
        addRangeParam("Motion_Sens", 0.6f, 0.0f, 1.0f);
        addRangeParam("Motion_Decay", 0.92f, 0.0f, 0.99f);
    }
    switches_.genericInertia = glslSource.find("bodyVel") == std::string::npos &&
                               glslSource.find("inertia") == std::string::npos;
    switches_.studio3D = studio3D != 0;
    if (switches_.studio3D) addRangeParam("Studio_3D", 0.0f, 0.0f, 1.0f);

    addRangeParam("Debris", 0.35f, 0.0f, 1.0f);
    addRangeParam("Collide", 1.0f, 0.0f, 1.0f);
    addRangeParam("Ground", 1.0f, 0.0f, 1.0f);
    addOptionParam("Material",
                   {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                    "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"},
                   0.0f);
    addRangeParam("Edge_Smooth", 0.8f, 0.0f, 1.0f);
    addRangeParam("Inertia", 1.0f, 0.0f, 2.0f);
    addOptionParam("Scope", {"Full Frame", "Person"}, subjectKind == 2 ? 0.0f : 1.0f);
    addOptionParam("Mask_Source", {"Alpha (QuarnAlpha)", "Luma Key"},
                   subjectKind == 1 ? 1.0f : 0.0f);
    addRangeParam("Luma_Key", 0.12f, 0.0f, 1.0f);
    addOptionParam("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0.0f);

    for (FFUInt32 i = 0; i < numParams(); ++i) {
        std::string display = paramInfo(i)->name;
        std::replace(display.begin(), display.end(), '_', ' ');
        setParamDisplayName(i, std::move(display));
    }

    setFragmentShader(assembleEffectSource(glslSource, switches_));
}

float FXBase::paramValue(const char* name, float fallback) const {
    const Param* p = findParam(name);
    if (p == nullptr) return fallback;
    const float v = p->value();
    return std::isfinite(v) ? v : fallback;
}

bool FXBase::initGLHook() { return true; }

void FXBase::releaseGLHook() {}

FFResult FXBase::render(const ProcessOpenGLStruct* process) {
    if (process == nullptr || process->numInputTextures < 1 || process->inputTextures == nullptr ||
        process->inputTextures[0] == nullptr)
        return ffgl::kFail;
    const FFGLTextureStruct& input = *process->inputTextures[0];
    if (input.Width == 0 || input.Height == 0 || input.HardwareWidth == 0 ||
        input.HardwareHeight == 0)
        return ffgl::kFail;

    const float maxU = static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth);
    const float maxV = static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight);

    ScopedTextureUnit unit0(0);
    glBindTexture(GL_TEXTURE_2D, input.Handle);
    glUniform1i(mainProgram_.location("inputTexture"), 0);
    glUniform2f(mainProgram_.location("maxUV"), maxU, maxV);
    onMainDrawBegin();
    quad_.draw();
    onMainDrawEnd();
    return ffgl::kSuccess;
}

} // namespace fx

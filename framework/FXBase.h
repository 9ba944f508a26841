// The framework every effect derives from: an effect hands over its parameters, its GLSL and
// three settings; the framework appends its own parameters, assembles the main program and
// runs the frame pipeline.
#pragma once

#include "framework/ShaderAssembly.h"
#include "host/Effect.h"

#include <string>

namespace fx {

class FXBase : public Effect {
public:
    FXBase();
    ~FXBase() override;

    bool initGLHook() override;
    FFResult render(const ProcessOpenGLStruct* process) override;
    void releaseGLHook() override;

    // Extension points of the frame, empty here.
    virtual void onMainDrawBegin() {}
    virtual void onMainDrawEnd() {}
    virtual void onFieldsReady() {}
    virtual void onBrandDrawBegin(GLuint /*program*/) {}
    virtual void onBrandDrawEnd() {}

    const FrameworkSwitches& switches() const { return switches_; }
    int autoMaterial() const { return autoMaterial_; }
    const std::string& effectSource() const { return effectSource_; }

protected:
    /// Called once, last in the effect's constructor, after the effect's own parameters.
    /// `studio3D` non-zero adds the studio 3D stage; `autoDebrisMaterial` is clamped to 0..9;
    /// `subjectKind` chooses the defaults of Scope (2: Full Frame) and Mask_Source (1: Luma Key).
    void setup(const std::string& glslSource, int studio3D, int autoDebrisMaterial,
               int subjectKind);

    /// Value of a framework parameter read by name; `fallback` when it is absent or not finite,
    /// so a NaN from the host cannot poison what carries over between frames.
    float paramValue(const char* name, float fallback) const;

private:
    FrameworkSwitches switches_;
    int autoMaterial_ = 0;
    std::string effectSource_;
};

} // namespace fx

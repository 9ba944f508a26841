// The framework every effect derives from: an effect hands over its parameters, its GLSL and
// three settings; the framework appends its own parameters, assembles the main program and
// runs the frame pipeline (stabilisation, analysis fields, main pass at the render scale).
#pragma once

#include "fields/EchoFrames.h"
#include "fields/InputStabilisation.h"
#include "fields/MaskField.h"
#include "fields/MotionField.h"
#include "fields/PhysicsField.h"
#include "framework/FieldTargets.h"
#include "framework/PassDraw.h"
#include "framework/PassProgram.h"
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
    const FieldTargets& targets() const { return targets_; }

protected:
    /// Called once, last in the effect's constructor, after the effect's own parameters.
    /// `studio3D` non-zero adds the studio 3D stage; `autoDebrisMaterial` is clamped to 0..9;
    /// `subjectKind` chooses the defaults of Scope (2: Full Frame) and Mask_Source (1: Luma Key).
    void setup(const std::string& glslSource, int studio3D, int autoDebrisMaterial,
               int subjectKind);

    /// Echo frames: `count` 0..4 past frames at `scale` of the output, one per `interval` s.
    void EnableHistory(int count, float scale = 0.5f, double interval = 0.1);
    /// The pre pass: the effect's fxPre(uv) drawn once per frame at a reduced size.
    void EnablePre(float scale = 0.5f, int maxPixels = 1036800, int fixedWidth = 0,
                   int fixedHeight = 0);
    /// The state pass: the effect's fxState(uv) carried from frame to frame.
    void EnableState(float scale = 1.0f, int iterations = 1);

private:
    /// A framework parameter read by name once at set-up, with its declared default.
    struct FrameworkParam {
        const Param* param = nullptr;
        float fallback = 0.0f;
        /// The stored value; the default when the value is not finite (or the parameter absent),
        /// so a NaN from the host never reaches what carries over between frames.
        float value() const;
        bool present() const { return param != nullptr; }
    };
    FrameworkParam frameworkParam(const char* name, float fallback) const;

    struct MainLocations {
        GLint inputTexture = -1, maxUV = -1, fieldTexel = -1, resolution = -1, maskField = -1,
              beatClock = -1, motionField = -1, physField = -1, inertiaField = -1,
              fxInertiaPre = -1, revealField = -1, echoTex[4] = {-1, -1, -1, -1}, echoAge = -1,
              echoCount = -1, stateTex = -1, stateTexel = -1, stateDt = -1, preTex = -1,
              preTexel = -1;
        bool resolved = false;
    };

    void resolveMainLocations();
    void runPrePass(GLuint input, float maxU, float maxV, int scaledW, int scaledH);
    void runStatePass(GLuint input, float maxU, float maxV, int viewportW, int viewportH);
    void bindSharedInputs(Program& program, ScopedTextures& tex, GLuint input, float maxU,
                          float maxV);

    FrameworkSwitches switches_;
    int autoMaterial_ = 0;
    std::string effectSource_;

    // Framework parameters, looked up once after set-up.
    FrameworkParam motionMode_, motion_, motionSens_, motionDecay_, edgeSmooth_, inertia_, scope_,
        maskSource_, lumaKey_, renderScale_, delay_;

    // Facilities an effect may switch on before GL initialisation.
    EchoSettings echo_;
    bool preEnabled_ = false;
    float preScale_ = 0.5f;
    int preMaxPixels_ = 1036800;
    TargetSize fixedPreSize_;
    bool stateEnabled_ = false;
    float stateScale_ = 1.0f;
    int stateIterations_ = 1;

    FieldTargets targets_;
    MaskField mask_;
    MotionField motionPasses_;
    InputStabilisation inputStab_;
    PhysicsField physics_;
    EchoFrames echoFrames_;
    Program preProgram_;
    Program stateProgram_;
    PassProgram blit_;
    bool blitFailed_ = false;
    MainLocations mainLoc_;

    bool stabilisationActive_ = false;
    bool historyActive_ = false;
    double lastStateStep_ = -1.0;
    float stateDt_ = 1.0f / 60.0f;
};

} // namespace fx

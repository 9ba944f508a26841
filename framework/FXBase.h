// The framework every effect derives from: an effect hands over its parameters, its GLSL and
// three settings; the framework appends its own parameters, assembles the main program and
// runs the frame pipeline (stabilisation, analysis fields, main pass at the render scale).
#pragma once

#include "debris/DebrisLayer.h"
#include "fields/EchoFrames.h"
#include "fields/InputStabilisation.h"
#include "fields/MaskField.h"
#include "fields/MotionField.h"
#include "fields/PhysicsField.h"
#include "framework/EffectPasses.h"
#include "framework/FrameContext.h"
#include "framework/MainInputs.h"
#include "framework/MainVariants.h"
#include "framework/PerfLog.h"
#include "framework/ShaderAssembly.h"
#include "gl/CompileOnce.h"
#include "gl/PassProgram.h"
#include "gl/SharedTargets.h"
#include "host/Effect.h"

#include <array>
#include <string>

namespace fx {

// Named values of the integer settings an effect hands to FXBase::setup. They stay plain
// integers: the set-up routine takes any value (a studio 3D setting is on when non-zero, the
// auto material is clamped to 0..9, see DebrisMaterialRow).

/// The studio 3D setting.
inline constexpr int kStudio3DOff = 0;
inline constexpr int kStudio3DOn = 1;

/// The subject kind: it chooses the defaults of Scope and Mask_Source.
enum SubjectKind : int {
    kSubjectByAlpha = 0,   ///< Scope "Person", Mask_Source "Alpha (QuarnAlpha)"
    kSubjectByLumaKey = 1, ///< Scope "Person", Mask_Source "Luma Key"
    kSubjectFullFrame = 2, ///< Scope "Full Frame", Mask_Source "Alpha (QuarnAlpha)"
};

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
    /// Sizes of the echo frames and the state pair, 0 × 0 while absent.
    TargetSize echoTargetSize() const { return echoFrames_.size(); }
    TargetSize stateTargetSize() const { return state_.size(); }
    /// The shared scaled target the main pass draws into below full scale; null at full scale.
    const SharedTarget* scaledTarget() const { return scaledSlot_; }
    /// For tests: the newest mask field (GL_RGBA16F), stabilised input and reveal field (both
    /// GL_RGBA8); 0 while absent.
    GLuint maskFieldTexture() const { return mask_.field(); }
    GLuint stabilisedInputTexture() const { return inputStab_.newest(); }
    GLuint revealFieldTexture() const { return motionPasses_.reveal(); }

protected:
    /// Called once, last in the effect's constructor, after the effect's own parameters.
    /// `studio3D` non-zero adds the studio 3D stage; `autoDebrisMaterial` (a DebrisMaterialRow) is
    /// clamped to 0..9; `subjectKind` (a SubjectKind) chooses the defaults of Scope and
    /// Mask_Source.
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
        /// The value the main program's uniform receives: the stored one, NaN included, unless
        /// the parameter is one whose non-finite values reach the shaders as the default.
        float uniformValue() const;
        bool substituted = false;
        bool present() const { return param != nullptr; }
    };
    FrameworkParam frameworkParam(const char* name, float fallback) const;

    /// Makes the analysis fields at `size` when it changed or a pass lacks its targets; false
    /// when a creation failed (the set is then made again at the next frame).
    bool ensureFieldTargets(TargetSize size);

    /// The frame's set-up: checks the input, makes sure of the analysis fields, reads the host
    /// viewport and computes the values the stages share. False fails the frame.
    bool beginFrame(const ProcessOpenGLStruct* process, FrameContext& frame);

    // The stages of a frame, in order.
    void stageStab(FrameContext& frame);
    void stageFields(FrameContext& frame);
    void stageHist(FrameContext& frame);
    void stagePre(FrameContext& frame);
    void stageState(FrameContext& frame);
    void stageMain(FrameContext& frame);
    void stageBlit(FrameContext& frame);
    void stageDebris(FrameContext& frame);

    /// Where the main pass draws this frame: the debris canvas when the debris layer runs, the
    /// shared scaled target below full scale, else the host's framebuffer.
    MainTarget chooseMainTarget(const FrameContext& frame);

    SharedInputs sharedInputs(const FrameContext& frame) const;
    /// The finishing stages the main program runs this frame, judged on the values its uniforms
    /// get, so a program specialised for them draws what the general one draws.
    MainFeatures mainFeatures(bool inertiaPreFiltered) const;

    FrameworkSwitches switches_;
    int autoMaterial_ = 0;
    std::string effectSource_;

    // Framework parameters, looked up once after set-up.
    FrameworkParam motionMode_, motion_, motionSens_, motionDecay_, edgeSmooth_, inertia_, scope_,
        maskSource_, lumaKey_, renderScale_, delay_, studio3D_, volume3D_;
    FrameworkParam debrisAmount_, material_, collide_, ground_;

    // Facilities an effect may switch on before GL initialisation.
    EchoSettings echo_;
    bool preEnabled_ = false;
    bool stateEnabled_ = false;

    TargetSize fieldSize_; ///< 0 × 0 until the whole analysis-field set exists
    MaskField mask_;
    MotionField motionPasses_;
    InputStabilisation inputStab_;
    PhysicsField physics_;
    EchoFrames echoFrames_;
    DebrisLayer debris_;
    PrePass pre_;
    StatePass state_;
    PassProgram<BlitUniform> blit_;
    SharedTarget* scaledSlot_ = nullptr;
    CompileOnce blitCompile_;
    MainUniformLocations mainLoc_;
    MainVariants specialised_;
    std::array<MainUniformLocations, MainFeatures::kCount> specialisedLoc_;
    std::array<FrameUniformLocations, MainFeatures::kCount> specialisedFrameLoc_;
    PerfLog perf_;

    bool stabilisationActive_ = false;
    bool historyActive_ = false;
};

} // namespace fx

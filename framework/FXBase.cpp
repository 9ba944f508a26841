// Framework set-up, the facilities' switches and the GL initialisation and release hooks.
#include "framework/FXBase.h"

#include "framework/FrameworkOptions.h"
#include "gl/EmbeddedShaders.h"

#include <algorithm>
#include <cmath>

namespace fx {

// Builds an effect's parameter list and main shader, then compiles and releases the passes around
// it. setup() appends the framework's parameters to the effect's own, assembles the source from
// the resulting switches and looks up each parameter once for later frames. The Enable calls only
// record settings, so they have to come before initGLHook(), which compiles the optional passes
// they ask for. releaseGLHook() drops the GL objects and cached locations but keeps parameters,
// switches and source, from which initGLHook() can build again.
FXBase::FXBase() = default;

// GL de-initialisation normally released everything; a slot still held is given back so the
// shared entry's use count stays right.
FXBase::~FXBase() { releaseShared(scaledSlot_); }

void FXBase::setup(const std::string& glslSource, int studio3D, int autoDebrisMaterial,
                   int subjectKind) {
    autoMaterial_ = std::clamp(autoDebrisMaterial, 0, 9);
    // Kept beyond this call because initGLHook() assembles the state and pre variants from it.
    effectSource_ = glslSource;
    // The shaders get the framework's parameters as the framework reads them: a non-finite value
    // is replaced by the default (0 times infinity would turn whole frames NaN).
    substituteNonFiniteFromHere();

    // An effect that declares its own Motion_Sens gets none of the four motion parameters. The
    // test has to precede the additions, or it would find the framework's own entry.
    switches_.frameworkMotion = findParamIndex("Motion_Sens") < 0;
    if (switches_.frameworkMotion) {
        addOptionParam("Motion_Mode", {"No Motion", "Motion"}, 0.0f);
        addRangeParam("Motion", 1.0f, 0.0f, 1.0f);
        addRangeParam("Motion_Sens", 0.6f, 0.0f, 1.0f);
        addRangeParam("Motion_Decay", 0.92f, 0.0f, 0.99f);
    }
    // A plain, case-sensitive text search: either word switches the generic inertia off, even
    // inside a comment or a longer identifier. The inertia pre-filter program is then not compiled
    // either.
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
    // Any kind other than the named ones, 7 for instance, gives Person here and Alpha for the mask
    // source.
    addOptionParam("Scope", {"Full Frame", "Person"},
                   optionIndex(subjectKind == kSubjectFullFrame ? ScopeOption::FullFrame
                                                                : ScopeOption::Person));
    addOptionParam("Mask_Source", {"Alpha (QuarnAlpha)", "Luma Key"},
                   optionIndex(subjectKind == kSubjectByLumaKey ? MaskSourceOption::LumaKey
                                                                : MaskSourceOption::Alpha));
    addRangeParam("Luma_Key", 0.12f, 0.0f, 1.0f);
    addOptionParam("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0.0f);

    // Runs after the last addition, so the effect's own parameters are covered too. Only the
    // display name changes: Edge_Smooth is shown as "Edge Smooth", while lookups keep the
    // underscore.
    for (FFUInt32 i = 0; i < numParams(); ++i) {
        std::string display = paramInfo(i)->name;
        std::replace(display.begin(), display.end(), '_', ' ');
        setParamDisplayName(i, std::move(display));
    }

    // Has to follow the switches above, since they decide what the assembled source contains.
    setFragmentShader(assembleEffectSource(glslSource, switches_));

    // Looked up once all parameters exist, because each result holds a pointer to its parameter.
    // The number given here counts only when the name is absent.
    motionMode_ = frameworkParam("Motion_Mode", 0.0f);
    motion_ = frameworkParam("Motion", 1.0f);
    motionSens_ = frameworkParam("Motion_Sens", 0.6f);
    motionDecay_ = frameworkParam("Motion_Decay", 0.92f);
    edgeSmooth_ = frameworkParam("Edge_Smooth", 0.8f);
    inertia_ = frameworkParam("Inertia", 1.0f);
    scope_ = frameworkParam("Scope", 0.0f);
    maskSource_ = frameworkParam("Mask_Source", 0.0f);
    lumaKey_ = frameworkParam("Luma_Key", 0.12f);
    renderScale_ = frameworkParam("Render_Scale", 0.0f);
    // Delay and Volume_3D are not added above, so they exist only if the effect declares them;
    // otherwise they read as -1 and 0.
    delay_ = frameworkParam("Delay", -1.0f);
    studio3D_ = frameworkParam("Studio_3D", 0.0f);
    volume3D_ = frameworkParam("Volume_3D", 0.0f);
    // Debris was added above with a default of 0.35, so that is its fallback, not the 0 given
    // here.
    debrisAmount_ = frameworkParam("Debris", 0.0f);
    material_ = frameworkParam("Material", 0.0f);
    collide_ = frameworkParam("Collide", 1.0f);
    ground_ = frameworkParam("Ground", 1.0f);
}

FXBase::FrameworkParam FXBase::frameworkParam(const char* name, float fallback) const {
    FrameworkParam p;
    const int index = findParamIndex(name);
    if (index >= 0) {
        p.param = params()[static_cast<std::size_t>(index)].get();
        // The declared default wins over the caller's fallback, so a non-finite host value falls
        // back to what the parameter starts with.
        p.fallback = paramInfo(static_cast<FFUInt32>(index))->defaultValue;
        p.substituted = substitutesNonFinite(static_cast<std::size_t>(index));
    } else {
        p.fallback = fallback;
    }
    return p;
}

float FXBase::FrameworkParam::uniformValue() const {
    // Without substitution the raw value goes through, so mainFeatures() can judge by the same
    // number the shader gets.
    if (param == nullptr || substituted) return value();
    return param->value();
}

float FXBase::FrameworkParam::value() const {
    if (param == nullptr) return fallback;
    const float v = param->value();
    return std::isfinite(v) ? v : fallback;
}

void FXBase::EnableHistory(int count, float scale, double interval) {
    // A count of 6 becomes 4; 0 or less leaves the echo program uncompiled in initGLHook().
    echo_.count = std::clamp(count, 0, 4);
    echo_.scale = scale;
    echo_.interval = interval;
}

void FXBase::EnablePre(float scale, int maxPixels, int fixedWidth, int fixedHeight) {
    preEnabled_ = true;
    pre_.configure(scale, maxPixels, TargetSize{fixedWidth, fixedHeight});
}

void FXBase::EnableState(float scale, int iterations) {
    stateEnabled_ = true;
    state_.configure(scale, iterations);
}

bool FXBase::initGLHook() {
    // Order matters only for which failure ends the hook first; each failure fails GL init.
    if (!mask_.compile(switches_.frameworkMotion)) return false;
    const std::string vertex = shaderText("library/effect.vert");
    // A pass that was not enabled is skipped and cannot fail the hook.
    if (stateEnabled_ &&
        !state_.compile(vertex, fragmentPrelude() +
                                    assembleVariantSource(effectSource_, VariantKind::State)))
        return false;
    if (preEnabled_ &&
        !pre_.compile(vertex,
                      fragmentPrelude() + assembleVariantSource(effectSource_, VariantKind::Pre)))
        return false;
    if (echo_.count > 0 && !echoFrames_.compile()) return false;
    if (!physics_.compile(switches_.genericInertia)) return false;
    if (!inputStab_.compile()) return false;
    // Only hands over the sources and switches; there is no result to check, so this step cannot
    // fail GL initialisation.
    specialised_.configure(specialisationModeFromEnvironment(), vertex, fragmentPrelude(),
                           effectSource_, switches_);
    mainLoc_.reset();
    return true;
}

void FXBase::releaseGLHook() {
    mask_.release();
    motionPasses_.release();
    inputStab_.release();
    physics_.release();
    echoFrames_.release();
    debris_.release();
    pre_.release();
    state_.release();
    blit_.release();
    // Reset along with the program, so that the blit can be compiled again after a new
    // initialisation.
    blitCompile_.reset();
    specialised_.release();
    // Uniform locations belong to one linked program and mean nothing for the next one, so they go
    // with the programs.
    for (MainUniformLocations& loc : specialisedLoc_)
        loc.reset();
    for (FrameUniformLocations& loc : specialisedFrameLoc_)
        loc.reset();
    releaseShared(scaledSlot_);
    // 0 × 0 says that the set of analysis fields is gone, so the next frame has to make it again.
    fieldSize_ = TargetSize{};
    perf_.releaseQueries();
    mainLoc_.reset();
    stabilisationActive_ = false;
    historyActive_ = false;
}

} // namespace fx

// One host frame as eight stages over a per-frame context: stabilise the input, compute the
// analysis fields, run the optional echo, pre and state passes, draw the effect's main program
// at the render scale, bring the result into the host's framebuffer or let the debris layer draw
// its pieces over it. Every binding the frame changes is put back as the host had it.
#include "fields/MaskMode.h"
#include "framework/FXBase.h"
#include "framework/FrameworkOptions.h"
#include "framework/PassTimes.h"
#include "gl/PassDraw.h"
#include "gl/ScopedState.h"
#include "host/FrameClock.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace fx {
namespace {

float smoothingFloor(float edgeSmooth, float simulationStep) {
    // A negative Edge_Smooth would raise a negative base to a fractional power: NaN.
    const double base = std::max(0.0, 0.9 * static_cast<double>(edgeSmooth));
    return static_cast<float>(1.0 - std::pow(base, 60.0 * static_cast<double>(simulationStep)));
}

} // namespace

SharedInputs FXBase::sharedInputs(const FrameContext& frame) const {
    SharedInputs in;
    in.input = frame.currentInput;
    in.maxU = frame.maxU;
    in.maxV = frame.maxV;
    in.maskField = mask_.field();
    in.fieldTexelX = 1.0f / static_cast<float>(fieldSize_.width);
    in.fieldTexelY = 1.0f / static_cast<float>(fieldSize_.height);
    in.beatClock = clock_.beatClock;
    in.motion = switches_.frameworkMotion;
    in.motionField = motionPasses_.field();
    in.physField = physics_.field();
    return in;
}

bool FXBase::ensureFieldTargets(TargetSize size) {
    if (size == fieldSize_ && mask_.hasTargets()) return true;
    fieldSize_ = TargetSize{};
    if (!mask_.createTargets(size)) return false;
    if (switches_.frameworkMotion && !motionPasses_.createTargets(size)) return false;
    if (!physics_.createTargets(size, switches_.genericInertia)) return false;
    fieldSize_ = size;
    // A new set starts the simulation step's clock again.
    clock_.previousHostTime = -1.0;
    return true;
}

bool FXBase::beginFrame(const ProcessOpenGLStruct* process, FrameContext& frame) {
    if (process == nullptr || process->numInputTextures < 1 || process->inputTextures == nullptr ||
        process->inputTextures[0] == nullptr)
        return false;
    frame.input = *process->inputTextures[0];
    const FFGLTextureStruct& input = frame.input;
    if (input.Width == 0 || input.Height == 0 || input.HardwareWidth == 0 ||
        input.HardwareHeight == 0 || input.Handle == 0)
        return false;
    frame.maxU = static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth);
    frame.maxV = static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight);
    frame.currentInput = input.Handle;

    // Analysis fields at the size the host's viewport asks for.
    const int fieldH =
        fieldHeight(static_cast<int>(std::min<FFUInt32>(viewport_.width, 1u << 30)),
                    static_cast<int>(std::min<FFUInt32>(viewport_.height, 1u << 30)));
    if (!ensureFieldTargets(TargetSize{fieldWidth, fieldH})) return false;

    // "Full Frame" covers everything; "Person" keys by the Mask_Source option, whose index is the
    // mask mode.
    static_assert(static_cast<int>(MaskSourceOption::Alpha) == static_cast<int>(MaskMode::Alpha) &&
                      static_cast<int>(MaskSourceOption::LumaKey) ==
                          static_cast<int>(MaskMode::LumaKey),
                  "a Mask_Source option index is its mask mode");
    frame.maskMode =
        scope_.value() < 0.5f ? maskModeValue(MaskMode::WholeFrame) : maskSource_.value();
    frame.lumaKey = lumaKey_.value();

    // The host viewport, read once for the whole frame.
    glGetIntegerv(GL_VIEWPORT, frame.hostViewport);
    perf_.frameStart();
    const int W = frame.width();
    const int H = frame.height();
    if (W <= 0 || H <= 0) return false;
    frame.scale = renderScale(
        W, H, renderScale_.present() ? std::optional<float>(renderScale_.value()) : std::nullopt);
    frame.scaled = scaledSize(W, H, frame.scale);
    frame.inertiaPreFilter =
        switches_.genericInertia &&
        static_cast<double>(frame.scaled.width) * static_cast<double>(frame.scaled.height) >
            4000000.0;

    // Rates from the previous frame's simulation step.
    frame.edgeSmooth = edgeSmooth_.value();
    frame.floorRate = smoothingFloor(frame.edgeSmooth, clock_.simulationStep);
    frame.motionDecay = MotionField::decayFor(motionDecay_.value(), clock_.simulationStep);

    // The bar clock advances before the first pass that reads beatClock.
    clock_.advanceBarClock();

    frame.revealRequested =
        switches_.frameworkMotion && motionMode_.value() > 0.5f && motion_.value() > 0.001f;
    frame.scopeOn = scope_.value() >= 0.5f;
    return true;
}

void FXBase::stageStab(FrameContext& frame) {
    // The input stabilisation, and the history pass behind it.
    if (!((frame.scopeOn && frame.edgeSmooth > 0.001f) || frame.revealRequested)) {
        stabilisationActive_ = false;
        historyActive_ = false;
        return;
    }
    if (!stabilisationActive_) {
        inputStab_.restart();
        motionPasses_.restartHistory();
    }
    if (frame.revealRequested && !historyActive_) motionPasses_.restartHistory();
    stabilisationActive_ = true;
    historyActive_ = frame.revealRequested;

    const TargetSize stabSize =
        stabilisationSize(static_cast<int>(frame.input.HardwareWidth),
                          static_cast<int>(frame.input.HardwareHeight), frame.scale, frame.scaled);
    bool remade = false;
    const bool present = inputStab_.ensureTargets(stabSize, &remade);
    // A reveal field made from other stabilised frames no longer lines up.
    if (remade) motionPasses_.dropReveal();
    if (!present) return;
    const bool runHistory = frame.revealRequested && motionPasses_.historyAvailable() &&
                            motionPasses_.ensureReveal(stabSize);
    inputStab_.run(quad_, frame.input.Handle, frame.floorRate);
    frame.currentInput = inputStab_.newest();
    if (runHistory)
        motionPasses_.runHistory(quad_, inputStab_, motionSens_.value(), frame.motionDecay);
}

void FXBase::stageFields(FrameContext& frame) {
    const float amin = frame.edgeSmooth > 0.001f ? frame.floorRate : 1.0f;
    const MaskSettings mask{frame.currentInput, frame.maxU,    frame.maxV,
                            frame.maskMode,     frame.lumaKey, amin};
    if (switches_.frameworkMotion) {
        // The mask pass draws the motion field too, from the same input taps.
        const MotionTargets motion = motionPasses_.nextDraw(motionSens_.value(), frame.motionDecay);
        mask_.run(quad_, mask, &motion);
        motionPasses_.drawn();
    } else {
        mask_.run(quad_, mask, nullptr);
    }

    // The physics runs with this frame's simulation step.
    clock_.advanceSimulationStep();
    frame.inertia = inertia_.value();
    physics_.run(quad_, mask_.field(), clock_.simulationStep, frame.inertia);
    if (frame.inertiaPreFilter && frame.inertia > 0.0f && physics_.hasInertiaField())
        physics_.runPreFilter(quad_, static_cast<float>(frame.height()) /
                                         static_cast<float>(frame.width()));

    // Every field pass put the host viewport back on its way out.
    onFieldsReady();
}

void FXBase::stageHist(FrameContext& frame) {
    if (echo_.count <= 0) return;
    echoFrames_.capture(quad_, echo_, frame.width(), frame.height(), frame.currentInput, frame.maxU,
                        frame.maxV, clock_.hostTime,
                        delay_.present() ? std::optional<float>(delay_.value()) : std::nullopt);
}

void FXBase::stagePre(FrameContext& frame) {
    if (!preEnabled_ || !pre_.prepare(frame.scaled)) return;
    ScopedProgram keep;
    pre_.program().use();
    uploadFrameUniformsTo(pre_.program());
    pre_.draw(quad_, sharedInputs(frame), frame.scaled);
}

void FXBase::stageState(FrameContext& frame) {
    if (!stateEnabled_ || !state_.prepare(frame.width(), frame.height(), clock_.hostTime)) return;
    ScopedProgram keep;
    state_.program().use();
    uploadFrameUniformsTo(state_.program());
    state_.draw(quad_, sharedInputs(frame), preEnabled_ ? &pre_ : nullptr, frame.width(),
                frame.height());
}

MainTarget FXBase::chooseMainTarget(const FrameContext& frame) {
    // The debris layer takes the main pass at the scaled size, and no blit follows.
    if (debrisWanted(debrisMaterialEntry(material_.value()), debrisAmount_.value()) &&
        debris_.prepare(frame.scaled.width, frame.scaled.height))
        return {MainTargetKind::DebrisCanvas, debris_.canvas()};
    if (frame.scale < 0.999f) {
        const bool blit = blitCompile_.ensure(
            blit_.isValid(), [this] { return blit_.compile("fields/blit.frag", kBlitUniforms); });
        if (blit && acquireShared(scaledSlot_, frame.scaled.width, frame.scaled.height))
            return {MainTargetKind::Scaled, &scaledSlot_->target};
    }
    return {MainTargetKind::Direct, nullptr};
}

void FXBase::stageMain(FrameContext& frame) {
    frame.main = chooseMainTarget(frame);
    RenderTarget* target = frame.main.target;

    std::optional<ScopedFramebuffer> boundTarget;
    std::optional<ScopedViewport> targetViewport;
    if (target != nullptr) {
        target->clear(0, 0, 0, 0);
        boundTarget.emplace(target->framebufferName());
        targetViewport.emplace();
        glViewport(0, 0, target->width(), target->height());
    }
    ScopedProgram keep;
    // A program specialised for this frame's finishing stages once it is ready; until then, and
    // for good if it fails, the general program the FFGL layer has set up.
    const bool pre = switches_.genericInertia && frame.inertiaPreFilter && frame.inertia > 0.0f &&
                     physics_.hasInertiaField();
    const MainFeatures features = mainFeatures(pre);
    Program* specialised = specialised_.programFor(features);
    Program& program = specialised != nullptr ? *specialised : mainProgram_;
    const auto variant = static_cast<std::size_t>(features.index());
    MainUniformLocations& loc = specialised != nullptr ? specialisedLoc_[variant] : mainLoc_;
    program.use();
    // The frame's standard and parameter uniforms go to the drawing program only.
    uploadFrameUniformsTo(program,
                          specialised != nullptr ? specialisedFrameLoc_[variant] : mainFrameLoc_);
    loc.resolve(program, kMainUniforms);
    ScopedTextures tex;
    bindSharedInputs(loc, tex, sharedInputs(frame));
    if (target != nullptr)
        glUniform2f(loc[MainUniform::Resolution], static_cast<float>(target->width()),
                    static_cast<float>(target->height()));
    if (switches_.genericInertia) {
        loc.set(MainUniform::FxInertiaPre, pre ? 1.0f : 0.0f);
        if (pre) loc.bind(tex, MainUniform::InertiaField, physics_.inertiaField());
    }
    // Without a reveal field texture 0 reads as no motion anywhere.
    if (switches_.frameworkMotion) loc.bind(tex, MainUniform::RevealField, motionPasses_.reveal());
    if (echo_.count > 0 && echoFrames_.size().width > 0) {
        float ages[4];
        for (int i = 0; i < 4; ++i) {
            const auto sampler =
                static_cast<MainUniform>(static_cast<int>(MainUniform::EchoTex0) + i);
            loc.bind(tex, sampler, echoFrames_.frameFor(echo_, i).textureName());
            ages[i] = echoFrames_.ageFor(echo_, i, clock_.hostTime);
        }
        glUniform4f(loc[MainUniform::EchoAge], ages[0], ages[1], ages[2], ages[3]);
        glUniform1i(loc[MainUniform::EchoCount], echo_.count);
    }
    if (stateEnabled_) state_.bindFor(loc, tex);
    if (preEnabled_) pre_.bindFor(loc, tex);
    if (switches_.brandOverlay) onBrandDrawBegin(program.name());
    onMainDrawBegin();
    quad_.draw();
    onMainDrawEnd();
    if (switches_.brandOverlay) onBrandDrawEnd();
}

MainFeatures FXBase::mainFeatures(bool inertiaPreFiltered) const {
    // The same comparisons as the wrapper and the library make on the same float values.
    MainFeatures f;
    f.studio3D = switches_.studio3D && studio3D_.uniformValue() > 0.001f;
    f.motionReveal = switches_.frameworkMotion && motionMode_.uniformValue() > 0.5f &&
                     motion_.uniformValue() > 0.001f;
    const float volume = volume3D_.uniformValue();
    // Only a positive zero is compiled in as 0.0: it is the value the uniform would hold.
    f.volumeLook = volume3D_.present() && !(volume == 0.0f && !std::signbit(volume));
    if (switches_.genericInertia && inertia_.uniformValue() > 0.0f)
        f.ride = inertiaPreFiltered ? InertiaRide::Prefiltered : InertiaRide::Tapped;
    return f;
}

void FXBase::stageBlit(FrameContext& frame) {
    // The scaled image stretched over the host's viewport, unblended.
    if (frame.main.kind != MainTargetKind::Scaled) return;
    ScopedProgram keep;
    blit_.use();
    ScopedTextures tex;
    blit_.bind(tex, BlitUniform::Src, frame.main.target->textureName());
    quad_.draw();
}

void FXBase::stageDebris(FrameContext& frame) {
    // Only when the main pass drew into the canvas: otherwise the pieces stay frozen.
    if (frame.main.kind != MainTargetKind::DebrisCanvas) return;
    DebrisInputs in;
    in.physField = physics_.field();
    in.maskField = mask_.field();
    in.useMotion = switches_.frameworkMotion;
    if (in.useMotion) in.motionField = motionPasses_.field();
    in.dt = clock_.simulationStep;
    in.hostClocked = debrisHostClockSwitch();
    in.hostTime = clock_.hostTime;
    if (in.hostClocked) in.loopSeconds = debrisLoopSeconds();
    in.amount = debrisAmount_.value();
    in.inertia = frame.inertia;
    in.collide = collide_.value();
    in.ground = ground_.value();
    std::copy(std::begin(frame.hostViewport), std::end(frame.hostViewport), in.hostViewport);
    const int row = debrisMaterialRow(debrisMaterialEntry(material_.value()), autoMaterial_);
    debris_.run(quad_, debrisMaterials()[static_cast<std::size_t>(row)], in);
}

FFResult FXBase::render(const ProcessOpenGLStruct* process) {
    FrameContext frame;
    if (!beginFrame(process, frame)) return ffgl::kFail;
    // Each stage opens its pass-time slot first. Plain calls rather than a table of member
    // pointers: GCC's bounds sanitizer misreads an index into such a table.
    const auto open = [](Stage stage) { passTimes::open(static_cast<int>(stage)); };
    open(Stage::Stab);
    stageStab(frame);
    open(Stage::Fields);
    stageFields(frame);
    open(Stage::Hist);
    stageHist(frame);
    open(Stage::Pre);
    stagePre(frame);
    open(Stage::State);
    stageState(frame);
    open(Stage::Main);
    stageMain(frame);
    open(Stage::Blit);
    stageBlit(frame);
    open(Stage::Debris);
    stageDebris(frame);
    passTimes::endFrame();
    perf_.frameEnd(frame.width(), frame.height(), frame.scale);
    // Every guard put the active texture unit back: unit 0 is active again.
    return ffgl::kSuccess;
}

} // namespace fx

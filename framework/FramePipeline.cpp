// One host frame: stabilise the input, compute the analysis fields, run the optional echo, pre
// and state passes, draw the effect's main program at the render scale and bring the result
// into the host's framebuffer. Every binding the frame changes is put back as the host had it.
#include "framework/FXBase.h"
#include "framework/PassDraw.h"
#include "gl/ScopedState.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace fx {
namespace {

constexpr int kUnitInput = 0, kUnitMask = 1, kUnitMotion = 3, kUnitPre = 4, kUnitPhys = 5,
              kUnitReveal = 6, kUnitState = 8, kUnitEcho0 = 9, kUnitInertia = 15;

float smoothingFloor(float edgeSmooth, float simulationStep) {
    // A negative Edge_Smooth would raise a negative base to a fractional power: NaN.
    const double base = std::max(0.0, 0.9 * static_cast<double>(edgeSmooth));
    return static_cast<float>(1.0 - std::pow(base, 60.0 * static_cast<double>(simulationStep)));
}

} // namespace

void FXBase::resolveMainLocations() {
    Program& p = mainProgram_;
    mainLoc_.inputTexture = p.location("inputTexture");
    mainLoc_.maxUV = p.location("maxUV");
    mainLoc_.fieldTexel = p.location("fieldTexel");
    mainLoc_.resolution = p.location("resolution");
    mainLoc_.maskField = p.location("maskField");
    mainLoc_.beatClock = p.location("beatClock");
    mainLoc_.motionField = p.location("motionField");
    mainLoc_.physField = p.location("physField");
    mainLoc_.inertiaField = p.location("inertiaField");
    mainLoc_.fxInertiaPre = p.location("fxInertiaPre");
    mainLoc_.revealField = p.location("revealField");
    const char* echoNames[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
    for (int i = 0; i < 4; ++i)
        mainLoc_.echoTex[i] = p.location(echoNames[i]);
    mainLoc_.echoAge = p.location("echoAge");
    mainLoc_.echoCount = p.location("echoCount");
    mainLoc_.stateTex = p.location("stateTex");
    mainLoc_.stateTexel = p.location("stateTexel");
    mainLoc_.stateDt = p.location("stateDt");
    mainLoc_.preTex = p.location("preTex");
    mainLoc_.preTexel = p.location("preTexel");
    mainLoc_.resolved = true;
}

void FXBase::bindSharedInputs(Program& program, ScopedTextures& tex, GLuint input, float maxU,
                              float maxV) {
    // The inputs the pre and state programs share with the main program, on the same units.
    glUniform1i(program.location("inputTexture"), kUnitInput);
    tex.bind(kUnitInput, input);
    glUniform2f(program.location("maxUV"), maxU, maxV);
    glUniform1i(program.location("maskField"), kUnitMask);
    tex.bind(kUnitMask, targets_.maskField.read().textureName());
    glUniform2f(program.location("fieldTexel"), 1.0f / static_cast<float>(targets_.fieldSize.width),
                1.0f / static_cast<float>(targets_.fieldSize.height));
    glUniform1f(program.location("beatClock"), clock_.beatClock);
    if (switches_.frameworkMotion) {
        glUniform1i(program.location("motionField"), kUnitMotion);
        tex.bind(kUnitMotion, targets_.motionField.read().textureName());
    }
    glUniform1i(program.location("physField"), kUnitPhys);
    tex.bind(kUnitPhys, targets_.physField.read().textureName());
}

void FXBase::runPrePass(GLuint input, float maxU, float maxV, int scaledW, int scaledH) {
    // Sizes follow the scaled output; the pre image carries nothing between frames.
    ScaledSize scaled{scaledW, scaledH, scaledH};
    const TargetSize size = preSize(scaled, preScale_, preMaxPixels_, fixedPreSize_);
    if (size != targets_.preSize || !targets_.preTarget.isPresent()) {
        targets_.preTarget.release();
        const GLenum format = fixedPreSize_.width > 0 ? GL_RGBA32F : GL_RGBA16F;
        targets_.preSize =
            targets_.preTarget.create(size.width, size.height, format) ? size : TargetSize{};
    }
    if (targets_.preSize.width == 0 || !preProgram_.isValid()) return;
    ScopedProgram keep;
    preProgram_.use();
    uploadFrameUniformsTo(preProgram_);
    glUniform2f(preProgram_.location("resolution"), static_cast<float>(scaledW),
                static_cast<float>(scaledH));
    ScopedTextures tex;
    bindSharedInputs(preProgram_, tex, input, maxU, maxV);
    glUniform2f(preProgram_.location("preTexel"), 1.0f / static_cast<float>(targets_.preSize.width),
                1.0f / static_cast<float>(targets_.preSize.height));
    drawIntoTarget(quad_, targets_.preTarget);
}

void FXBase::runStatePass(GLuint input, float maxU, float maxV, int viewportW, int viewportH) {
    const TargetSize size = stateSize(viewportW, viewportH, stateScale_);
    bool made = false;
    if (size != targets_.stateSize || !targets_.stateTex.targets[0].isPresent()) {
        targets_.stateSize =
            targets_.stateTex.recreate(size.width, size.height, GL_RGBA16F) ? size : TargetSize{};
        made = true;
    }
    const double now = clock_.hostTime;
    const double gap = now - lastStateStep_;
    if (made || lastStateStep_ < 0.0 || !(gap >= 0.0) || gap > 1.0) {
        stateDt_ = 1.0f / 60.0f;
        targets_.stateTex.targets[0].clear(0, 0, 0, 0);
        targets_.stateTex.targets[1].clear(0, 0, 0, 0);
    } else {
        stateDt_ = static_cast<float>(std::clamp(gap, 1.0 / 240.0, 1.0 / 15.0));
    }
    lastStateStep_ = now;
    if (targets_.stateSize.width == 0 || !stateProgram_.isValid()) return;

    ScopedProgram keep;
    stateProgram_.use();
    uploadFrameUniformsTo(stateProgram_);
    glUniform2f(stateProgram_.location("resolution"), static_cast<float>(viewportW),
                static_cast<float>(viewportH));
    for (int it = 0; it < stateIterations_; ++it) {
        ScopedTextures tex;
        bindSharedInputs(stateProgram_, tex, input, maxU, maxV);
        glUniform1i(stateProgram_.location("stateIter"), it);
        glUniform1i(stateProgram_.location("stateTex"), kUnitState);
        tex.bind(kUnitState, targets_.stateTex.read().textureName());
        glUniform2f(stateProgram_.location("stateTexel"),
                    1.0f / static_cast<float>(targets_.stateSize.width),
                    1.0f / static_cast<float>(targets_.stateSize.height));
        glUniform1f(stateProgram_.location("stateDt"), stateDt_);
        if (preEnabled_ && targets_.preSize.width > 0) {
            glUniform1i(stateProgram_.location("preTex"), kUnitPre);
            tex.bind(kUnitPre, targets_.preTarget.textureName());
            glUniform2f(stateProgram_.location("preTexel"),
                        1.0f / static_cast<float>(targets_.preSize.width),
                        1.0f / static_cast<float>(targets_.preSize.height));
        }
        drawIntoTarget(quad_, targets_.stateTex.write());
        targets_.stateTex.flip();
    }
}

FFResult FXBase::render(const ProcessOpenGLStruct* process) {
    // 1. The input.
    if (process == nullptr || process->numInputTextures < 1 || process->inputTextures == nullptr ||
        process->inputTextures[0] == nullptr)
        return ffgl::kFail;
    const FFGLTextureStruct input = *process->inputTextures[0];
    if (input.Width == 0 || input.Height == 0 || input.HardwareWidth == 0 ||
        input.HardwareHeight == 0 || input.Handle == 0)
        return ffgl::kFail;
    const float maxU = static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth);
    const float maxV = static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight);

    // 2. Analysis fields at the size the host's viewport asks for.
    const int fieldH =
        fieldHeight(static_cast<int>(std::min<FFUInt32>(viewport_.width, 1u << 30)),
                    static_cast<int>(std::min<FFUInt32>(viewport_.height, 1u << 30)));
    bool recreated = false;
    if (!targets_.ensureAnalysisFields(fieldWidth, fieldH, switches_.frameworkMotion,
                                       switches_.genericInertia, &recreated))
        return ffgl::kFail;
    if (recreated) clock_.previousHostTime = -1.0;

    // 3. Mask settings.
    float maskMode = maskSource_.value();
    if (scope_.value() < 0.5f) maskMode = 2.0f;
    const float lumaKey = lumaKey_.value();

    // 4. Host viewport, read once; scale.
    GLint hostViewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, hostViewport);
    const int W = hostViewport[2];
    const int H = hostViewport[3];
    if (W <= 0 || H <= 0) return ffgl::kFail;
    const float scale = renderScale(
        W, H, renderScale_.present() ? std::optional<float>(renderScale_.value()) : std::nullopt);
    const ScaledSize scaled = scaledSize(W, H, scale);
    const bool inertiaPreFilter =
        switches_.genericInertia &&
        static_cast<double>(scaled.width) * static_cast<double>(scaled.height) > 4000000.0;

    // 5. Smoothing floor from the previous frame's simulation step.
    const float edgeSmooth = edgeSmooth_.value();
    const float floorRate = smoothingFloor(edgeSmooth, clock_.simulationStep);
    const float motionDecay = MotionField::decayFor(motionDecay_.value(), clock_.simulationStep);

    // The bar clock advances before the first pass that reads beatClock.
    clock_.advanceBarClock();

    // 6. Motion reveal request.
    const bool revealRequested =
        switches_.frameworkMotion && motionMode_.value() > 0.5f && motion_.value() > 0.001f;
    const bool scopeOn = scope_.value() >= 0.5f;

    // 7. Input stabilisation (and the history pass behind it).
    GLuint currentInput = input.Handle;
    if ((scopeOn && edgeSmooth > 0.001f) || revealRequested) {
        if (!stabilisationActive_) {
            targets_.inputStabWarm.restart();
            targets_.historyWarm.restart();
        }
        if (revealRequested && !historyActive_) targets_.historyWarm.restart();
        stabilisationActive_ = true;
        historyActive_ = revealRequested;

        const TargetSize stabSize =
            stabilisationSize(static_cast<int>(input.HardwareWidth),
                              static_cast<int>(input.HardwareHeight), scale, scaled);
        if (InputStabilisation::ensureTargets(targets_, stabSize)) {
            bool runHistory = false;
            if (revealRequested && motionPasses_.historyAvailable()) {
                if (!targets_.revealField.targets[0].isPresent()) {
                    if (targets_.revealField.recreate(stabSize.width, stabSize.height, GL_RGBA8))
                        targets_.historyWarm.restart();
                }
                runHistory = targets_.revealField.isPresent();
            }
            inputStab_.run(quad_, targets_, input.Handle, floorRate);
            currentInput = targets_.stabilisedInput.read().textureName();
            if (runHistory)
                motionPasses_.runHistory(quad_, targets_, motionSens_.value(), motionDecay);
        }
    } else {
        stabilisationActive_ = false;
        historyActive_ = false;
    }

    // 8. Mask field.
    mask_.run(quad_, targets_,
              MaskSettings{currentInput, maxU, maxV, maskMode, lumaKey,
                           edgeSmooth > 0.001f ? floorRate : 1.0f});

    // 9. Motion field.
    if (switches_.frameworkMotion)
        motionPasses_.runMotion(quad_, targets_, currentInput, maxU, maxV, motionSens_.value(),
                                motionDecay);

    // 10. Physics with this frame's simulation step.
    clock_.advanceSimulationStep();
    const float inertia = inertia_.value();
    physics_.run(quad_, targets_, clock_.simulationStep, inertia);
    if (inertiaPreFilter && inertia > 0.0f && targets_.inertiaField.isPresent())
        physics_.runPreFilter(quad_, targets_, static_cast<float>(H) / static_cast<float>(W));

    // 11. Every field pass restored the host viewport on its way out.
    onFieldsReady();

    // 12-14. Echo capture, pre and state passes for effects that enable them.
    if (echo_.count > 0)
        echoFrames_.capture(quad_, targets_, echo_, W, H, currentInput, maxU, maxV, clock_.hostTime,
                            delay_.present() ? std::optional<float>(delay_.value()) : std::nullopt);
    if (preEnabled_) runPrePass(currentInput, maxU, maxV, scaled.width, scaled.height);
    if (stateEnabled_) runStatePass(currentInput, maxU, maxV, W, H);

    // 15. Main target: the shared scaled target below full scale, else the host's framebuffer.
    RenderTarget* mainTarget = nullptr;
    if (scale < 0.999f) {
        if (!blit_.isValid() && !blitFailed_)
            blitFailed_ = !blit_.compile("fields/blit.frag", {"src"});
        if (blit_.isValid() && acquireShared(targets_.scaledSlot, scaled.width, scaled.height)) {
            mainTarget = &targets_.scaledSlot->target;
            targets_.scaledSize = TargetSize{scaled.width, scaled.height};
        } else {
            targets_.scaledSize = TargetSize{};
        }
    }

    // 16. Main pass.
    {
        std::optional<ScopedFramebuffer> boundTarget;
        std::optional<ScopedViewport> targetViewport;
        if (mainTarget != nullptr) {
            mainTarget->clear(0, 0, 0, 0);
            boundTarget.emplace(mainTarget->framebufferName());
            targetViewport.emplace();
            glViewport(0, 0, mainTarget->width(), mainTarget->height());
        }
        if (!mainLoc_.resolved) resolveMainLocations();
        ScopedProgram keep;
        mainProgram_.use();
        ScopedTextures tex;
        glUniform1i(mainLoc_.inputTexture, kUnitInput);
        tex.bind(kUnitInput, currentInput);
        glUniform2f(mainLoc_.maxUV, maxU, maxV);
        glUniform2f(mainLoc_.fieldTexel, 1.0f / static_cast<float>(targets_.fieldSize.width),
                    1.0f / static_cast<float>(targets_.fieldSize.height));
        if (mainTarget != nullptr)
            glUniform2f(mainLoc_.resolution, static_cast<float>(mainTarget->width()),
                        static_cast<float>(mainTarget->height()));
        glUniform1i(mainLoc_.maskField, kUnitMask);
        tex.bind(kUnitMask, targets_.maskField.read().textureName());
        glUniform1f(mainLoc_.beatClock, clock_.beatClock);
        if (switches_.frameworkMotion) {
            glUniform1i(mainLoc_.motionField, kUnitMotion);
            tex.bind(kUnitMotion, targets_.motionField.read().textureName());
        }
        glUniform1i(mainLoc_.physField, kUnitPhys);
        tex.bind(kUnitPhys, targets_.physField.read().textureName());
        if (switches_.genericInertia) {
            const bool pre =
                inertiaPreFilter && inertia > 0.0f && targets_.inertiaField.isPresent();
            glUniform1i(mainLoc_.inertiaField, kUnitInertia);
            glUniform1f(mainLoc_.fxInertiaPre, pre ? 1.0f : 0.0f);
            if (pre) tex.bind(kUnitInertia, targets_.inertiaField.textureName());
        }
        if (switches_.frameworkMotion) {
            // Unit 6 always: the program is shared, so the sampler must not keep another
            // instance's unit. Without a reveal field texture 0 reads as no motion anywhere.
            glUniform1i(mainLoc_.revealField, kUnitReveal);
            tex.bind(kUnitReveal, targets_.revealField.read().textureName());
        }
        if (echo_.count > 0 && targets_.echoSize.width > 0) {
            float ages[4];
            for (int i = 0; i < 4; ++i) {
                glUniform1i(mainLoc_.echoTex[i], kUnitEcho0 + i);
                tex.bind(static_cast<GLuint>(kUnitEcho0 + i),
                         echoFrames_.frameFor(targets_, echo_, i).textureName());
                ages[i] = echoFrames_.ageFor(echo_, i, clock_.hostTime);
            }
            glUniform4f(mainLoc_.echoAge, ages[0], ages[1], ages[2], ages[3]);
            glUniform1i(mainLoc_.echoCount, echo_.count);
        }
        if (stateEnabled_ && targets_.stateSize.width > 0) {
            glUniform1i(mainLoc_.stateTex, kUnitState);
            tex.bind(kUnitState, targets_.stateTex.read().textureName());
            glUniform2f(mainLoc_.stateTexel, 1.0f / static_cast<float>(targets_.stateSize.width),
                        1.0f / static_cast<float>(targets_.stateSize.height));
            glUniform1f(mainLoc_.stateDt, stateDt_);
        }
        if (preEnabled_ && targets_.preSize.width > 0) {
            glUniform1i(mainLoc_.preTex, kUnitPre);
            tex.bind(kUnitPre, targets_.preTarget.textureName());
            glUniform2f(mainLoc_.preTexel, 1.0f / static_cast<float>(targets_.preSize.width),
                        1.0f / static_cast<float>(targets_.preSize.height));
        }
        if (switches_.brandOverlay) onBrandDrawBegin(mainProgram_.name());
        onMainDrawBegin();
        quad_.draw();
        onMainDrawEnd();
        if (switches_.brandOverlay) onBrandDrawEnd();
    }

    // 17. Blit the scaled image over the host's viewport, unblended.
    if (mainTarget != nullptr) {
        ScopedProgram keep;
        blit_.use();
        glUniform1i(blit_.loc(0), 0);
        ScopedTextures tex{{0, mainTarget->textureName()}};
        quad_.draw();
    }

    // 19. Texture unit 0 is active again (every ScopedTextures put the active unit back).
    return ffgl::kSuccess;
}

} // namespace fx

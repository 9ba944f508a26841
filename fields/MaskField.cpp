// Mask field passes.
#include "fields/MaskField.h"

#include "gl/FieldPassTimes.h"
#include "gl/PassDraw.h"
#include "gl/ScopedState.h"

namespace fx {
// Produces a smoothed subject mask in four draws: coverage, two blur passes and a blend with the
// previous result. work_ and scratch_ carry the picture between the draws, and field_ keeps the
// history across frames. compile and createTargets must both succeed before run. When motion is
// wanted, MotionField supplies the textures through nextDraw, and its drawn() belongs after run so
// that its pair flips as well.
bool MaskField::compile(bool withMotion) {
    withMotion_ = withMotion;
    // Both tables fit the one MotionUniform program type because their first five entries match;
    // the motion entries exist only in the FX_MOTION build.
    const bool mask =
        withMotion ? mask_.compile("fields/mask.frag", kMaskMotionUniforms, "#define FX_MOTION 1\n")
                   : mask_.compile("fields/mask.frag", kMaskUniforms);
    return mask && blur_.compile("fields/mask_blur.frag", kBlurUniforms) &&
           stabilise_.compile("fields/field_stab.frag", kFieldStabUniforms);
}

void MaskField::release() {
    mask_.release();
    blur_.release();
    stabilise_.release();
    work_.release();
    scratch_.release();
    field_.release();
    maskAndMotion_ = GlFramebuffer();
    size_ = TargetSize{};
}

bool MaskField::createTargets(TargetSize size) {
    // The size stays empty until all the targets exist, since drawMask divides by it and uses it
    // as the viewport.
    size_ = TargetSize{};
    work_.release();
    scratch_.release();
    if (!work_.create(size.width, size.height, GL_RGBA16F) ||
        !scratch_.create(size.width, size.height, GL_RGBA16F) ||
        !field_.recreate(size.width, size.height, GL_RGBA16F))
        return false;
    size_ = size;
    warm_.restart();
    return true;
}

// Selects a program without guarding the binding itself; it relies on the ScopedProgram that run
// holds around all the passes.
void MaskField::drawMask(const ScreenQuad& quad, const MaskSettings& s,
                         const MotionTargets* motion) {
    passTimes::openPass(passTimes::FieldPass::Mask);
    mask_.use();
    mask_.set(MotionUniform::MaxUV, s.maxU, s.maxV);
    mask_.set(MotionUniform::FieldTexel, 1.0f / static_cast<float>(size_.width),
              1.0f / static_cast<float>(size_.height));
    mask_.set(MotionUniform::MaskMode, s.maskMode);
    mask_.set(MotionUniform::LumaKey, s.lumaKey);
    ScopedTextures tex;
    mask_.bind(tex, MotionUniform::InputTexture, s.input);
    // Without the motion build the extra uniforms and the second output do not exist, so a motion
    // argument is ignored and only the mask is drawn.
    if (motion == nullptr || !withMotion_) {
        drawIntoTarget(quad, work_);
        return;
    }
    mask_.set(MotionUniform::Sens, motion->sens);
    mask_.set(MotionUniform::Decay, motion->decay);
    mask_.set(MotionUniform::Warm, motion->warm);
    mask_.bind(tex, MotionUniform::PrevTex, motion->previous);
    if (!maskAndMotion_) maskAndMotion_ = makeFramebuffer();
    // Output 0 is the mask, output 1 the motion field. The draw buffers belong to this
    // framebuffer, so the host's stay as they were.
    ScopedFramebuffer bound(maskAndMotion_.name());
    // Attached anew for every draw: the motion target alternates between the two halves of its
    // pair, and work_ may have been recreated. The target must differ from the previous field,
    // which is being sampled during the same draw.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, work_.textureName(),
                           0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, motion->target, 0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);
    ScopedViewport viewport;
    glViewport(0, 0, size_.width, size_.height);
    quad.draw();
}

void MaskField::run(const ScreenQuad& quad, const MaskSettings& s, const MotionTargets* motion) {
    const float w = static_cast<float>(size_.width);
    const float h = static_cast<float>(size_.height);
    ScopedProgram keep;
    drawMask(quad, s, motion);
    passTimes::openPass(passTimes::FieldPass::BlurH);
    blur_.use();
    {
        // One texel along x, for example 1/320 = 0.003125 for a field 320 wide; the second pass
        // steps along y in the same way.
        blur_.set(BlurUniform::Dir, 1.0f / w, 0.0f);
        blur_.set(BlurUniform::PassIndex, 0.0f);
        ScopedTextures tex;
        blur_.bind(tex, BlurUniform::Src, work_.textureName());
        drawIntoTarget(quad, scratch_);
    }
    {
        passTimes::openPass(passTimes::FieldPass::BlurV);
        blur_.set(BlurUniform::Dir, 0.0f, 1.0f / h);
        blur_.set(BlurUniform::PassIndex, 1.0f);
        ScopedTextures tex;
        blur_.bind(tex, BlurUniform::Src, scratch_.textureName());
        // Going from work_ to scratch_ and back means no pass samples the texture it draws into.
        // This overwrites the raw mask, so anything that needs it must run earlier.
        drawIntoTarget(quad, work_);
    }
    {
        passTimes::openPass(passTimes::FieldPass::FieldStab);
        stabilise_.use();
        stabilise_.set(FieldStabUniform::Amin, s.amin);
        stabilise_.set(FieldStabUniform::Warm, warm_.warm());
        ScopedTextures tex;
        stabilise_.bind(tex, FieldStabUniform::CurTex, work_.textureName());
        stabilise_.bind(tex, FieldStabUniform::PrevTex, field_.read().textureName());
        drawIntoTarget(quad, field_.write());
    }
    // The flip comes after the draw, so field() returns the new result and the next run reads it
    // as its history.
    field_.flip();
    warm_.countDown();
}

} // namespace fx

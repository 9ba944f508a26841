// Mask field passes.
#include "fields/MaskField.h"

#include "framework/PassTimes.h"
#include "gl/PassDraw.h"
#include "gl/ScopedState.h"

namespace fx {
bool MaskField::compile() {
    return mask_.compile("fields/mask.frag", kMaskUniforms) &&
           blur_.compile("fields/mask_blur.frag", kBlurUniforms) &&
           stabilise_.compile("fields/field_stab.frag", kFieldStabUniforms);
}

void MaskField::release() {
    mask_.release();
    blur_.release();
    stabilise_.release();
    work_.release();
    scratch_.release();
    field_.release();
    size_ = TargetSize{};
}

bool MaskField::createTargets(TargetSize size) {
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

void MaskField::run(const ScreenQuad& quad, const MaskSettings& s) {
    const float w = static_cast<float>(size_.width);
    const float h = static_cast<float>(size_.height);
    ScopedProgram keep;
    {
        passTimes::openPass(passTimes::FieldPass::Mask);
        mask_.use();
        glUniform1i(mask_.loc(MaskUniform::InputTexture), 0);
        glUniform2f(mask_.loc(MaskUniform::MaxUV), s.maxU, s.maxV);
        glUniform2f(mask_.loc(MaskUniform::FieldTexel), 1.0f / w, 1.0f / h);
        glUniform1f(mask_.loc(MaskUniform::MaskMode), s.maskMode);
        glUniform1f(mask_.loc(MaskUniform::LumaKey), s.lumaKey);
        ScopedTextures tex{{0, s.input}};
        drawIntoTarget(quad, work_);
    }
    passTimes::openPass(passTimes::FieldPass::BlurH);
    blur_.use();
    glUniform1i(blur_.loc(BlurUniform::Src), 0);
    {
        glUniform2f(blur_.loc(BlurUniform::Dir), 1.0f / w, 0.0f);
        glUniform1f(blur_.loc(BlurUniform::PassIndex), 0.0f);
        ScopedTextures tex{{0, work_.textureName()}};
        drawIntoTarget(quad, scratch_);
    }
    {
        passTimes::openPass(passTimes::FieldPass::BlurV);
        glUniform2f(blur_.loc(BlurUniform::Dir), 0.0f, 1.0f / h);
        glUniform1f(blur_.loc(BlurUniform::PassIndex), 1.0f);
        ScopedTextures tex{{0, scratch_.textureName()}};
        drawIntoTarget(quad, work_);
    }
    {
        passTimes::openPass(passTimes::FieldPass::FieldStab);
        stabilise_.use();
        glUniform1i(stabilise_.loc(FieldStabUniform::CurTex), 0);
        glUniform1i(stabilise_.loc(FieldStabUniform::PrevTex), 1);
        glUniform1f(stabilise_.loc(FieldStabUniform::Amin), s.amin);
        glUniform1f(stabilise_.loc(FieldStabUniform::Warm), warm_.warm());
        ScopedTextures tex{{0, work_.textureName()}, {1, field_.read().textureName()}};
        drawIntoTarget(quad, field_.write());
    }
    field_.flip();
    warm_.countDown();
}

} // namespace fx

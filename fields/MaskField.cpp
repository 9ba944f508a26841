// Mask field passes.
#include "fields/MaskField.h"

#include "framework/PassDraw.h"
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
}

void MaskField::run(const ScreenQuad& quad, FieldTargets& t, const MaskSettings& s) {
    const float w = static_cast<float>(t.fieldSize.width);
    const float h = static_cast<float>(t.fieldSize.height);
    ScopedProgram keep;
    {
        mask_.use();
        glUniform1i(mask_.loc(MaskUniform::InputTexture), 0);
        glUniform2f(mask_.loc(MaskUniform::MaxUV), s.maxU, s.maxV);
        glUniform2f(mask_.loc(MaskUniform::FieldTexel), 1.0f / w, 1.0f / h);
        glUniform1f(mask_.loc(MaskUniform::MaskMode), s.maskMode);
        glUniform1f(mask_.loc(MaskUniform::LumaKey), s.lumaKey);
        ScopedTextures tex{{0, s.input}};
        drawIntoTarget(quad, t.maskWork);
    }
    blur_.use();
    glUniform1i(blur_.loc(BlurUniform::Src), 0);
    {
        glUniform2f(blur_.loc(BlurUniform::Dir), 1.0f / w, 0.0f);
        glUniform1f(blur_.loc(BlurUniform::PassIndex), 0.0f);
        ScopedTextures tex{{0, t.maskWork.textureName()}};
        drawIntoTarget(quad, t.blurScratch);
    }
    {
        glUniform2f(blur_.loc(BlurUniform::Dir), 0.0f, 1.0f / h);
        glUniform1f(blur_.loc(BlurUniform::PassIndex), 1.0f);
        ScopedTextures tex{{0, t.blurScratch.textureName()}};
        drawIntoTarget(quad, t.maskWork);
    }
    {
        stabilise_.use();
        glUniform1i(stabilise_.loc(FieldStabUniform::CurTex), 0);
        glUniform1i(stabilise_.loc(FieldStabUniform::PrevTex), 1);
        glUniform1f(stabilise_.loc(FieldStabUniform::Amin), s.amin);
        glUniform1f(stabilise_.loc(FieldStabUniform::Warm), t.maskWarm.warm());
        ScopedTextures tex{{0, t.maskWork.textureName()}, {1, t.maskField.read().textureName()}};
        drawIntoTarget(quad, t.maskField.write());
    }
    t.maskField.flip();
    t.maskWarm.countDown();
}

} // namespace fx

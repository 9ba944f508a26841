// Mask field passes.
#include "fields/MaskField.h"

#include "framework/PassDraw.h"
#include "gl/ScopedState.h"

namespace fx {
namespace {
enum MaskU { MInput, MMaxUV, MFieldTexel, MMode, MLumaKey };
enum BlurU { BSrc, BDir, BPass };
enum StabU { SCur, SPrev, SAmin, SWarm };
} // namespace

bool MaskField::compile() {
    return mask_.compile("fields/mask.frag",
                         {"inputTexture", "maxUV", "fieldTexel", "maskMode", "lumaKey"}) &&
           blur_.compile("fields/mask_blur.frag", {"src", "dir", "passIndex"}) &&
           stabilise_.compile("fields/field_stab.frag", {"curTex", "prevTex", "amin", "warm"});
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
        glUniform1i(mask_.loc(MInput), 0);
        glUniform2f(mask_.loc(MMaxUV), s.maxU, s.maxV);
        glUniform2f(mask_.loc(MFieldTexel), 1.0f / w, 1.0f / h);
        glUniform1f(mask_.loc(MMode), s.maskMode);
        glUniform1f(mask_.loc(MLumaKey), s.lumaKey);
        ScopedTextures tex{{0, s.input}};
        drawIntoTarget(quad, t.maskWork);
    }
    blur_.use();
    glUniform1i(blur_.loc(BSrc), 0);
    {
        glUniform2f(blur_.loc(BDir), 1.0f / w, 0.0f);
        glUniform1f(blur_.loc(BPass), 0.0f);
        ScopedTextures tex{{0, t.maskWork.textureName()}};
        drawIntoTarget(quad, t.blurScratch);
    }
    {
        glUniform2f(blur_.loc(BDir), 0.0f, 1.0f / h);
        glUniform1f(blur_.loc(BPass), 1.0f);
        ScopedTextures tex{{0, t.blurScratch.textureName()}};
        drawIntoTarget(quad, t.maskWork);
    }
    {
        stabilise_.use();
        glUniform1i(stabilise_.loc(SCur), 0);
        glUniform1i(stabilise_.loc(SPrev), 1);
        glUniform1f(stabilise_.loc(SAmin), s.amin);
        glUniform1f(stabilise_.loc(SWarm), t.maskWarm.warm());
        ScopedTextures tex{{0, t.maskWork.textureName()}, {1, t.maskField.read().textureName()}};
        drawIntoTarget(quad, t.maskField.write());
    }
    t.maskField.flip();
    t.maskWarm.countDown();
}

} // namespace fx

// A stand-in FFGL 2.1 effect with no parameters that copies its input to the host's framebuffer
// unchanged, so a test sees exactly what the renderer uploaded. Built with FX_FAIL_INSTANTIATE
// it refuses every GL instantiation, with FX_FAIL_FROM_FRAME=N every frame from the Nth on (the
// first is 1); with FX_SHOW_CLOCK it draws the clock it was given instead
// of the picture: the bottom row holds the host time in milliseconds (24 bits in r, g, b), the
// rest the bar phase in 1/255 (r) and the bpm (g).
#include "host/FfglAbi.h"

#include <GL/glew.h>

#include <cmath>

namespace {

struct Instance {
    GLuint readFramebuffer = 0;
    double hostTime = 0.0;
    unsigned processed = 0;
    SetBeatinfoStruct beat = {0.0f, 0.0f};
};

PluginInfoStruct pluginInfo = {2, 1, {'P', 'T', 'H', 'R'}, "Pass Through", 0};

FFMixed answer(FFUInt32 value) {
    FFMixed result;
    result.PointerValue = nullptr;
    result.UIntValue = value;
    return result;
}

FFMixed pointer(void* value) {
    FFMixed result;
    result.PointerValue = value;
    return result;
}

FFMixed instantiate() {
#ifdef FX_FAIL_INSTANTIATE
    return answer(fx::ffgl::kFail);
#else
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    // On an EGL context GLEW reports no GLX display after loading every entry point.
    if (status != GLEW_OK && status != GLEW_ERROR_NO_GLX_DISPLAY) return answer(fx::ffgl::kFail);
    while (glGetError() != GL_NO_ERROR) {
    }
    auto* instance = new Instance;
    glGenFramebuffers(1, &instance->readFramebuffer);
    return pointer(instance);
#endif
}

[[maybe_unused]] void showClock(const Instance& instance, const GLint* viewport) {
    const auto level = [](double value) { return static_cast<float>(value / 255.0); };
    const long ms = std::lround(instance.hostTime * 1000.0);
    glClearColor(level(std::lround(instance.beat.barPhase * 255.0)),
                 level(std::lround(instance.beat.bpm)), 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(viewport[0], viewport[1], viewport[2], 1);
    glClearColor(level((ms >> 16) & 255), level((ms >> 8) & 255), level(ms & 255), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

FFMixed process(Instance* instance, const ProcessOpenGLStruct* record) {
    if (instance == nullptr || record == nullptr || record->numInputTextures < 1 ||
        record->inputTextures[0] == nullptr)
        return answer(fx::ffgl::kFail);
#ifdef FX_FAIL_FROM_FRAME
    if (++instance->processed >= FX_FAIL_FROM_FRAME) return answer(fx::ffgl::kFail);
#endif
    const FFGLTextureStruct& input = *record->inputTextures[0];
    GLint read = 0;
    GLint viewport[4] = {};
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, instance->readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input.Handle,
                           0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record->HostFBO);
    glBlitFramebuffer(0, 0, static_cast<GLint>(input.Width), static_cast<GLint>(input.Height),
                      viewport[0], viewport[1], viewport[0] + viewport[2],
                      viewport[1] + viewport[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
#ifdef FX_SHOW_CLOCK
    showClock(*instance, viewport);
#endif
    return answer(fx::ffgl::kSuccess);
}

} // namespace

extern "C" __attribute__((visibility("default"))) FFMixed plugMain(FFUInt32 code, FFMixed input,
                                                                   FFInstanceID id) {
    auto* instance = static_cast<Instance*>(id);
    switch (code) {
    case fx::ffgl::GetInfo: return pointer(&pluginInfo);
    case fx::ffgl::Initialise:
    case fx::ffgl::Deinitialise: return answer(fx::ffgl::kSuccess);
    case fx::ffgl::GetNumParameters: return answer(0);
    case fx::ffgl::GetPluginCaps:
        switch (input.UIntValue) {
        case fx::ffgl::CapSetTime:
        case fx::ffgl::CapMinInputFrames:
        case fx::ffgl::CapMaxInputFrames: return answer(1);
        default: return answer(0);
        }
    case fx::ffgl::InstantiateGL: return instantiate();
    case fx::ffgl::DeinstantiateGL:
        if (instance == nullptr) return answer(fx::ffgl::kFail);
        glDeleteFramebuffers(1, &instance->readFramebuffer);
        delete instance;
        return answer(fx::ffgl::kSuccess);
    case fx::ffgl::ProcessOpenGL:
        return process(instance, static_cast<const ProcessOpenGLStruct*>(input.PointerValue));
    case fx::ffgl::SetTime:
        if (instance == nullptr || input.PointerValue == nullptr) return answer(fx::ffgl::kFail);
        instance->hostTime = *static_cast<const double*>(input.PointerValue);
        return answer(fx::ffgl::kSuccess);
    case fx::ffgl::SetBeatInfo:
        if (instance == nullptr || input.PointerValue == nullptr) return answer(fx::ffgl::kFail);
        instance->beat = *static_cast<const SetBeatinfoStruct*>(input.PointerValue);
        return answer(fx::ffgl::kSuccess);
    case fx::ffgl::Connect:
    case fx::ffgl::Disconnect:
    case fx::ffgl::Resize:
        return answer(instance != nullptr ? fx::ffgl::kSuccess : fx::ffgl::kFail);
    default: return answer(fx::ffgl::kFail);
    }
}

// A tiny FFGL 2.1 effect that copies its input into the host's framebuffer, with one range and
// one option parameter, and keeps every rule the host check looks at, unless a definition picks
// the one rule it breaks:
//   FX_BREAK_BLEND    leaves blending on after each frame
//   FX_BREAK_LEAK     keeps a texture per instance that it never deletes
//   FX_BREAK_STRING   writes a terminator past the host's buffer for a parameter group
//   FX_BREAK_OVERRUN  copies a long display name into the host's buffer whatever its size
//   FX_BREAK_NAN      crashes when a parameter is set to NaN
//   FX_BREAK_HANG     never returns from a resize to an odd width
//   FX_BREAK_STRAIGHT draws straight (not premultiplied) colour at its default Mode; Amount
//                     changes nothing
//   FX_BREAK_MISSING  (a mixer) reads its second input without looking whether there is one
//   FX_BREAK_COUNT    claims five parameters where it has two
//   FX_BREAK_AGING    draws straight colour once an instance has drawn 12 frames, whatever its
//                     values
// Other definitions change how it draws, keeping every rule:
//   FX_DRAW_GREY      fills the frame with opaque grey of the level Amount, unclamped, so only
//                     a value outside Amount's range draws invalid colour
//   FX_DRAW_ADDITIVE  adds a translucent grey to what the host's framebuffer holds, as a
//                     particle effect adds its points
//   FX_DRAW_SLOWLY    takes 0.3 s a frame
//   FX_MIXER          a mixer: its first input on the left half, its second on the right (one
//                     alone fills the frame)
#include "host/FfglAbi.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr FFUInt32 kParameterCount = 2;
const char* const kNames[kParameterCount] = {"Amount", "Mode"};
const char* const kDisplayNames[kParameterCount] = {"Amount", "Mode"};
const char* const kModeLabels[] = {"Copy", "Also copy"};
constexpr FFUInt32 kModeCount = 2;

struct Instance {
    GLuint readFramebuffer = 0;
    GLuint kept = 0; ///< the texture the leaking build forgets
    float values[kParameterCount] = {0.5f, 0.0f};
    unsigned frames = 0; ///< drawn by this instance
};

#ifdef FX_MIXER
constexpr FFUInt32 kPluginType = 2;
constexpr FFUInt32 kInputs = 2;
#else
constexpr FFUInt32 kPluginType = 0;
constexpr FFUInt32 kInputs = 1;
#endif
PluginInfoStruct pluginInfo = {2, 1, {'R', 'U', 'L', 'E'}, "Rule Breaker", kPluginType};
PluginExtendedInfoStruct extendedInfo = {1, 0, "", "", 0, nullptr};
char displayText[16];

FFMixed answer(FFUInt32 value) {
    FFMixed result;
    result.PointerValue = nullptr;
    result.UIntValue = value;
    return result;
}

FFMixed pointer(const void* value) {
    FFMixed result;
    result.PointerValue = const_cast<void*>(value);
    return result;
}

FFMixed floatAnswer(float value) {
    FFUInt32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return answer(bits);
}

FFMixed instantiate(const FFGLViewportStruct* viewport) {
    if (viewport == nullptr) return answer(fx::ffgl::kFail);
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    // On an EGL context GLEW reports no GLX display after loading every entry point.
    if (status != GLEW_OK && status != GLEW_ERROR_NO_GLX_DISPLAY) return answer(fx::ffgl::kFail);
    while (glGetError() != GL_NO_ERROR) {
    }
    auto* instance = new Instance;
    glGenFramebuffers(1, &instance->readFramebuffer);
#ifdef FX_BREAK_LEAK
    glGenTextures(1, &instance->kept);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, instance->kept);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
#endif
    return pointer(instance);
}

FFMixed release(Instance* instance) {
    if (instance == nullptr) return answer(fx::ffgl::kFail);
    glDeleteFramebuffers(1, &instance->readFramebuffer);
    delete instance;
    return answer(fx::ffgl::kSuccess);
}

// Copies the image part of `input` over the columns `from` to `to` (shares of the viewport's
// width), restoring the read binding.
void blit(Instance* instance, const FFGLTextureStruct& input, const GLint viewport[4], float from,
          float to) {
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, instance->readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input.Handle,
                           0);
    const GLint left = viewport[0] + static_cast<GLint>(from * static_cast<float>(viewport[2]));
    const GLint right = viewport[0] + static_cast<GLint>(to * static_cast<float>(viewport[2]));
    glBlitFramebuffer(0, 0, static_cast<GLint>(input.Width), static_cast<GLint>(input.Height), left,
                      viewport[1], right, viewport[1] + viewport[3], GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
}

// What the drawing variants put into the host's framebuffer instead of the input, by clearing
// it (a clear leaves no state changed). False when the variant draws the input.
bool fill(const Instance* instance, const ProcessOpenGLStruct* record, const GLint viewport[4]) {
#if defined(FX_DRAW_GREY)
    const float level = instance->values[0];
    const GLfloat colour[4] = {level, level, level, 1.0f};
    glClearBufferfv(GL_COLOR, 0, colour);
    (void)record;
    (void)viewport;
    return true;
#elif defined(FX_BREAK_STRAIGHT)
    // Straight colour at Mode 0 (the default): the colour is not multiplied by its alpha.
    const float scale = instance->values[1] < 0.5f ? 1.0f : 0.5f;
    const GLfloat colour[4] = {0.8f * scale, 0.6f * scale, 0.4f * scale, 0.5f};
    glClearBufferfv(GL_COLOR, 0, colour);
    (void)record;
    (void)viewport;
    return true;
#elif defined(FX_BREAK_AGING)
    if (instance->frames <= 12) return false;
    const GLfloat colour[4] = {0.8f, 0.6f, 0.4f, 0.5f};
    glClearBufferfv(GL_COLOR, 0, colour);
    (void)record;
    (void)viewport;
    return true;
#elif defined(FX_DRAW_ADDITIVE)
    // What the framebuffer holds plus a translucent grey, as additive blending would give.
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, record->HostFBO);
    GLfloat held[4] = {};
    glReadPixels(viewport[0], viewport[1], 1, 1, GL_RGBA, GL_FLOAT, held);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    const GLfloat colour[4] = {held[0] + 0.1f, held[1] + 0.1f, held[2] + 0.1f, held[3] + 0.3f};
    glClearBufferfv(GL_COLOR, 0, colour);
    (void)instance;
    return true;
#else
    (void)instance;
    (void)record;
    (void)viewport;
    return false;
#endif
}

// The input record `which`, or null when the host sent none there.
const FFGLTextureStruct* inputAt(const ProcessOpenGLStruct* record, FFUInt32 which) {
    if (record->inputTextures == nullptr || which >= record->numInputTextures) return nullptr;
    return record->inputTextures[which];
}

FFMixed process(Instance* instance, const ProcessOpenGLStruct* record) {
    if (instance == nullptr || record == nullptr) return answer(fx::ffgl::kFail);
#ifdef FX_DRAW_SLOWLY
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
#endif
    const FFGLTextureStruct* first = inputAt(record, 0);
#ifdef FX_BREAK_MISSING
    // Takes the second input for granted once there is a first.
    if (first == nullptr) return answer(fx::ffgl::kFail);
    const FFGLTextureStruct* second = record->inputTextures[1];
    if (second->Width == 0) return answer(fx::ffgl::kFail);
#else
    const FFGLTextureStruct* second = kInputs > 1 ? inputAt(record, 1) : nullptr;
#endif
    if (first == nullptr && second == nullptr) return answer(fx::ffgl::kFail);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    ++instance->frames;
    if (!fill(instance, record, viewport)) {
        if (first != nullptr)
            blit(instance, *first, viewport, 0.0f, second != nullptr ? 0.5f : 1.0f);
        if (second != nullptr)
            blit(instance, *second, viewport, first != nullptr ? 0.5f : 0.0f, 1.0f);
    }
#ifdef FX_BREAK_BLEND
    glEnable(GL_BLEND);
#endif
    return answer(fx::ffgl::kSuccess);
}

FFMixed setParameter(Instance* instance, const SetParameterStruct* record) {
    if (instance == nullptr || record == nullptr || record->ParameterNumber >= kParameterCount)
        return answer(fx::ffgl::kFail);
    float value = 0.0f;
    std::memcpy(&value, &record->NewParameterValue.UIntValue, sizeof value);
#ifdef FX_BREAK_NAN
    if (std::isnan(value)) std::raise(SIGSEGV);
#endif
    if (!std::isfinite(value)) return answer(fx::ffgl::kFail);
    instance->values[record->ParameterNumber] = value;
    return answer(fx::ffgl::kSuccess);
}

FFMixed resize(Instance* instance, const FFGLViewportStruct* viewport) {
    if (instance == nullptr || viewport == nullptr) return answer(fx::ffgl::kFail);
#ifdef FX_BREAK_HANG
    while (viewport->width % 2 == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
#endif
    return answer(fx::ffgl::kSuccess);
}

// Codes 50 and 51: at most the buffer's size, no terminator (the group is empty).
FFMixed copyName(const GetStringStruct* query, bool group) {
    if (query == nullptr || query->parameterNumber >= kParameterCount ||
        query->stringBuffer.address == nullptr)
        return answer(fx::ffgl::kFail);
    const char* text = group ? "" : kDisplayNames[query->parameterNumber];
    const std::size_t length =
        std::min<std::size_t>(std::strlen(text), query->stringBuffer.maxToWrite);
    std::memcpy(query->stringBuffer.address, text, length);
#ifdef FX_BREAK_OVERRUN
    // A display name padded to a fixed width, whatever room the host gave.
    if (!group) std::memset(query->stringBuffer.address, ' ', 300);
#endif
#ifdef FX_BREAK_STRING
    if (group) query->stringBuffer.address[query->stringBuffer.maxToWrite] = '\0';
#endif
    return answer(fx::ffgl::kSuccess);
}

FFMixed element(FFUInt32 code, const GetParamElementStruct* query) {
    if (query == nullptr || query->ParameterNumber != 1 || query->ElementNumber >= kModeCount)
        return answer(code == fx::ffgl::GetElementName ? 0 : fx::ffgl::kFail);
    if (code == fx::ffgl::GetElementName) return pointer(kModeLabels[query->ElementNumber]);
    return floatAnswer(static_cast<float>(query->ElementNumber));
}

FFMixed parameterQuery(FFUInt32 code, FFUInt32 index, Instance* instance) {
    if (index >= kParameterCount) return answer(fx::ffgl::kFail);
    switch (code) {
    case fx::ffgl::GetParameterName: return pointer(kNames[index]);
    case fx::ffgl::GetParameterDefault: return floatAnswer(index == 0 ? 0.5f : 0.0f);
    case fx::ffgl::GetParameterType:
        return answer(index == 0 ? fx::ffgl::kParamRange : fx::ffgl::kParamOption);
    case fx::ffgl::GetNumElements: return answer(index == 1 ? kModeCount : 1);
    case fx::ffgl::GetParameter:
        return instance == nullptr ? answer(fx::ffgl::kFail) : floatAnswer(instance->values[index]);
    case fx::ffgl::GetParameterDisplay:
        if (instance == nullptr) return answer(0);
        std::snprintf(displayText, sizeof displayText, "%.3f",
                      static_cast<double>(instance->values[index]));
        return pointer(displayText);
    default: return answer(fx::ffgl::kFail);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) FFMixed plugMain(FFUInt32 code, FFMixed input,
                                                                   FFInstanceID id) {
    auto* instance = static_cast<Instance*>(id);
    switch (code) {
    case fx::ffgl::GetInfo: return pointer(&pluginInfo);
    case fx::ffgl::GetExtendedInfo: return pointer(&extendedInfo);
    case fx::ffgl::Initialise:
    case fx::ffgl::Deinitialise: return answer(fx::ffgl::kSuccess);
#ifdef FX_BREAK_COUNT
    case fx::ffgl::GetNumParameters: return answer(kParameterCount + 3);
#else
    case fx::ffgl::GetNumParameters: return answer(kParameterCount);
#endif
    case fx::ffgl::GetParameterName:
    case fx::ffgl::GetParameterDefault:
    case fx::ffgl::GetParameterType:
    case fx::ffgl::GetNumElements:
    case fx::ffgl::GetParameter:
    case fx::ffgl::GetParameterDisplay: return parameterQuery(code, input.UIntValue, instance);
    case fx::ffgl::GetRange: {
        auto* query = static_cast<GetRangeStruct*>(input.PointerValue);
        if (query == nullptr || query->parameterNumber >= kParameterCount)
            return answer(fx::ffgl::kFail);
        query->range = {0.0f, 1.0f};
        return answer(fx::ffgl::kSuccess);
    }
    case fx::ffgl::GetElementName:
    case fx::ffgl::GetElementValue:
        return element(code, static_cast<const GetParamElementStruct*>(input.PointerValue));
    case fx::ffgl::GetParameterGroup:
    case fx::ffgl::GetParameterDisplayName:
        return copyName(static_cast<const GetStringStruct*>(input.PointerValue),
                        code == fx::ffgl::GetParameterGroup);
    case fx::ffgl::SetParameter:
        return setParameter(instance, static_cast<const SetParameterStruct*>(input.PointerValue));
    case fx::ffgl::GetPluginCaps:
        switch (input.UIntValue) {
        case fx::ffgl::CapSetTime: return answer(1);
        case fx::ffgl::CapMinInputFrames:
        case fx::ffgl::CapMaxInputFrames: return answer(kInputs);
        default: return answer(0);
        }
    case fx::ffgl::GetInputStatus: return answer(input.UIntValue < kInputs ? 1 : fx::ffgl::kFail);
    case fx::ffgl::InstantiateGL:
        return instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    case fx::ffgl::DeinstantiateGL: return release(instance);
    case fx::ffgl::ProcessOpenGL:
        return process(instance, static_cast<const ProcessOpenGLStruct*>(input.PointerValue));
    case fx::ffgl::Resize:
        return resize(instance, static_cast<const FFGLViewportStruct*>(input.PointerValue));
    case fx::ffgl::SetTime:
    case fx::ffgl::SetBeatInfo:
        return answer(instance != nullptr && input.PointerValue != nullptr ? fx::ffgl::kSuccess
                                                                           : fx::ffgl::kFail);
    case fx::ffgl::Connect:
    case fx::ffgl::Disconnect:
        return answer(instance != nullptr ? fx::ffgl::kSuccess : fx::ffgl::kFail);
    default: return answer(fx::ffgl::kFail);
    }
}

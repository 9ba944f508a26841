// Function-code dispatch. Every host record is checked for null before it is read; answers
// that are not pointers keep the upper 32 bits zero.
#include "host/Dispatcher.h"

#include "host/GlewLoader.h"
#include "host/Plugin.h"
#include "host/PluginFactory.h"

#include <cstring>
#include <memory>

namespace fx {
namespace {

std::unique_ptr<Plugin> gPrototype;
int gLiveInstances = 0;

FFMixed uintResult(FFUInt32 v) {
    FFMixed r;
    r.PointerValue = nullptr;
    r.UIntValue = v;
    return r;
}

FFMixed pointerResult(const void* p) {
    FFMixed r;
    r.PointerValue = const_cast<void*>(p);
    return r;
}

FFMixed floatResult(float f) {
    FFUInt32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return uintResult(bits);
}

FFMixed fail() { return uintResult(ffgl::kFail); }
FFMixed success() { return uintResult(ffgl::kSuccess); }
FFMixed result(FFResult r) { return uintResult(r); }

float floatFromBits(FFUInt32 bits) {
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

Plugin* prototype() {
    if (!gPrototype) gPrototype = createPluginInstance();
    return gPrototype.get();
}

/// Copies at most `max` bytes of `text` into the host's buffer, without a terminator.
FFMixed copyToHostBuffer(const GetStringStruct* req, const std::string* text) {
    if (req == nullptr || text == nullptr) return fail();
    const std::size_t n = std::min<std::size_t>(text->size(), req->stringBuffer.maxToWrite);
    if (n > 0) {
        if (req->stringBuffer.address == nullptr) return fail();
        std::memcpy(req->stringBuffer.address, text->data(), n);
    }
    return success();
}

FFMixed instantiate(const FFGLViewportStruct* viewport) {
    if (viewport == nullptr) return fail();
    Plugin* proto = prototype();
    if (proto == nullptr) return fail();
    std::unique_ptr<Plugin> instance = createPluginInstance();
    if (!instance) return fail();
    for (FFUInt32 i = 0; i < proto->numParams(); ++i) {
        const ParamInfo* info = proto->paramInfo(i);
        if (instance->setFloatParameter(i, info->defaultValue) != ffgl::kSuccess) return fail();
    }
    if (!ensureGlewInitialised()) return fail();
    if (instance->initGL(viewport) != ffgl::kSuccess) {
        instance->deInitGL();
        return fail();
    }
    ++gLiveInstances;
    return pointerResult(instance.release());
}

FFMixed deinstantiate(Plugin* instance) {
    if (instance->isConnected()) {
        instance->disconnect();
        instance->setConnected(false);
    }
    instance->deInitGL();
    delete instance;
    --gLiveInstances;
    return success();
}

bool needsInstance(FFUInt32 code) {
    switch (code) {
    case ffgl::GetParameterDisplay:
    case ffgl::SetParameter:
    case ffgl::GetParameter:
    case ffgl::GetInputStatus:
    case ffgl::ProcessOpenGL:
    case ffgl::DeinstantiateGL:
    case ffgl::SetTime:
    case ffgl::Connect:
    case ffgl::Disconnect:
    case ffgl::Resize:
    case ffgl::SetElementValue:
    case ffgl::SetBeatInfo:
    case ffgl::SetHostInfo:
    case ffgl::SetSampleRate:
    case ffgl::GetParameterEvents:
    case ffgl::GetParameterDisplayName: return true;
    default: return false;
    }
}

} // namespace

int liveInstanceCount() { return gLiveInstances; }

FFMixed dispatch(FFUInt32 code, FFMixed input, FFInstanceID instanceId) {
    auto* instance = static_cast<Plugin*>(instanceId);
    if (needsInstance(code) && instance == nullptr)
        return code == ffgl::GetParameterDisplay ? pointerResult(nullptr) : fail();
    const FFUInt32 u = input.UIntValue;
    void* ptr = input.PointerValue;

    switch (code) {
    case ffgl::GetInfo: return pointerResult(&pluginInfo());
    case ffgl::Deinitialise: gPrototype.reset(); return success();
    case ffgl::GetExtendedInfo: return pointerResult(&pluginExtendedInfo());
    case ffgl::Initialise: return prototype() != nullptr ? success() : fail();

    case ffgl::GetNumParameters: {
        Plugin* p = prototype();
        return p != nullptr ? uintResult(p->numParams()) : fail();
    }
    case ffgl::GetParameterName: {
        Plugin* p = prototype();
        const ParamInfo* info = p != nullptr ? p->paramInfo(u) : nullptr;
        return pointerResult(info != nullptr ? info->name.c_str() : nullptr);
    }
    case ffgl::GetParameterDefault: {
        Plugin* p = prototype();
        const ParamInfo* info = p != nullptr ? p->paramInfo(u) : nullptr;
        return info != nullptr ? floatResult(info->defaultValue) : fail();
    }
    case ffgl::GetParameterType: {
        Plugin* p = prototype();
        const ParamInfo* info = p != nullptr ? p->paramInfo(u) : nullptr;
        return info != nullptr ? uintResult(info->type) : fail();
    }
    case ffgl::GetNumElements: {
        Plugin* p = prototype();
        const ParamInfo* info = p != nullptr ? p->paramInfo(u) : nullptr;
        if (info == nullptr) return fail();
        return uintResult(
            info->type == ffgl::kParamOption ? static_cast<FFUInt32>(info->elements.size()) : 1u);
    }
    case ffgl::GetParameterUsage: {
        Plugin* p = prototype();
        const ParamInfo* info = p != nullptr ? p->paramInfo(u) : nullptr;
        return info != nullptr ? uintResult(info->usage) : fail();
    }
    case ffgl::GetParameterVisibility: {
        Plugin* p = prototype();
        const ParamInfo* info = p != nullptr ? p->paramInfo(u) : nullptr;
        return info != nullptr ? uintResult(info->visibility) : fail();
    }
    case ffgl::GetPluginCaps: {
        Plugin* p = prototype();
        return p != nullptr ? uintResult(p->capability(u)) : fail();
    }
    case ffgl::GetShortName: return pointerResult(nullptr);
    case ffgl::GetElementName:
    case ffgl::GetElementValue: {
        const auto* req = static_cast<const GetParamElementStruct*>(ptr);
        if (req == nullptr) return code == ffgl::GetElementName ? pointerResult(nullptr) : fail();
        Plugin* p = prototype();
        const ParamInfo* info = p != nullptr ? p->paramInfo(req->ParameterNumber) : nullptr;
        if (info == nullptr || req->ElementNumber >= info->elements.size())
            return code == ffgl::GetElementName ? pointerResult(nullptr) : fail();
        const ParamElement& e = info->elements[req->ElementNumber];
        return code == ffgl::GetElementName ? pointerResult(e.name.c_str()) : floatResult(e.value);
    }
    case ffgl::GetRange: {
        auto* req = static_cast<GetRangeStruct*>(ptr);
        if (req == nullptr) return fail();
        Plugin* p = prototype();
        const ParamInfo* info = p != nullptr ? p->paramInfo(req->parameterNumber) : nullptr;
        if (info == nullptr) return fail();
        req->range.min = info->type == ffgl::kParamRange ? info->min : 0.0f;
        req->range.max = info->type == ffgl::kParamRange ? info->max : 1.0f;
        return success();
    }
    case ffgl::GetThumbnail: return fail();
    case ffgl::GetNumFileExtensions: return uintResult(0);
    case ffgl::GetFileExtension: return pointerResult(nullptr);
    case ffgl::GetNumEntries: return uintResult(0);
    case ffgl::GetEntry: return uintResult(0);
    case ffgl::EnablePluginCap: return fail();
    case ffgl::GetParameterGroup: {
        const auto* req = static_cast<const GetStringStruct*>(ptr);
        Plugin* p = prototype();
        const ParamInfo* info =
            (req != nullptr && p != nullptr) ? p->paramInfo(req->parameterNumber) : nullptr;
        return copyToHostBuffer(req, info != nullptr ? &info->group : nullptr);
    }

    // Per-instance codes: the instance is known to be non-null here.
    case ffgl::GetParameterDisplay: return pointerResult(instance->getParameterDisplay(u));
    case ffgl::SetParameter: {
        const auto* rec = static_cast<const SetParameterStruct*>(ptr);
        if (rec == nullptr) return fail();
        return result(instance->setFloatParameter(rec->ParameterNumber,
                                                  floatFromBits(rec->NewParameterValue.UIntValue)));
    }
    case ffgl::GetParameter: return floatResult(instance->getFloatParameter(u));
    case ffgl::GetInputStatus: return uintResult(instance->getInputStatus(u));
    case ffgl::ProcessOpenGL:
        return result(instance->processOpenGL(static_cast<const ProcessOpenGLStruct*>(ptr)));
    case ffgl::InstantiateGL: return instantiate(static_cast<const FFGLViewportStruct*>(ptr));
    case ffgl::DeinstantiateGL: return deinstantiate(instance);
    case ffgl::SetTime: {
        const auto* t = static_cast<const double*>(ptr);
        return t != nullptr ? result(instance->setTime(*t)) : fail();
    }
    case ffgl::Connect:
        instance->connect();
        instance->setConnected(true);
        return success();
    case ffgl::Disconnect:
        instance->disconnect();
        instance->setConnected(false);
        return success();
    case ffgl::Resize: return result(instance->resize(static_cast<const FFGLViewportStruct*>(ptr)));
    case ffgl::SetElementValue: {
        const auto* rec = static_cast<const SetParamElementValueStruct*>(ptr);
        if (rec == nullptr) return fail();
        ParamInfo* info = instance->paramInfo(rec->ParameterNumber);
        if (info == nullptr || rec->ElementNumber >= info->elements.size()) return fail();
        info->elements[rec->ElementNumber].value = floatFromBits(rec->NewParameterValue.UIntValue);
        return success();
    }
    case ffgl::SetBeatInfo: {
        const auto* rec = static_cast<const SetBeatinfoStruct*>(ptr);
        return rec != nullptr ? result(instance->setBeatInfo(rec->bpm, rec->barPhase)) : fail();
    }
    case ffgl::SetHostInfo: {
        const auto* rec = static_cast<const SetHostinfoStruct*>(ptr);
        return rec != nullptr ? result(instance->setHostInfo(rec->name, rec->version)) : fail();
    }
    case ffgl::SetSampleRate: return result(instance->setSampleRate(u));
    case ffgl::GetParameterEvents: {
        auto* rec = static_cast<ParamEventsStruct*>(ptr);
        if (rec == nullptr) return fail();
        instance->onParameterEvents();
        rec->numEvents = 0; // this plugin never raises parameter events
        return success();
    }
    case ffgl::GetParameterDisplayName: {
        const auto* req = static_cast<const GetStringStruct*>(ptr);
        const ParamInfo* info =
            req != nullptr ? instance->paramInfo(req->parameterNumber) : nullptr;
        return copyToHostBuffer(req, info != nullptr ? &info->displayName : nullptr);
    }
    default: return fail();
    }
}

} // namespace fx

// Function-code dispatch: one short handler per code, found through the shared list of codes.
// Every host record is checked for null before it is read; answers that are not pointers keep the
// upper 32 bits zero.
#include "host/Dispatcher.h"

#include "host/FfglCodes.h"
#include "host/GlewLoader.h"
#include "host/Plugin.h"
#include "host/PluginFactory.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace fx {
namespace {

// Calls arrive at dispatch, which finds the code's row in ffgl::kCodes and runs the handler at the
// same position in kHandlers. Plugin-level queries are answered from one prototype instance, built
// on first need and kept here until Deinitialise. Its parameter records also supply the starting
// values of every host instance. Host instances are built by instantiate, owned by the host as
// bare pointers, and destroyed by deinstantiate.
std::unique_ptr<Plugin> gPrototype;
// Raised only once an instantiation has fully succeeded, so a failed attempt needs no correction.
int gLiveInstances = 0;

// The bit pattern travels, not a converted number: 1.0f leaves as 0x3F800000, not as 1.
FFMixed floatResult(float f) { return ffgl::mixedUInt(ffgl::floatToBits(f)); }

FFMixed fail() { return ffgl::mixedUInt(ffgl::kFail); }
FFMixed success() { return ffgl::mixedUInt(ffgl::kSuccess); }
FFMixed result(FFResult r) { return ffgl::mixedUInt(r); }

// May return null when the factory yields nothing, so callers test it. After Deinitialise has
// dropped the prototype, the next plugin-level query builds a fresh one.
Plugin* prototype() {
    if (!gPrototype) gPrototype = createPluginInstance();
    return gPrototype.get();
}

/// Copies at most `max` bytes of `text` into the host's buffer, without a terminator.
FFMixed copyToHostBuffer(const GetStringStruct* req, const std::string* text) {
    if (req == nullptr || text == nullptr) return fail();
    // Truncation still counts as success: a 10-byte text with maxToWrite 4 copies the first 4
    // bytes, and the host is not told that more existed.
    const std::size_t n = std::min<std::size_t>(text->size(), req->stringBuffer.maxToWrite);
    // An empty text or a zero limit succeeds without looking at the address. A null address is a
    // failure only when there are bytes to write.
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
    // The unique_ptr keeps ownership until the very end, so each early return below, or an
    // exception, destroys the half-built instance.
    std::unique_ptr<Plugin> instance = createPluginInstance();
    if (!instance) return fail();
    // The index stays below the prototype's own count, so info cannot be null here. Defaults go in
    // before initGL, which therefore already sees them.
    for (FFUInt32 i = 0; i < proto->numParams(); ++i) {
        const ParamInfo* info = proto->paramInfo(i);
        if (instance->setFloatParameter(i, info->defaultValue) != ffgl::kSuccess) return fail();
    }
    // GLEW must have loaded the GL entry points before initGL makes calls through them.
    if (!ensureGlewInitialised()) return fail();
    // A failed initGL may leave some GL resources behind, so deInitGL runs before the instance is
    // destroyed and has to cope with a partial set-up. The earlier failures skip it because initGL
    // has not run yet.
    if (instance->initGL(viewport) != ffgl::kSuccess) {
        instance->deInitGL();
        return fail();
    }
    ++gLiveInstances;
    // Ownership passes to the host here. The pointer comes back as the instance ID of later calls,
    // until deinstantiate deletes it.
    return ffgl::mixedPointer(instance.release());
}

FFMixed deinstantiate(Plugin* instance) {
    // A host may drop an instance without sending Disconnect first; the missing disconnect is made
    // up here, while the instance is still whole.
    if (instance->isConnected()) {
        instance->disconnect();
        instance->setConnected(false);
    }
    // GL resources are released explicitly before the delete, while the object is still complete.
    instance->deInitGL();
    delete instance;
    --gLiveInstances;
    return success();
}

/// One plugMain call as a handler sees it; `instance` is non-null for per-instance codes.
struct Call {
    // Which member of the union is meaningful depends on the code; the Argument column of
    // ffgl::kCodes says which.
    FFMixed input;
    Plugin* instance;

    FFUInt32 number() const { return input.UIntValue; }
    // The cast is unchecked, so Record must match the code's Argument entry. A null pointer stays
    // null, which lets handlers test for a missing record.
    template <typename Record> Record* record() const {
        return static_cast<Record*>(input.PointerValue);
    }
};

/// What a per-instance code answers when the host passes no instance.
enum class Refusal { Fail, NullPointer };

// Rows are found by position; the code field serves only the compile-time order check.
// withoutInstance matters only for codes whose scope is Instance.
struct Handler {
    ffgl::Code code;
    FFMixed (*answer)(const Call&);
    Refusal withoutInstance;
};

/// The prototype's information on parameter `index`, or null.
const ParamInfo* prototypeParam(FFUInt32 index) {
    Plugin* p = prototype();
    return p != nullptr ? p->paramInfo(index) : nullptr;
}

/// The prototype's option element the query names, or null (a null query included).
const ParamElement* prototypeElement(const GetParamElementStruct* req) {
    if (req == nullptr) return nullptr;
    const ParamInfo* info = prototypeParam(req->ParameterNumber);
    // A parameter without elements fails this test for any element number, as its list has size 0.
    if (info == nullptr || req->ElementNumber >= info->elements.size()) return nullptr;
    return &info->elements[req->ElementNumber];
}

// Plugin-level codes, answered from the prototype instance.

FFMixed getInfo(const Call&) { return ffgl::mixedPointer(&pluginInfo()); }
// Only the prototype goes; host instances and their count are untouched. Name pointers handed out
// earlier pointed into the prototype and are no longer valid.
FFMixed deinitialise(const Call&) {
    gPrototype.reset();
    return success();
}
FFMixed getExtendedInfo(const Call&) { return ffgl::mixedPointer(&pluginExtendedInfo()); }
FFMixed initialise(const Call&) { return prototype() != nullptr ? success() : fail(); }
FFMixed getNumParameters(const Call&) {
    Plugin* p = prototype();
    return p != nullptr ? ffgl::mixedUInt(p->numParams()) : fail();
}
// The host gets a pointer into the prototype's own string, valid until Deinitialise. An unknown
// index gives a null pointer rather than kFail, because the host reads this answer as a pointer.
FFMixed getParameterName(const Call& c) {
    const ParamInfo* info = prototypeParam(c.number());
    return ffgl::mixedPointer(info != nullptr ? info->name.c_str() : nullptr);
}
FFMixed getParameterDefault(const Call& c) {
    const ParamInfo* info = prototypeParam(c.number());
    return info != nullptr ? floatResult(info->defaultValue) : fail();
}
FFMixed getParameterType(const Call& c) {
    const ParamInfo* info = prototypeParam(c.number());
    return info != nullptr ? ffgl::mixedUInt(info->type) : fail();
}
// An option parameter with three elements answers 3. Other types answer 1 even when their element
// list is empty, so asking for the name of element 0 can still give null.
FFMixed getNumElements(const Call& c) {
    const ParamInfo* info = prototypeParam(c.number());
    if (info == nullptr) return fail();
    return ffgl::mixedUInt(
        info->type == ffgl::kParamOption ? static_cast<FFUInt32>(info->elements.size()) : 1u);
}
FFMixed getParameterUsage(const Call& c) {
    const ParamInfo* info = prototypeParam(c.number());
    return info != nullptr ? ffgl::mixedUInt(info->usage) : fail();
}
FFMixed getParameterVisibility(const Call& c) {
    const ParamInfo* info = prototypeParam(c.number());
    return info != nullptr ? ffgl::mixedUInt(info->visibility) : fail();
}
FFMixed getPluginCaps(const Call& c) {
    Plugin* p = prototype();
    return p != nullptr ? ffgl::mixedUInt(p->capability(c.number())) : fail();
}
FFMixed getElementName(const Call& c) {
    const ParamElement* e = prototypeElement(c.record<const GetParamElementStruct>());
    return ffgl::mixedPointer(e != nullptr ? e->name.c_str() : nullptr);
}
// This is the prototype's value; one set through SetElementValue lives in that host instance and
// does not show here.
FFMixed getElementValue(const Call& c) {
    const ParamElement* e = prototypeElement(c.record<const GetParamElementStruct>());
    return e != nullptr ? floatResult(e->value) : fail();
}
FFMixed getRange(const Call& c) {
    auto* req = c.record<GetRangeStruct>();
    if (req == nullptr) return fail();
    const ParamInfo* info = prototypeParam(req->parameterNumber);
    if (info == nullptr) return fail();
    // Only range parameters report their stored limits. Other types answer 0 to 1 whatever the
    // record holds, so an option with five elements still reports 0 to 1.
    req->range.min = info->type == ffgl::kParamRange ? info->min : 0.0f;
    req->range.max = info->type == ffgl::kParamRange ? info->max : 1.0f;
    return success();
}
// A null request, a missing prototype and an unknown index all end as a null text, which
// copyToHostBuffer turns into failure. An empty group name is a success that writes nothing.
FFMixed getParameterGroup(const Call& c) {
    const auto* req = c.record<const GetStringStruct>();
    Plugin* p = prototype();
    const ParamInfo* info =
        (req != nullptr && p != nullptr) ? p->paramInfo(req->parameterNumber) : nullptr;
    return copyToHostBuffer(req, info != nullptr ? &info->group : nullptr);
}
FFMixed instantiateGL(const Call& c) { return instantiate(c.record<const FFGLViewportStruct>()); }

// Codes this plugin has nothing for: no short name, thumbnail, files or entries.

FFMixed answerNullPointer(const Call&) { return ffgl::mixedPointer(nullptr); }
FFMixed answerZero(const Call&) { return ffgl::mixedUInt(0); }
FFMixed answerFail(const Call&) { return fail(); }

// Per-instance codes: the instance is known to be non-null here.

FFMixed getParameterDisplay(const Call& c) {
    return ffgl::mixedPointer(c.instance->getParameterDisplay(c.number()));
}
// The new value arrives as float bits, so 0x3F000000 becomes 0.5. Whether the index and value are
// accepted is the instance's decision, passed back as the result.
FFMixed setParameter(const Call& c) {
    const auto* rec = c.record<const SetParameterStruct>();
    if (rec == nullptr) return fail();
    return result(c.instance->setFloatParameter(
        rec->ParameterNumber, ffgl::floatFromBits(rec->NewParameterValue.UIntValue)));
}
FFMixed getParameter(const Call& c) {
    return floatResult(c.instance->getFloatParameter(c.number()));
}
FFMixed getInputStatus(const Call& c) {
    return ffgl::mixedUInt(c.instance->getInputStatus(c.number()));
}
// The record is handed on as it came, null included; resize does the same.
FFMixed processOpenGL(const Call& c) {
    return result(c.instance->processOpenGL(c.record<const ProcessOpenGLStruct>()));
}
// The instance is gone after this call, so nothing may use c.instance afterwards.
FFMixed deinstantiateGL(const Call& c) { return deinstantiate(c.instance); }
// The time comes by pointer because a double does not fit the 32-bit number of FFMixed.
FFMixed setTime(const Call& c) {
    const auto* t = c.record<const double>();
    return t != nullptr ? result(c.instance->setTime(*t)) : fail();
}
FFMixed connect(const Call& c) {
    // The flag is set only after connect returns. If connect throws, the instance stays marked as
    // not connected and deinstantiate will not call disconnect for it.
    c.instance->connect();
    c.instance->setConnected(true);
    return success();
}
FFMixed disconnect(const Call& c) {
    c.instance->disconnect();
    c.instance->setConnected(false);
    return success();
}
FFMixed resize(const Call& c) {
    return result(c.instance->resize(c.record<const FFGLViewportStruct>()));
}
// Writes straight into this instance's own element list, without passing through
// setFloatParameter; other instances and the prototype keep their values.
FFMixed setElementValue(const Call& c) {
    const auto* rec = c.record<const SetParamElementValueStruct>();
    if (rec == nullptr) return fail();
    ParamInfo* info = c.instance->paramInfo(rec->ParameterNumber);
    if (info == nullptr || rec->ElementNumber >= info->elements.size()) return fail();
    info->elements[rec->ElementNumber].value =
        ffgl::floatFromBits(rec->NewParameterValue.UIntValue);
    return success();
}
FFMixed setBeatInfo(const Call& c) {
    const auto* rec = c.record<const SetBeatinfoStruct>();
    return rec != nullptr ? result(c.instance->setBeatInfo(rec->bpm, rec->barPhase)) : fail();
}
FFMixed setHostInfo(const Call& c) {
    const auto* rec = c.record<const SetHostinfoStruct>();
    return rec != nullptr ? result(c.instance->setHostInfo(rec->name, rec->version)) : fail();
}
FFMixed setSampleRate(const Call& c) { return result(c.instance->setSampleRate(c.number())); }
FFMixed getParameterEvents(const Call& c) {
    auto* rec = c.record<ParamEventsStruct>();
    if (rec == nullptr) return fail();
    c.instance->onParameterEvents();
    // With a count of zero the events buffer is never touched, so it may be null.
    rec->numEvents = 0; // this plugin never raises parameter events
    return success();
}
FFMixed getParameterDisplayName(const Call& c) {
    const auto* req = c.record<const GetStringStruct>();
    // Read from the instance, not the prototype, so a display name changed on one instance is
    // answered for that instance.
    const ParamInfo* info = req != nullptr ? c.instance->paramInfo(req->parameterNumber) : nullptr;
    return copyToHostBuffer(req, info != nullptr ? &info->displayName : nullptr);
}

/// One handler per row of `ffgl::kCodes`, in the same order.
constexpr Handler kHandlers[] = {
    {ffgl::GetInfo, getInfo, Refusal::Fail},
    {ffgl::Deinitialise, deinitialise, Refusal::Fail},
    {ffgl::GetNumParameters, getNumParameters, Refusal::Fail},
    {ffgl::GetParameterName, getParameterName, Refusal::Fail},
    {ffgl::GetParameterDefault, getParameterDefault, Refusal::Fail},
    {ffgl::GetParameterDisplay, getParameterDisplay, Refusal::NullPointer},
    {ffgl::SetParameter, setParameter, Refusal::Fail},
    {ffgl::GetParameter, getParameter, Refusal::Fail},
    {ffgl::GetPluginCaps, getPluginCaps, Refusal::Fail},
    {ffgl::GetExtendedInfo, getExtendedInfo, Refusal::Fail},
    {ffgl::GetParameterType, getParameterType, Refusal::Fail},
    {ffgl::GetInputStatus, getInputStatus, Refusal::Fail},
    {ffgl::ProcessOpenGL, processOpenGL, Refusal::Fail},
    {ffgl::InstantiateGL, instantiateGL, Refusal::Fail},
    {ffgl::DeinstantiateGL, deinstantiateGL, Refusal::Fail},
    {ffgl::SetTime, setTime, Refusal::Fail},
    {ffgl::Connect, connect, Refusal::Fail},
    {ffgl::Disconnect, disconnect, Refusal::Fail},
    {ffgl::Resize, resize, Refusal::Fail},
    {ffgl::GetNumElements, getNumElements, Refusal::Fail},
    {ffgl::GetParameterUsage, getParameterUsage, Refusal::Fail},
    {ffgl::GetShortName, answerNullPointer, Refusal::Fail},
    {ffgl::Initialise, initialise, Refusal::Fail},
    {ffgl::GetElementName, getElementName, Refusal::Fail},
    {ffgl::GetElementValue, getElementValue, Refusal::Fail},
    {ffgl::SetElementValue, setElementValue, Refusal::Fail},
    {ffgl::SetBeatInfo, setBeatInfo, Refusal::Fail},
    {ffgl::SetHostInfo, setHostInfo, Refusal::Fail},
    {ffgl::SetSampleRate, setSampleRate, Refusal::Fail},
    {ffgl::GetRange, getRange, Refusal::Fail},
    {ffgl::GetThumbnail, answerFail, Refusal::Fail},
    {ffgl::GetNumFileExtensions, answerZero, Refusal::Fail},
    {ffgl::GetFileExtension, answerNullPointer, Refusal::Fail},
    {ffgl::GetParameterVisibility, getParameterVisibility, Refusal::Fail},
    {ffgl::GetParameterEvents, getParameterEvents, Refusal::Fail},
    {ffgl::GetNumEntries, answerZero, Refusal::Fail},
    {ffgl::GetEntry, answerZero, Refusal::Fail},
    {ffgl::EnablePluginCap, answerFail, Refusal::Fail},
    {ffgl::GetParameterGroup, getParameterGroup, Refusal::Fail},
    {ffgl::GetParameterDisplayName, getParameterDisplayName, Refusal::Fail},
};

// The length is compared first, so the loop cannot index past the shorter table.
constexpr bool handlersFollowCodes() {
    if (sizeof kHandlers / sizeof kHandlers[0] != ffgl::kCodeCount) return false;
    for (std::size_t i = 0; i < ffgl::kCodeCount; ++i)
        if (kHandlers[i].code != ffgl::kCodes[i].code) return false;
    return true;
}
// dispatch indexes both tables with one number, so a new code needs its row at the same place in
// each; otherwise the build stops here.
static_assert(handlersFollowCodes(), "one handler per function code, in the list's order");

} // namespace

int liveInstanceCount() { return gLiveInstances; }

FFMixed dispatch(FFUInt32 code, FFMixed input, FFInstanceID instanceId) {
    for (std::size_t i = 0; i < ffgl::kCodeCount; ++i) {
        if (ffgl::kCodes[i].code != code) continue;
        // instantiate handed out a Plugin pointer, so casting the untyped ID back to exactly that
        // type is valid.
        auto* instance = static_cast<Plugin*>(instanceId);
        // Refusing here is what lets per-instance handlers use c.instance unchecked. Without an
        // instance, GetParameterDisplay (7) answers a null pointer, while GetParameter (9) answers
        // kFail.
        if (ffgl::kCodes[i].scope == ffgl::Scope::Instance && instance == nullptr)
            return kHandlers[i].withoutInstance == Refusal::NullPointer
                       ? ffgl::mixedPointer(nullptr)
                       : fail();
        return kHandlers[i].answer(Call{input, instance});
    }
    // A code with no row, such as 1, ends here.
    return fail();
}

} // namespace fx

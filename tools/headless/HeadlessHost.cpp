// The host side of each plugMain conversation: records in, answers decoded.
#include "tools/headless/HeadlessHost.h"

#include "tools/headless/DefaultStateCheck.h"

#include <cstdint>
#include <cstdio>

namespace fx::headless {

namespace {

// Wraps a plugin's single entry point in typed calls. The methods that talk to the plugin pass
// their argument as a plain integer or as the address of a local record, send it with a function
// code through callUInt or callPtr, and decode the answer as a status, a float's bits, a pointer
// or text. Queries about the plugin as a whole pass a null instance; the rest take the handle that
// instantiate returned. Creating, destroying and drawing first go through checkDrawState, which
// reports GL state that differs from the defaults.
constexpr FFUInt32 kNameBufferBytes = 256;

// A pointer answer fails as null or as the 32-bit failure code in the whole 64-bit value.
void* pointerOrNull(FFMixed result) {
    const auto raw = reinterpret_cast<std::uintptr_t>(result.PointerValue);
    return raw == ffgl::kFail ? nullptr : result.PointerValue;
}

// Copies the text at once, so the result does not depend on how long the plugin keeps its buffer.
// A null or failed answer becomes nullopt.
std::optional<std::string> textOrNothing(FFMixed result) {
    const char* text = static_cast<const char*>(pointerOrNull(result));
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

} // namespace

void HeadlessHost::writeToStandardError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void HeadlessHost::checkDrawState(FFUInt32 code) const {
    // With nobody to report to, the GL state is not even queried.
    if (!report_) return;
    // Reported once per change: a host that keeps a wrong state hears of it once, not per frame.
    std::string found = describeNonDefaultDrawState();
    if (found == lastReported_) return;
    // A return to the default state is stored too, without a message, so the same deviation is
    // reported again if it comes back later.
    lastReported_ = std::move(found);
    if (!lastReported_.empty())
        report_("warning: the GL state before plugMain code " + std::to_string(code) +
                " is not the default a plugin relies on: " + lastReported_);
}

// Hands out the address the plugin answered, not a copy, so the caller reads the plugin's own
// record. Null means the plugin gave no record.
const PluginInfoStruct* HeadlessHost::pluginInfo() const {
    return static_cast<const PluginInfoStruct*>(
        pointerOrNull(plugin_->callUInt(ffgl::GetInfo, 0, nullptr)));
}

const PluginExtendedInfoStruct* HeadlessHost::extendedInfo() const {
    return static_cast<const PluginExtendedInfoStruct*>(
        pointerOrNull(plugin_->callUInt(ffgl::GetExtendedInfo, 0, nullptr)));
}

FFUInt32 HeadlessHost::initialise() const {
    return plugin_->callUInt(ffgl::Initialise, 0, nullptr).UIntValue;
}

FFUInt32 HeadlessHost::deinitialise() const {
    return plugin_->callUInt(ffgl::Deinitialise, 0, nullptr).UIntValue;
}

FFUInt32 HeadlessHost::capability(FFUInt32 capability) const {
    return plugin_->callUInt(ffgl::GetPluginCaps, capability, nullptr).UIntValue;
}

FFUInt32 HeadlessHost::enableCapability(FFUInt32 capability) const {
    return plugin_->callUInt(ffgl::EnablePluginCap, capability, nullptr).UIntValue;
}

// A failure code is passed on unchanged. Test for kFail before using the result as a loop bound,
// as parameters and findParameter do.
FFUInt32 HeadlessHost::parameterCount() const {
    return plugin_->callUInt(ffgl::GetNumParameters, 0, nullptr).UIntValue;
}

std::optional<std::string> HeadlessHost::parameterName(FFUInt32 index) const {
    return textOrNothing(plugin_->callUInt(ffgl::GetParameterName, index, nullptr));
}

float HeadlessHost::parameterDefault(FFUInt32 index) const {
    // The float travels as its bit pattern in the integer field and is reinterpreted, not
    // converted: 0x3F800000 comes back as 1.0.
    return ffgl::floatFromBits(
        plugin_->callUInt(ffgl::GetParameterDefault, index, nullptr).UIntValue);
}

FFUInt32 HeadlessHost::parameterType(FFUInt32 index) const {
    return plugin_->callUInt(ffgl::GetParameterType, index, nullptr).UIntValue;
}

std::optional<RangeStruct> HeadlessHost::parameterRange(FFUInt32 index) const {
    // One record serves both directions: the parameter number goes in, and the range is read back
    // from it only if the plugin answers success.
    GetRangeStruct query{};
    query.parameterNumber = index;
    if (plugin_->callPtr(ffgl::GetRange, &query, nullptr).UIntValue != ffgl::kSuccess)
        return std::nullopt;
    return query.range;
}

FFUInt32 HeadlessHost::elementCount(FFUInt32 index) const {
    return plugin_->callUInt(ffgl::GetNumElements, index, nullptr).UIntValue;
}

std::optional<std::string> HeadlessHost::elementName(FFUInt32 index, FFUInt32 element) const {
    GetParamElementStruct query{index, element};
    return textOrNothing(plugin_->callPtr(ffgl::GetElementName, &query, nullptr));
}

float HeadlessHost::elementValue(FFUInt32 index, FFUInt32 element) const {
    GetParamElementStruct query{index, element};
    return ffgl::floatFromBits(plugin_->callPtr(ffgl::GetElementValue, &query, nullptr).UIntValue);
}

std::optional<std::string> HeadlessHost::parameterDisplayText(FFInstanceID instance,
                                                              FFUInt32 index) const {
    return textOrNothing(plugin_->callUInt(ffgl::GetParameterDisplay, index, instance));
}

// Unlike parameterName, this lends the plugin a buffer to write into. The buffer starts zeroed, so
// a plugin that reports success without writing yields an empty name.
std::optional<std::string> HeadlessHost::parameterDisplayName(FFInstanceID instance,
                                                              FFUInt32 index) const {
    // One byte more than offered keeps a terminator even when the plugin fills the buffer.
    char buffer[kNameBufferBytes + 1] = {};
    GetStringStruct query{};
    query.parameterNumber = index;
    query.stringBuffer.address = buffer;
    query.stringBuffer.maxToWrite = kNameBufferBytes;
    if (plugin_->callPtr(ffgl::GetParameterDisplayName, &query, instance).UIntValue !=
        ffgl::kSuccess)
        return std::nullopt;
    return std::string(buffer);
}

// Builds each entry from one plugin call per property. A failed count gives an empty list, a
// failed name an empty string, and a failed range leaves min and max as ParameterInfo initialises
// them.
std::vector<ParameterInfo> HeadlessHost::parameters(FFInstanceID instance) const {
    std::vector<ParameterInfo> list;
    const FFUInt32 count = parameterCount();
    if (count == ffgl::kFail) return list;
    for (FFUInt32 index = 0; index < count; ++index) {
        ParameterInfo info;
        info.index = index;
        info.name = parameterName(index).value_or("");
        // Display names are asked of an instance, so without one the field keeps its initial
        // value.
        if (instance != nullptr)
            info.displayName = parameterDisplayName(instance, index).value_or("");
        info.type = parameterType(index);
        info.defaultValue = parameterDefault(index);
        if (const std::optional<RangeStruct> range = parameterRange(index)) {
            info.min = range->min;
            info.max = range->max;
        }
        if (info.type == ffgl::kParamOption) {
            const FFUInt32 elements = elementCount(index);
            // A failed count is caught in the loop condition, so no element is asked for. A failed
            // label still takes its place as an empty string, which keeps positions in
            // optionLabels equal to element numbers.
            for (FFUInt32 element = 0; elements != ffgl::kFail && element < elements; ++element)
                info.optionLabels.push_back(elementName(index, element).value_or(""));
        }
        list.push_back(std::move(info));
    }
    return list;
}

// Compares whole names, case included, and the lowest index wins if two parameters share one. Each
// search asks the plugin again, so keep the index when it is needed often.
std::optional<FFUInt32> HeadlessHost::findParameter(const std::string& name) const {
    const FFUInt32 count = parameterCount();
    if (count == ffgl::kFail) return std::nullopt;
    for (FFUInt32 index = 0; index < count; ++index)
        if (parameterName(index) == name) return index;
    return std::nullopt;
}

FFInstanceID HeadlessHost::instantiate(FFUInt32 width, FFUInt32 height) const {
    return instantiate(FFGLViewportStruct{0, 0, width, height});
}

FFInstanceID HeadlessHost::instantiate(const FFGLViewportStruct& viewport) const {
    // The plugin receives a writable pointer, so it gets a copy and the caller's viewport stays as
    // it was.
    FFGLViewportStruct record = viewport;
    checkDrawState(ffgl::InstantiateGL);
    return pointerOrNull(plugin_->callPtr(ffgl::InstantiateGL, &record, nullptr));
}

FFUInt32 HeadlessHost::deinstantiate(FFInstanceID instance) const {
    checkDrawState(ffgl::DeinstantiateGL);
    return plugin_->callUInt(ffgl::DeinstantiateGL, 0, instance).UIntValue;
}

FFUInt32 HeadlessHost::resize(FFInstanceID instance, FFUInt32 width, FFUInt32 height) const {
    FFGLViewportStruct record{0, 0, width, height};
    return plugin_->callPtr(ffgl::Resize, &record, instance).UIntValue;
}

FFUInt32 HeadlessHost::setParameter(FFInstanceID instance, FFUInt32 index, float value) const {
    SetParameterStruct record{};
    record.ParameterNumber = index;
    // Both writes go to the same storage, so the null has to come first; in the other order it
    // would wipe the value. For 0.5f the bits written are 0x3F000000.
    record.NewParameterValue.PointerValue = nullptr; // upper half zero under the float bits
    record.NewParameterValue.UIntValue = ffgl::floatToBits(value);
    return plugin_->callPtr(ffgl::SetParameter, &record, instance).UIntValue;
}

float HeadlessHost::getParameter(FFInstanceID instance, FFUInt32 index) const {
    return ffgl::floatFromBits(plugin_->callUInt(ffgl::GetParameter, index, instance).UIntValue);
}

FFUInt32 HeadlessHost::setTime(FFInstanceID instance, double seconds) const {
    // Points at this call's own copy of the double, so the address is good only until the call
    // returns.
    return plugin_->callPtr(ffgl::SetTime, &seconds, instance).UIntValue;
}

FFUInt32 HeadlessHost::setBeatInfo(FFInstanceID instance, float bpm, float barPhase) const {
    SetBeatinfoStruct record{bpm, barPhase};
    return plugin_->callPtr(ffgl::SetBeatInfo, &record, instance).UIntValue;
}

FFUInt32 HeadlessHost::connect(FFInstanceID instance) const {
    return plugin_->callUInt(ffgl::Connect, 0, instance).UIntValue;
}

FFUInt32 HeadlessHost::disconnect(FFInstanceID instance) const {
    return plugin_->callUInt(ffgl::Disconnect, 0, instance).UIntValue;
}

void HeadlessHost::bindOutput(const OutputTarget& target) {
    // GL_FRAMEBUFFER sets the draw and the read binding together, so reads also come from the
    // target.
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glViewport(0, 0, static_cast<GLsizei>(target.width()), static_cast<GLsizei>(target.height()));
}

// Draws with whatever is bound at the moment. hostFramebuffer is only told to the plugin, not
// bound here, so the caller must bind it and set the viewport first, as process does through
// bindOutput.
FFUInt32 HeadlessHost::processFrame(FFInstanceID instance,
                                    const std::vector<FFGLTextureStruct>& inputs,
                                    GLuint hostFramebuffer) const {
    // The plugin gets its own copies, so it cannot change the caller's records.
    std::vector<FFGLTextureStruct> records = inputs;
    // Addresses are collected only once records has its final size, since growth would move the
    // elements. Both vectors outlive the plugin call.
    std::vector<FFGLTextureStruct*> pointers;
    for (FFGLTextureStruct& record : records)
        pointers.push_back(&record);
    ProcessOpenGLStruct process{};
    process.numInputTextures = static_cast<FFUInt32>(pointers.size());
    // data() of an empty vector need not be null, so the case without inputs is spelled out: count
    // 0 and a null array.
    process.inputTextures = pointers.empty() ? nullptr : pointers.data();
    process.HostFBO = hostFramebuffer;
    // Runs last before the call, so it sees the state the plugin will meet.
    checkDrawState(ffgl::ProcessOpenGL);
    return plugin_->callPtr(ffgl::ProcessOpenGL, &process, instance).UIntValue;
}

FFUInt32 HeadlessHost::process(FFInstanceID instance, const std::vector<FFGLTextureStruct>& inputs,
                               const OutputTarget& target) const {
    // Binding first makes the framebuffer named in the record the one that is really bound when
    // the plugin starts.
    bindOutput(target);
    return processFrame(instance, inputs, target.framebuffer());
}

// Shorthand for an effect with a single input: its record becomes a one-element list for the
// overload above.
FFUInt32 HeadlessHost::process(FFInstanceID instance, const InputTexture& input,
                               const OutputTarget& target) const {
    return process(instance, std::vector<FFGLTextureStruct>{input.record()}, target);
}

} // namespace fx::headless

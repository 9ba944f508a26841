// Parameter information records and capability answers.
#include "host/CFFGLPluginManager.h"

namespace fx {

// Parameter records sit in a vector and are looked up by position, so the order of the register
// calls decides which index reaches which parameter. Registering may reallocate the vector, so a
// pointer from paramInfo() must not be kept across a later registration.
const ParamInfo* CFFGLPluginManager::paramInfo(FFUInt32 index) const {
    return index < paramInfos_.size() ? &paramInfos_[index] : nullptr;
}

ParamInfo* CFFGLPluginManager::paramInfo(FFUInt32 index) {
    return index < paramInfos_.size() ? &paramInfos_[index] : nullptr;
}

FFUInt32 CFFGLPluginManager::capability(FFUInt32 code) const {
    switch (code) {
    case ffgl::CapSetTime: return 1;
    case ffgl::CapMinInputFrames: return minInputs_;
    case ffgl::CapMaxInputFrames: return maxInputs_;
    case ffgl::CapTopLeftTextureOrientation: return topLeftOrientation_ ? 1 : 0;
    default: return 0;
    }
}

void CFFGLPluginManager::registerRangeInfo(const std::string& name, float defaultValue, float min,
                                           float max) {
    ParamInfo info;
    info.index = numParams();
    info.name = name;
    info.displayName = name;
    info.type = ffgl::kParamRange;
    info.defaultValue = defaultValue;
    info.min = min;
    info.max = max;
    // A range gets a single unnamed element that carries its default value.
    info.elements.push_back({std::string(), defaultValue});
    paramInfos_.push_back(std::move(info));
}

void CFFGLPluginManager::registerOptionInfo(const std::string& name,
                                            const std::vector<std::string>& labels,
                                            float defaultIndex) {
    ParamInfo info;
    info.index = numParams();
    info.name = name;
    info.displayName = name;
    info.type = ffgl::kParamOption;
    info.defaultValue = defaultIndex;
    // The range stays 0 to 1 however many options there are. The elements carry the option values:
    // three labels get 0, 1 and 2, and defaultIndex is on that same scale.
    info.min = 0.0f;
    info.max = 1.0f;
    for (std::size_t i = 0; i < labels.size(); ++i)
        info.elements.push_back({labels[i], static_cast<float>(i)});
    paramInfos_.push_back(std::move(info));
}

void CFFGLPluginManager::setParamDisplayName(FFUInt32 index, std::string displayName) {
    // An index past the end is ignored without any report to the caller.
    if (ParamInfo* info = paramInfo(index)) info->displayName = std::move(displayName);
}

} // namespace fx

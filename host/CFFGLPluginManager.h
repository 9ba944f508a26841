// What the host is told about an instance's parameters and capabilities: one information
// record per parameter, registered under the next host index when the parameter is declared.
#pragma once

#include "host/FfglAbi.h"

#include <string>
#include <vector>

namespace fx {

struct ParamElement {
    std::string name;
    float value = 0.0f;
};

struct ParamInfo {
    FFUInt32 index = 0;
    std::string name;
    std::string displayName;
    FFUInt32 type = ffgl::kParamRange;
    float defaultValue = 0.0f; ///< range units, or the default option index
    float min = 0.0f;
    float max = 1.0f;
    std::vector<ParamElement> elements;
    std::string group;
    FFUInt32 visibility = 1;
    FFUInt32 usage = 0;
};

class CFFGLPluginManager {
public:
    CFFGLPluginManager() = default;
    virtual ~CFFGLPluginManager() = default;
    CFFGLPluginManager(const CFFGLPluginManager&) = delete;
    CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

    FFUInt32 numParams() const { return static_cast<FFUInt32>(paramInfos_.size()); }
    /// Null for an index at or beyond the end.
    const ParamInfo* paramInfo(FFUInt32 index) const;
    ParamInfo* paramInfo(FFUInt32 index);

    FFUInt32 minInputs() const { return minInputs_; }
    FFUInt32 maxInputs() const { return maxInputs_; }
    bool supportsTopLeftTextureOrientation() const { return topLeftOrientation_; }
    /// Answer to a capability query (code 10).
    FFUInt32 capability(FFUInt32 code) const;

protected:
    void setMinInputs(FFUInt32 n) { minInputs_ = n; }
    void setMaxInputs(FFUInt32 n) { maxInputs_ = n; }
    void setTopLeftTextureOrientation(bool on) { topLeftOrientation_ = on; }
    void registerRangeInfo(const std::string& name, float defaultValue, float min, float max);
    void registerOptionInfo(const std::string& name, const std::vector<std::string>& labels,
                            float defaultIndex);
    void setParamDisplayName(FFUInt32 index, std::string displayName);

private:
    std::vector<ParamInfo> paramInfos_;
    FFUInt32 minInputs_ = 1;
    FFUInt32 maxInputs_ = 1;
    bool topLeftOrientation_ = false;
};

} // namespace fx

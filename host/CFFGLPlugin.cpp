// Host-supplied state: stored when it arrives, read at the next frame.
#include "host/CFFGLPlugin.h"

#include "platform/platform.h"

namespace fx {

// Values from the host are only stored here, with no GL work, and the clock's start stamp is taken
// at construction.
CFFGLPlugin::CFFGLPlugin() { clock_.startStamp = platform::systemClockNanoseconds(); }

FFResult CFFGLPlugin::setTime(double seconds) {
    clock_.hostTime = seconds;
    return ffgl::kSuccess;
}

FFResult CFFGLPlugin::setBeatInfo(float bpm, float barPhase) {
    clock_.bpm = bpm;
    clock_.barPhase = barPhase;
    return ffgl::kSuccess;
}

FFResult CFFGLPlugin::setHostInfo(const char* name, const char* version) {
    // A null pointer becomes an empty string, since a std::string must not be assigned from null.
    hostName_ = name != nullptr ? name : "";
    hostVersion_ = version != nullptr ? version : "";
    return ffgl::kSuccess;
}

FFUInt32 CFFGLPlugin::getInputStatus(FFUInt32 index) { return index == 0 ? 1 : ffgl::kFail; }

FFResult CFFGLPlugin::resize(const FFGLViewportStruct* viewport) {
    // A null viewport fails and leaves the last stored size in force.
    if (viewport == nullptr) return ffgl::kFail;
    viewport_ = *viewport;
    return ffgl::kSuccess;
}

} // namespace fx

// One plugin instance as the host sees it: the virtual operations behind the per-instance
// function codes, plus the host-supplied state (viewport, time, beat, host information).
#pragma once

#include "host/CFFGLPluginManager.h"
#include "host/FrameClock.h"

#include <string>

namespace fx {

using FFResult = FFUInt32;

class CFFGLPlugin : public CFFGLPluginManager {
public:
    CFFGLPlugin();
    ~CFFGLPlugin() override = default;

    // Virtual operations, in slot order.
    virtual FFResult initGL(const FFGLViewportStruct* viewport) = 0;
    virtual FFResult deInitGL() = 0;
    /// Display text of a parameter's value; null for a bad index.
    virtual const char* getParameterDisplay(FFUInt32 index) = 0;
    virtual FFResult setFloatParameter(FFUInt32 index, float value) = 0;
    virtual FFResult setTextParameter(FFUInt32 index, const char* text) = 0;
    virtual float getFloatParameter(FFUInt32 index) = 0;
    virtual const char* getTextParameter(FFUInt32 index) = 0;
    virtual FFResult processOpenGL(const ProcessOpenGLStruct* process) = 0;
    virtual FFResult setTime(double seconds);
    virtual FFResult setBeatInfo(float bpm, float barPhase);
    virtual FFResult setHostInfo(const char* name, const char* version);
    virtual FFResult setSampleRate(FFUInt32 rate) = 0;
    virtual void onParameterEvents() {}
    virtual FFUInt32 getInputStatus(FFUInt32 index);
    virtual const char* getShortName() { return nullptr; }
    virtual void connect() {}
    virtual void disconnect() {}
    virtual FFResult resize(const FFGLViewportStruct* viewport);

    const FFGLViewportStruct& viewport() const { return viewport_; }
    FrameClock& clock() { return clock_; }
    const FrameClock& clock() const { return clock_; }
    bool isConnected() const { return connected_; }
    void setConnected(bool on) { connected_ = on; }

protected:
    FFGLViewportStruct viewport_ = {0, 0, 0, 0};
    FrameClock clock_;
    std::string hostName_;
    std::string hostVersion_;
    FFUInt32 sampleRate_ = 0;
    bool connected_ = false;
};

} // namespace fx

// The FFGL layer's instance with parameters, a main program and a full-screen quad: parameter
// exchange, uniform upload, the frame clock and the GL life cycle of one instance.
#pragma once

#include "gl/Program.h"
#include "gl/ScreenQuad.h"
#include "host/CFFGLPlugin.h"
#include "host/Param.h"

#include <string>
#include <vector>

namespace fx {

class Plugin : public CFFGLPlugin {
public:
    Plugin();
    ~Plugin() override;

    FFResult initGL(const FFGLViewportStruct* viewport) override;
    FFResult deInitGL() override;
    const char* getParameterDisplay(FFUInt32 index) override;
    FFResult setFloatParameter(FFUInt32 index, float value) override;
    FFResult setTextParameter(FFUInt32 index, const char* text) override;
    float getFloatParameter(FFUInt32 index) override;
    const char* getTextParameter(FFUInt32 index) override;
    FFResult processOpenGL(const ProcessOpenGLStruct* process) override;
    FFResult setSampleRate(FFUInt32 rate) override;

    // Hooks for the layers above, in slot order.
    virtual bool initGLHook() { return true; }
    virtual void updateHook() {}
    virtual FFResult render(const ProcessOpenGLStruct* process);
    virtual void releaseGLHook() {}

    const std::vector<ParamPtr>& params() const { return params_; }
    /// GL name of the compiled main program (0 before GL initialisation), for diagnostics.
    GLuint mainProgramName() const { return mainProgram_.name(); }
    /// First parameter whose name equals `name` exactly, or null.
    const Param* findParam(const std::string& name) const;
    /// Index of that parameter, or -1.
    int findParamIndex(const std::string& name) const;

    /// The text the main fragment shader is built from (headers and parameter uniforms added).
    const std::string& fragmentShaderBase() const { return fragmentShaderBase_; }
    /// The complete main fragment source: FFGL headers, one uniform per parameter, the base.
    std::string mainFragmentSource() const;

protected:
    void addRangeParam(const std::string& name, float defaultValue, float min, float max);
    void addOptionParam(const std::string& name, const std::vector<std::string>& labels,
                        float defaultIndex);
    void setFragmentShader(std::string text) { fragmentShaderBase_ = std::move(text); }
    /// Sends the standard uniforms and every parameter uniform to another program built with
    /// the same headers (the program must be current).
    void uploadFrameUniformsTo(Program& program);
    /// The FFGL headers and one uniform per parameter, as the main program starts.
    std::string fragmentPrelude() const;
    /// Parameters declared from here on send the shaders their default in place of a value that
    /// is not finite (the stored value stays as the host sent it).
    void substituteNonFiniteFromHere() { firstSubstitutedParam_ = params_.size(); }
    /// Whether parameter `index` sends the shaders its default in place of a non-finite value.
    bool substitutesNonFinite(std::size_t index) const { return index >= firstSubstitutedParam_; }

    Program mainProgram_;
    ScreenQuad quad_;

private:
    void uploadFrameUniforms();
    /// What the shaders receive for parameter `index`.
    float uniformValue(std::size_t index) const;

    std::vector<ParamPtr> params_;
    std::string fragmentShaderBase_;
    std::vector<GLint> paramLocations_; ///< resolved once per compiled main program
    std::size_t firstSubstitutedParam_ = static_cast<std::size_t>(-1);
    GLint timeLoc_ = -1, deltaTimeLoc_ = -1, frameLoc_ = -1, resolutionLoc_ = -1, bpmLoc_ = -1,
          phaseLoc_ = -1;
    bool locationsResolved_ = false;
    const void* programContext_ = nullptr; ///< the context of GL initialisation, while held
};

} // namespace fx

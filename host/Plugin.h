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

/// Where one program keeps the standard uniforms and one uniform per parameter, looked up once
/// per program: -1 for a name the program does not use.
struct FrameUniformLocations {
    GLuint program = 0; ///< the program looked up, 0 for none
    GLint time = -1, deltaTime = -1, frame = -1, resolution = -1, bpm = -1, phase = -1;
    std::vector<GLint> params;
    /// Forgets the program, so the next upload looks up again (after GL re-initialisation).
    void reset() { program = 0; }
};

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
    /// Draws the frame with the main program bound. It sends the frame's standard and parameter
    /// uniforms (uploadFrameUniformsTo) to the program it draws with, once: this one sends them
    /// to the main program.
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
    /// Sends the standard uniforms and every parameter uniform to a program built with the main
    /// program's headers (the program must be current), at the locations `loc` keeps for it.
    void uploadFrameUniformsTo(Program& program, FrameUniformLocations& loc);
    /// The same, looking every name up in the program's own cache.
    void uploadFrameUniformsTo(Program& program);
    /// The FFGL headers and one uniform per parameter, as the main program starts.
    std::string fragmentPrelude() const;
    /// Parameters declared from here on send the shaders their default in place of a value that
    /// is not finite (the stored value stays as the host sent it).
    void substituteNonFiniteFromHere() { firstSubstitutedParam_ = params_.size(); }
    /// Whether parameter `index` sends the shaders its default in place of a non-finite value.
    bool substitutesNonFinite(std::size_t index) const { return index >= firstSubstitutedParam_; }

    Program mainProgram_;
    FrameUniformLocations mainFrameLoc_; ///< of mainProgram_
    ScreenQuad quad_;

private:
    /// What the shaders receive for parameter `index`.
    float uniformValue(std::size_t index) const;

    std::vector<ParamPtr> params_;
    std::string fragmentShaderBase_;
    std::size_t firstSubstitutedParam_ = static_cast<std::size_t>(-1);
    const void* programContext_ = nullptr; ///< the context of GL initialisation, while held
};

} // namespace fx

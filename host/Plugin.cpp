// Parameter exchange, the frame's uniform upload and the GL life cycle of one instance.
#include "host/Plugin.h"

#include "gl/EmbeddedShaders.h"
#include "gl/ScopedState.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace fx {
namespace {

// One display buffer for all instances, valid until the next display call. Sixteen visible
// characters plus a terminator, so a host reading it as a C string stays inside the buffer.
char displayText[17];

} // namespace

Plugin::Plugin() = default;

Plugin::~Plugin() = default;

// The order of these calls sets the parameter index. uniformValue reads paramInfo at an index of
// params_, so a parameter has to be stored and registered together, in the same order.
void Plugin::addRangeParam(const std::string& name, float defaultValue, float min, float max) {
    params_.push_back(std::make_shared<ParamRange>(name, defaultValue, min, max));
    registerRangeInfo(name, defaultValue, min, max);
}

void Plugin::addOptionParam(const std::string& name, const std::vector<std::string>& labels,
                            float defaultIndex) {
    std::vector<ParamOption::Option> options;
    for (std::size_t i = 0; i < labels.size(); ++i)
        options.push_back({labels[i], static_cast<float>(i)});
    // The constructor passes defaultIndex through setValue, so an index outside the list starts as
    // 0: with three labels, 3 is stored as 0. The registered info receives the index as given.
    params_.push_back(std::make_shared<ParamOption>(name, std::move(options), defaultIndex));
    registerOptionInfo(name, labels, defaultIndex);
}

const Param* Plugin::findParam(const std::string& name) const {
    const int i = findParamIndex(name);
    return i < 0 ? nullptr : params_[static_cast<std::size_t>(i)].get();
}

int Plugin::findParamIndex(const std::string& name) const {
    for (std::size_t i = 0; i < params_.size(); ++i)
        if (params_[i]->name() == name) return static_cast<int>(i);
    return -1;
}

const char* Plugin::getParameterDisplay(FFUInt32 index) {
    if (index >= params_.size()) return nullptr;
    std::memset(displayText, 0, sizeof displayText);
    char full[64];
    // The largest finite float needs 39 digits, a point, six decimals and perhaps a sign, 47
    // characters at most, so the text fits in 64 bytes. A value of 0.5 shows as 0.500000.
    std::snprintf(full, sizeof full, "%f", static_cast<double>(params_[index]->value()));
    std::memcpy(displayText, full, std::min<std::size_t>(std::strlen(full), 16));
    return displayText;
}

FFResult Plugin::setFloatParameter(FFUInt32 index, float value) {
    if (index >= params_.size()) return ffgl::kFail;
    // The parameter kind decides what is kept: a range stores any number, an option may fall back
    // to 0. The host gets success in both cases and can read the kept value back with
    // getFloatParameter.
    params_[index]->setValue(value);
    return ffgl::kSuccess;
}

FFResult Plugin::setTextParameter(FFUInt32, const char*) {
    return ffgl::kFail; // no text or file parameters
}

float Plugin::getFloatParameter(FFUInt32 index) {
    return index < params_.size() ? params_[index]->value() : 0.0f;
}

const char* Plugin::getTextParameter(FFUInt32) { return nullptr; }

FFResult Plugin::setSampleRate(FFUInt32 rate) {
    sampleRate_ = rate;
    return ffgl::kSuccess;
}

std::string Plugin::mainFragmentSource() const { return fragmentPrelude() + fragmentShaderBase_; }

std::string Plugin::fragmentPrelude() const {
    std::string src = shaderText("library/ffgl_fragment_header.glsl");
    src += shaderText("library/ffgl_effect_header.glsl");
    // Options are declared as float too, since the shader receives the index. The name goes into
    // the source unchanged, so it has to be a valid GLSL identifier.
    for (const ParamPtr& p : params_) {
        src += "uniform float ";
        src += p->name();
        src += ";\n";
    }
    return src;
}

void Plugin::uploadFrameUniformsTo(Program& program, FrameUniformLocations& loc) {
    // Locations are looked up again only when the GL name differs from the cached one. GL may hand
    // out a freed name again, which this comparison cannot notice, hence the reset calls in initGL
    // and deInitGL.
    if (loc.program != program.name() || loc.program == 0) {
        loc.program = program.name();
        loc.time = program.location("time");
        loc.deltaTime = program.location("deltaTime");
        loc.frame = program.location("frame");
        loc.resolution = program.location("resolution");
        loc.bpm = program.location("bpm");
        loc.phase = program.location("phase");
        // Sized once per lookup, while the upload loop below runs to params_.size(); parameters
        // therefore have to be declared before the first upload.
        loc.params.assign(params_.size(), -1);
        for (std::size_t i = 0; i < params_.size(); ++i)
            loc.params[i] = program.location(params_[i]->name());
    }
    // GL ignores an upload to location -1, so a shader may leave out any of these uniforms.
    glUniform1f(loc.time, clock_.time);
    glUniform1f(loc.deltaTime, clock_.deltaTime);
    glUniform1i(loc.frame, clock_.frame);
    glUniform2f(loc.resolution, static_cast<float>(viewport_.width),
                static_cast<float>(viewport_.height));
    glUniform1f(loc.bpm, clock_.bpm);
    glUniform1f(loc.phase, clock_.barPhase);
    for (std::size_t i = 0; i < params_.size(); ++i)
        glUniform1f(loc.params[i], uniformValue(i));
}

void Plugin::uploadFrameUniformsTo(Program& program) {
    glUniform1f(program.location("time"), clock_.time);
    glUniform1f(program.location("deltaTime"), clock_.deltaTime);
    glUniform1i(program.location("frame"), clock_.frame);
    glUniform2f(program.location("resolution"), static_cast<float>(viewport_.width),
                static_cast<float>(viewport_.height));
    glUniform1f(program.location("bpm"), clock_.bpm);
    glUniform1f(program.location("phase"), clock_.barPhase);
    for (std::size_t i = 0; i < params_.size(); ++i)
        glUniform1f(program.location(params_[i]->name()), uniformValue(i));
}

float Plugin::uniformValue(std::size_t index) const {
    const float v = params_[index]->value();
    // The threshold starts at the largest size_t, so nothing is substituted until
    // substituteNonFiniteFromHere runs. If that happens with six parameters declared, index 5
    // still sends NaN as it is and index 6 sends its default.
    if (index < firstSubstitutedParam_ || std::isfinite(v)) return v;
    return paramInfo(static_cast<FFUInt32>(index))->defaultValue;
}

FFResult Plugin::initGL(const FFGLViewportStruct* viewport) {
    if (viewport == nullptr) return ffgl::kFail;
    // A repeated initGL without deInitGL keeps the context already held and does not retain it
    // twice, so the single release in deInitGL balances it.
    if (programContext_ == nullptr) {
        programContext_ = platform::currentGlContext();
        retainProgramContext(programContext_);
    }
    if (!mainProgram_.compile(shaderText("library/effect.vert"), mainFragmentSource())) {
        deInitGL();
        return ffgl::kFail;
    }
    // A recompiled program can carry the same GL name with different locations.
    mainFrameLoc_.reset();
    if (!quad_.create()) {
        deInitGL();
        return ffgl::kFail;
    }
    // The hook can rely on the compiled program and the quad, but viewport_ still holds its value
    // from before this call.
    if (!initGLHook()) {
        deInitGL();
        return ffgl::kFail;
    }
    viewport_ = *viewport;
    return ffgl::kSuccess;
}

// Also the clean-up for an initGL that stopped halfway, so releaseGLHook overrides must cope with
// resources that were never created. The context is let go after the GL objects, and clearing the
// pointer lets the next initGL retain one again.
FFResult Plugin::deInitGL() {
    mainProgram_.release();
    mainFrameLoc_.reset();
    quad_.release();
    releaseGLHook();
    releaseProgramContext(programContext_);
    programContext_ = nullptr;
    return ffgl::kSuccess;
}

FFResult Plugin::processOpenGL(const ProcessOpenGLStruct* process) {
    if (process == nullptr) return ffgl::kFail;
    // Runs on the first frame only; deInitGL leaves connected_ set, so a later initGL does not
    // connect again.
    if (!connected_) {
        connect();
        connected_ = true;
    }
    // Advanced before the program check, so time moves on even in frames that return a failure.
    clock_.advanceFrame(hostClockSwitch(), platform::systemClockNanoseconds());
    if (!mainProgram_.isValid()) return ffgl::kFail;

    // Has to be constructed before use() changes the current program, and lives until render has
    // returned.
    ScopedProgram keepHostProgram;
    mainProgram_.use();
    // Runs with the main program bound and the clock advanced, but before render uploads the
    // uniforms, so state changed here still reaches this frame.
    updateHook();
    // The render hook sends the frame's uniforms to the program that draws, and only to it.
    return render(process);
}

FFResult Plugin::render(const ProcessOpenGLStruct*) {
    uploadFrameUniformsTo(mainProgram_, mainFrameLoc_);
    return ffgl::kSuccess;
}

} // namespace fx

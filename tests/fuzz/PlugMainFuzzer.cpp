// libFuzzer target: the built plugin loaded as a host loads it, driven by a sequence of plugMain
// calls read from the input, in one surfaceless EGL context. Any code, null and live instances,
// indices in and out of range, NaN, infinite and huge values, small viewports, process records
// with 0 to 2 inputs (zero-sized, padded, oversized, texture name 0), instance churn, host time
// and beat. After every call: no GL error and the host's state as it was; after every frame: the
// host's picture valid premultiplied colour. A broken rule aborts with a message, which libFuzzer
// records as a finding.
#include "host/FfglAbi.h"
#include "host/FfglCodes.h"
#include "tools/headless/EglContext.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/headless/PluginLibrary.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace fx;
using headless::GlStateSnapshot;

constexpr int kMaxInstances = 4;
constexpr int kMaxCallsPerInput = 48;
constexpr FFUInt32 kTargetSize = 48; ///< the host's framebuffer, square

/// Reads the input from the front; an exhausted input reads as zeros.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    FFUInt32 u32() {
        FFUInt32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
    /// Mostly values a knob gives or the worst a host could send, sometimes any bit pattern.
    float value() {
        static const float specials[] = {0.0f,
                                         1.0f,
                                         0.5f,
                                         2.0f,
                                         5.0f,
                                         -1.0f,
                                         -0.0f,
                                         0.999f,
                                         11.999f,
                                         12.0f,
                                         3e38f,
                                         -3e38f,
                                         1e-42f,
                                         1e9f,
                                         std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity()};
        const std::uint8_t pick = byte();
        if (pick < 200) return specials[pick % (sizeof specials / sizeof specials[0])];
        return ffgl::floatFromBits(u32());
    }
    double time() {
        static const double specials[] = {0.0,
                                          1.0 / 60.0,
                                          1.0,
                                          1.001,
                                          2.0,
                                          4100.5,
                                          -5.0,
                                          1e300,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity()};
        const std::uint8_t pick = byte();
        if (pick < 220) return specials[pick % (sizeof specials / sizeof specials[0])];
        return static_cast<double>(u32()) / 1000.0;
    }
    /// A small size, 0 included; now and then a huge one.
    FFUInt32 size(FFUInt32 small) {
        const std::uint8_t b = byte();
        if (b == 255) return 0xFFFFFFFFu;
        if (b == 254) return 100000u;
        return b % (small + 1);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

struct InputChoice {
    FFGLTextureStruct record;
};

struct World {
    headless::EglContext context;
    headless::PluginLibrary library;
    headless::HeadlessHost* host = nullptr;
    headless::OutputTarget target;
    headless::InputTexture small, padded, large;
    GLuint hostVertexArray = 0, hostBuffer = 0, hostTexture = 0;
    FFInstanceID anchor = nullptr;
    std::vector<FFGLTextureStruct> inputs;
};

World* world = nullptr;
std::uint64_t plugMainCalls = 0;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "plugMain fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz set-up failed: %s\n", what);
        std::exit(2);
    }
}

std::vector<std::uint8_t> pattern(FFUInt32 w, FFUInt32 h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (FFUInt32 y = 0; y < h; ++y) {
        for (FFUInt32 x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            const int a = (x + y) % 5 == 0 ? 0 : ((x * 7 + y * 3) % 256);
            p[0] = static_cast<std::uint8_t>(a * ((x * 13) % 256) / 255);
            p[1] = static_cast<std::uint8_t>(a * ((y * 29) % 256) / 255);
            p[2] = static_cast<std::uint8_t>(a / 2);
            p[3] = static_cast<std::uint8_t>(a);
        }
    }
    return rgba;
}

/// The host's own state around every call: a texture on two units, a vertex array and buffer,
/// unit 2 active, a clear colour that is not transparent black, the output framebuffer bound.
void setHostState(const FFGLViewportStruct& viewport) {
    glBindFramebuffer(GL_FRAMEBUFFER, world->target.framebuffer());
    glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y),
               static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, world->hostTexture);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, world->hostTexture);
    glActiveTexture(GL_TEXTURE2);
    glBindVertexArray(world->hostVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, world->hostBuffer);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
}

std::string glErrors() {
    std::string text;
    for (int i = 0; i < 16; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s0x%04x", text.empty() ? "" : ", ", e);
        text += buf;
    }
    return text;
}

/// One plugMain call under watch: the host's state and the GL error flag are checked after it.
FFMixed watchedCall(FFUInt32 code, FFMixed input, FFInstanceID instance) {
    const GlStateSnapshot before = GlStateSnapshot::capture();
    ++plugMainCalls;
    const FFMixed result = world->library.call(code, input, instance);
    const std::string errors = glErrors();
    if (!errors.empty())
        finding("GL error " + errors + " after plugMain code " + std::to_string(code));
    const GlStateSnapshot after = GlStateSnapshot::capture();
    if (before != after)
        finding("host state changed by plugMain code " + std::to_string(code) + ":\n" +
                before.describeDifference(after));
    return result;
}

void checkPicture(FFUInt32 code) {
    const std::vector<float> rgba = world->target.readRgbaFloat();
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const float r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
        const bool finite =
            std::isfinite(r) && std::isfinite(g) && std::isfinite(b) && std::isfinite(a);
        const float eps = 1e-4f;
        if (!finite || a < 0.0f || a > 1.0f + eps || r < 0.0f || g < 0.0f || b < 0.0f ||
            std::max({r, g, b}) > a + eps) {
            char buf[160];
            std::snprintf(buf, sizeof buf,
                          "pixel %zu is not valid premultiplied colour: (%g, %g, %g, %g)", i / 4, r,
                          g, b, a);
            finding(std::string(buf) + " after plugMain code " + std::to_string(code));
        }
    }
}

FFInstanceID pickInstance(Reader& in, const std::vector<FFInstanceID>& live) {
    const std::uint8_t b = in.byte();
    if (b % 8 == 0 || live.empty()) return nullptr;
    return live[b % live.size()];
}

FFUInt32 pickIndex(Reader& in) {
    const std::uint8_t b = in.byte();
    if (b < 200) return b % 26; // 23 parameters and a few past the end
    if (b < 250) return b;
    return 0xFFFFFFFFu - (b - 250);
}

FFGLViewportStruct pickViewport(Reader& in) {
    FFGLViewportStruct v{};
    v.x = in.byte() % 5;
    v.y = in.byte() % 5;
    v.width = in.size(kTargetSize - 8);
    // Mostly wide: the analysis fields are 480 texels wide and as tall as the aspect asks, and a
    // tall viewport would spend the run drawing them on a software renderer.
    v.height = in.size(v.width / 4 + 1);
    return v;
}

/// The host's GL viewport for a frame: always inside its framebuffer.
FFGLViewportStruct pickHostViewport(Reader& in) {
    FFGLViewportStruct v{};
    v.x = in.byte() % 8;
    v.y = in.byte() % 8;
    v.width = in.byte() % (kTargetSize - 7);
    v.height = in.byte() % (kTargetSize - 7);
    return v;
}

void processFrame(Reader& in, FFInstanceID instance) {
    const FFGLViewportStruct hostViewport = pickHostViewport(in);
    const std::uint8_t shape = in.byte();
    const FFUInt32 count = shape % 3;
    FFGLTextureStruct records[2] = {};
    FFGLTextureStruct* pointers[2] = {};
    for (FFUInt32 i = 0; i < count; ++i) {
        records[i] = world->inputs[in.byte() % world->inputs.size()];
        pointers[i] = &records[i];
    }
    if (count > 0 && (shape / 3) % 7 == 6) pointers[0] = nullptr; // a null entry
    ProcessOpenGLStruct process{};
    process.numInputTextures = count;
    process.inputTextures = count == 0 && (shape / 3) % 2 == 0 ? nullptr : pointers;
    process.HostFBO = world->target.framebuffer();
    setHostState(hostViewport);
    watchedCall(ffgl::ProcessOpenGL, ffgl::mixedPointer(&process), instance);
    checkPicture(ffgl::ProcessOpenGL);
}

/// The codes a call of any code picks from: every code the plugin answers but the three the run
/// drives in their own steps (a frame, GL instantiation and de-instantiation), and a few it does
/// not answer.
const std::vector<FFUInt32>& anyCodes() {
    static const std::vector<FFUInt32> codes = [] {
        std::vector<FFUInt32> list;
        for (const ffgl::CodeInfo& info : ffgl::kCodes)
            if (info.code != ffgl::ProcessOpenGL && info.code != ffgl::InstantiateGL &&
                info.code != ffgl::DeinstantiateGL)
                list.push_back(info.code);
        for (FFUInt32 unknown : {1u, 3u, 11u, 52u, 99u, 0x7FFFFFFFu, 0xFFFFFFFFu})
            list.push_back(unknown);
        return list;
    }();
    return codes;
}

/// Any code, with the argument the interface gives it (a record, maybe null, or a number).
void anyCode(Reader& in, FFInstanceID instance) {
    const std::vector<FFUInt32>& codes = anyCodes();
    const FFUInt32 code = codes[in.byte() % codes.size()];
    const bool nullRecord = in.byte() % 6 == 0;
    char buffer[40];
    std::memset(buffer, '#', sizeof buffer);
    const FFUInt32 index = pickIndex(in);
    const FFUInt32 element = in.byte() % 14;
    GetParamElementStruct elementQuery{index, element};
    SetParamElementValueStruct elementValue{index, element, ffgl::mixedUInt(0)};
    const float v = in.value();
    elementValue.NewParameterValue.UIntValue = ffgl::floatToBits(v);
    SetParameterStruct parameter{index, ffgl::mixedUInt(0)};
    parameter.NewParameterValue.UIntValue = ffgl::floatToBits(v);
    GetRangeStruct range{index, {0.0f, 0.0f}};
    ThumbnailStruct thumbnail{4, 4, buffer};
    GetFileExtensionStruct extension{index, element};
    GetRangeSeparatorStruct separator{index, element};
    ParamEventsStruct events{static_cast<FFUInt32>(in.byte()), nullptr};
    GetStringStruct text{index, {in.byte() % 5 == 0 ? nullptr : buffer, in.byte() % 41u}};
    const double seconds = in.time();
    SetBeatinfoStruct beat{in.value(), in.value()};
    SetHostinfoStruct hostInfo{in.byte() % 2 ? "fuzz host" : nullptr,
                               in.byte() % 2 ? "1" : nullptr};
    FFGLViewportStruct viewport = pickViewport(in);

    using ffgl::Argument;
    Argument argument = Argument::None;
    for (const ffgl::CodeInfo& info : ffgl::kCodes)
        if (info.code == code) argument = info.argument;
    const void* record = nullptr;
    switch (argument) {
    case Argument::SetParameter: record = &parameter; break;
    case Argument::Seconds: record = &seconds; break;
    case Argument::Viewport: record = &viewport; break;
    case Argument::ElementQuery: record = &elementQuery; break;
    case Argument::ElementValue: record = &elementValue; break;
    case Argument::BeatInfo: record = &beat; break;
    case Argument::HostInfo: record = &hostInfo; break;
    case Argument::RangeQuery: record = &range; break;
    case Argument::Thumbnail: record = &thumbnail; break;
    case Argument::FileExtension: record = &extension; break;
    case Argument::ParameterEvents: record = &events; break;
    case Argument::RangeSeparator: record = &separator; break;
    case Argument::StringQuery: record = &text; break;
    case Argument::CapabilityCode:
        watchedCall(code, ffgl::mixedUInt(in.byte() % 20u), instance);
        return;
    case Argument::Process: // driven by its own step
    case Argument::None:
    case Argument::Index:
    case Argument::SampleRate: watchedCall(code, ffgl::mixedUInt(index), instance); return;
    }
    watchedCall(code, ffgl::mixedPointer(nullRecord ? nullptr : record), instance);
}

void run(Reader& in) {
    std::vector<FFInstanceID> live;
    for (int call = 0; call < kMaxCallsPerInput && !in.done(); ++call) {
        switch (in.byte() % 10) {
        case 0: { // GL instantiation
            const bool nullRecord = in.byte() % 8 == 0;
            FFGLViewportStruct viewport = pickViewport(in);
            setHostState(FFGLViewportStruct{0, 0, kTargetSize, kTargetSize});
            const FFMixed r = watchedCall(
                ffgl::InstantiateGL, ffgl::mixedPointer(nullRecord ? nullptr : &viewport), nullptr);
            const auto raw = reinterpret_cast<std::uintptr_t>(r.PointerValue);
            if (nullRecord && raw != ffgl::kFail) finding("a null viewport record instantiated");
            if (raw != ffgl::kFail && r.PointerValue != nullptr) {
                if (static_cast<int>(live.size()) < kMaxInstances)
                    live.push_back(r.PointerValue);
                else
                    watchedCall(ffgl::DeinstantiateGL, ffgl::mixedUInt(0), r.PointerValue);
            }
            break;
        }
        case 1: { // GL de-instantiation, of a live instance or of none
            const std::uint8_t b = in.byte();
            if (live.empty() || b % 5 == 0) {
                watchedCall(ffgl::DeinstantiateGL, ffgl::mixedUInt(0), nullptr);
                break;
            }
            const std::size_t k = b % live.size();
            watchedCall(ffgl::DeinstantiateGL, ffgl::mixedUInt(0), live[k]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
        case 2:
        case 3: processFrame(in, pickInstance(in, live)); break;
        case 4: { // a parameter
            FFInstanceID instance = pickInstance(in, live);
            SetParameterStruct parameter{pickIndex(in), ffgl::mixedUInt(0)};
            const float v = in.value();
            parameter.NewParameterValue.UIntValue = ffgl::floatToBits(v);
            watchedCall(ffgl::SetParameter, ffgl::mixedPointer(&parameter), instance);
            break;
        }
        case 5: { // host time
            FFInstanceID instance = pickInstance(in, live);
            const double seconds = in.time();
            watchedCall(ffgl::SetTime, ffgl::mixedPointer(&seconds), instance);
            break;
        }
        case 6: { // beat
            FFInstanceID instance = pickInstance(in, live);
            SetBeatinfoStruct beat{in.value(), in.value()};
            watchedCall(ffgl::SetBeatInfo, ffgl::mixedPointer(&beat), instance);
            break;
        }
        case 7: { // resize
            FFInstanceID instance = pickInstance(in, live);
            FFGLViewportStruct viewport = pickViewport(in);
            watchedCall(ffgl::Resize, ffgl::mixedPointer(&viewport), instance);
            break;
        }
        case 8: anyCode(in, pickInstance(in, live)); break;
        case 9: // a run of frames on one instance, time moving on
        {
            FFInstanceID instance = pickInstance(in, live);
            const int frames = 1 + in.byte() % 4;
            for (int f = 0; f < frames; ++f) {
                const double seconds = 1.0 + f / 60.0;
                watchedCall(ffgl::SetTime, ffgl::mixedPointer(&seconds), instance);
                processFrame(in, instance);
            }
            break;
        }
        }
    }
    // Every input ends with the host's clean-up, so no state carries over to the next input.
    for (FFInstanceID instance : live)
        watchedCall(ffgl::DeinstantiateGL, ffgl::mixedUInt(0), instance);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = new World();
    std::atexit(
        [] { std::fprintf(stderr, "plugMain calls: %llu\n", (unsigned long long)plugMainCalls); });
    std::string error;
    if (!world->context.create(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(2);
    }
    require(world->library.load(FX_PLUGIN_PATH, &error), error.c_str());
    world->host = new headless::HeadlessHost(world->library);
    world->host->setStateReport(nullptr); // the fuzzer checks the state itself
    require(world->target.create(kTargetSize, kTargetSize, headless::TargetFormat::Rgba32F, &error),
            "output target");
    const std::vector<std::uint8_t> a = pattern(16, 12), b = pattern(10, 7), c = pattern(1024, 576);
    require(world->small.create(a.data(), 16, 12, 0, 0, &error), "small input");
    require(world->padded.create(b.data(), 10, 7, 16, 8, &error), "padded input");
    require(world->large.create(c.data(), 1024, 576, 0, 0, &error), "large input");
    const GLuint s = world->small.name();
    world->inputs = {
        world->small.record(),
        world->padded.record(),
        world->large.record(),
        {0, 0, 0, 0, s},                                         // zero-sized
        {16, 12, 0, 0, s},                                       // no hardware size
        {4096, 4096, 16, 12, s},                                 // image larger than its texture
        {16, 12, 16, 12, 0},                                     // texture name 0
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, s}, // sizes at their limit
        {16, 12, 100000, 100000, s}, // hardware size beyond any GL texture
    };
    glGenVertexArrays(1, &world->hostVertexArray);
    glGenBuffers(1, &world->hostBuffer);
    glGenTextures(1, &world->hostTexture);
    glBindTexture(GL_TEXTURE_2D, world->hostTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    require(world->host->initialise() == ffgl::kSuccess, "initialise");
    // One instance lives for the whole run, so compiled programs stay in the plugin's registry
    // and each input does not pay for compiling them again.
    setHostState(FFGLViewportStruct{0, 0, kTargetSize, kTargetSize});
    world->anchor = world->host->instantiate(32, 18);
    require(world->anchor != nullptr, "anchor instance");
    // Its frames take every path once, so the programs compiled on first need stay compiled too.
    for (const char* name : {"Scope", "Motion_Mode", "Studio_3D", "Render_Scale"}) {
        const std::optional<FFUInt32> index = world->host->findParameter(name);
        require(index.has_value(), name);
        world->host->setParameter(world->anchor, *index, name[0] == 'R' ? 3.0f : 1.0f);
    }
    for (int frame = 0; frame < 3; ++frame)
        require(world->host->process(world->anchor, world->small, world->target) == ffgl::kSuccess,
                "anchor frame");
    require(glGetError() == GL_NO_ERROR, "GL error during set-up");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    run(in);
    return 0;
}

// fx_program_dump: writes the sources of every GL program the built plugin builds, as the plugin
// hands them to GL, so a strict GLSL front end can check them (CheckGlsl.cmake runs glslang).
//
// It loads the plugin as a host does and listens to GLEW's shader entry points, which the plugin
// shares with this process: each linked program's stages are recorded. Driven through plugMain,
// with specialised main programs compiled at once, the plugin builds its general main program,
// the pre and state programs, every field and debris pass, and one specialised main program per
// feature set (studio 3D, motion reveal and volume look on or off, the inertia ride off, tapped
// or pre-filtered). The dump fails when a feature set or a field or debris shader file never
// showed up, so a new program cannot slip past unchecked, and when a recorded program does not
// compile and link again on the GL in use: a specialised program that fails falls back silently
// in the plugin, which pictures alone would not show.
// Usage: fx_program_dump --out FOLDER
// FX_EXPECT_RENDERER=TEXT fails unless the GL renderer string contains TEXT.
#include "debris/DebrisPrograms.h"
#include "framework/ShaderAssembly.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/HostContext.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/headless/PluginLibrary.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using fx::headless::HeadlessHost;
namespace fs = std::filesystem;

struct Recorded {
    std::map<GLenum, std::string> stages; ///< shader type -> source
};

// What the plugin hands to GL, recorded by the listeners below.
std::map<GLuint, GLenum> shaderTypes;
std::map<GLuint, std::string> shaderSources;
std::map<GLuint, std::vector<GLuint>> attached;
std::vector<Recorded> linked;

PFNGLCREATESHADERPROC realCreateShader = nullptr;
PFNGLSHADERSOURCEPROC realShaderSource = nullptr;
PFNGLATTACHSHADERPROC realAttachShader = nullptr;
PFNGLLINKPROGRAMPROC realLinkProgram = nullptr;

GLuint GLAPIENTRY listenCreateShader(GLenum type) {
    const GLuint shader = realCreateShader(type);
    shaderTypes[shader] = type;
    return shader;
}

void GLAPIENTRY listenShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                                   const GLint* lengths) {
    std::string text;
    for (GLsizei i = 0; i < count; ++i) {
        if (lengths != nullptr && lengths[i] >= 0)
            text.append(strings[i], static_cast<std::size_t>(lengths[i]));
        else
            text += strings[i];
    }
    shaderSources[shader] = text;
    realShaderSource(shader, count, strings, lengths);
}

void GLAPIENTRY listenAttachShader(GLuint program, GLuint shader) {
    attached[program].push_back(shader);
    realAttachShader(program, shader);
}

void GLAPIENTRY listenLinkProgram(GLuint program) {
    Recorded r;
    for (GLuint shader : attached[program])
        r.stages[shaderTypes[shader]] = shaderSources[shader];
    attached.erase(program);
    linked.push_back(std::move(r));
    realLinkProgram(program);
}

void listen() {
    realCreateShader = __glewCreateShader;
    realShaderSource = __glewShaderSource;
    realAttachShader = __glewAttachShader;
    realLinkProgram = __glewLinkProgram;
    __glewCreateShader = listenCreateShader;
    __glewShaderSource = listenShaderSource;
    __glewAttachShader = listenAttachShader;
    __glewLinkProgram = listenLinkProgram;
}

void stopListening() {
    __glewCreateShader = realCreateShader;
    __glewShaderSource = realShaderSource;
    __glewAttachShader = realAttachShader;
    __glewLinkProgram = realLinkProgram;
}

/// A lit disc with a soft alpha edge moving right over transparency: the mask, the flow, the
/// spring and the debris layer all have work.
std::vector<std::uint8_t> movingDisc(unsigned w, unsigned h, unsigned frame) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    const double cx = 0.3 * w + 0.05 * w * frame, cy = 0.5 * h, r = 0.25 * h;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            const double a = std::clamp((r - d) / 3.0, 0.0, 1.0);
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(230.0 * a);
            p[1] = static_cast<std::uint8_t>(120.0 * a * (0.5 + 0.5 * std::sin(0.3 * x)));
            p[2] = static_cast<std::uint8_t>(60.0 * a);
            p[3] = static_cast<std::uint8_t>(255.0 * a);
        }
    return px;
}

using Settings = std::vector<std::pair<const char*, float>>;

/// The echo frames' copy pass serves effects that keep earlier frames (EnableHistory); the print
/// effect keeps none, so the plugin never builds it.
constexpr const char* kUnusedByThisEffect = "fields/echo_copy.frag";

/// One instance of `width` x `height`; for each row of settings, `frames` frames. Returns false
/// with `error` set on a failed call.
bool drive(const HeadlessHost& host, unsigned width, unsigned height,
           const std::vector<Settings>& rows, unsigned frames, std::string* error) {
    FFInstanceID instance = host.instantiate(width, height);
    if (instance == nullptr) {
        *error = "the plugin failed to instantiate at " + std::to_string(width) + "x" +
                 std::to_string(height);
        return false;
    }
    fx::headless::OutputTarget output;
    bool ok = output.create(width, height, fx::headless::TargetFormat::Rgba8, error);
    unsigned frame = 0;
    for (const Settings& settings : rows) {
        for (const auto& [name, value] : settings) {
            const auto index = host.findParameter(name);
            if (!index || host.setParameter(instance, *index, value) != fx::ffgl::kSuccess) {
                *error = std::string("setting ") + name + " failed";
                ok = false;
            }
        }
        for (unsigned f = 0; ok && f < frames; ++f, ++frame) {
            fx::headless::InputTexture input;
            const std::vector<std::uint8_t> px = movingDisc(width, height, frame);
            if (!input.create(px.data(), width, height, 0, 0, error)) {
                ok = false;
                break;
            }
            host.setTime(instance, frame / 30.0);
            if (host.process(instance, input, output) != fx::ffgl::kSuccess) {
                *error = "a frame failed";
                ok = false;
            }
        }
        if (!ok) break;
    }
    output.reset();
    host.deinstantiate(instance);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

/// The settings that reach the feature set `index` (MainFeatures::index()).
Settings featureSettings(int index) {
    const bool studio = (index & 1) != 0, reveal = (index & 2) != 0, volume = (index & 4) != 0;
    const int ride = index >> 3;
    return {{"Studio_3D", studio ? 0.6f : 0.0f},
            {"Motion_Mode", reveal ? 1.0f : 0.0f},
            {"Motion", 1.0f},
            {"Volume_3D", volume ? 0.6f : 0.0f},
            {"Inertia", ride != 0 ? 1.0f : 0.0f}};
}

bool defines(const std::string& source, const char* line) {
    return source.find(std::string("#define ") + line + "\n") != std::string::npos;
}

/// The feature set a specialised main program was compiled for, or -1 for any other program. Only
/// the framework header, which ends at the first "vec2 fxUV;", tells: the library behind it
/// defines every switch the header leaves out.
int featureSetOf(const std::string& fragment) {
    const std::size_t headerEnd = fragment.find("vec2 fxUV;");
    if (headerEnd == std::string::npos) return -1;
    const std::string header = fragment.substr(0, headerEnd);
    if (header.find("#define FX_RIDE_TAPPED ") == std::string::npos) return -1;
    fx::InertiaRide ride = fx::InertiaRide::Off;
    if (defines(header, "FX_RIDE_PREFILTERED 1")) ride = fx::InertiaRide::Prefiltered;
    if (defines(header, "FX_RIDE_TAPPED 1")) ride = fx::InertiaRide::Tapped;
    const fx::MainFeatures f{defines(header, "FX_MAKE_3D 1"), defines(header, "FX_MOTION_REVEAL 1"),
                             !defines(header, "Volume_3D 0.0"), ride};
    return f.index();
}

std::string featureLabel(int index) {
    static const char* rides[] = {"off", "prefiltered", "tapped"};
    return std::string("main-3d") + ((index & 1) ? "1" : "0") + "-reveal" +
           ((index & 2) ? "1" : "0") + "-volume" + ((index & 4) ? "1" : "0") + "-ride-" +
           rides[index >> 3];
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The field and debris shader files, by their path under shaders/, with their text after the
/// #version line (defines may be inserted right behind it).
std::map<std::string, std::string> passShaderFiles() {
    std::map<std::string, std::string> files;
    for (const char* folder : {"fields", "debris"}) {
        for (const auto& entry :
             fs::directory_iterator(fs::path(FX_SOURCE_DIR) / "shaders" / folder)) {
            const std::string text = readFile(entry.path());
            const std::size_t firstLine = text.find('\n');
            files[std::string(folder) + "/" + entry.path().filename().string()] =
                firstLine == std::string::npos ? text : text.substr(firstLine + 1);
        }
    }
    return files;
}

/// A name for a recorded program: its feature set, the main or effect programs, or the pass
/// shader files it was made of.
std::string labelFor(const Recorded& r, const std::map<std::string, std::string>& files,
                     std::set<std::string>* filesSeen) {
    const std::string& fragment =
        r.stages.count(GL_FRAGMENT_SHADER) != 0 ? r.stages.at(GL_FRAGMENT_SHADER) : std::string();
    if (const int set = featureSetOf(fragment); set >= 0) return featureLabel(set);
    if (fragment.find("fxMainQuarn") != std::string::npos) return "main-general";
    if (defines(fragment, "FX_PRE 1")) return "effect-pre";
    if (defines(fragment, "FX_STATE 1")) return "effect-state";
    std::string label;
    for (const auto& [type, source] : r.stages)
        for (const auto& [path, body] : files)
            if (source.find(body) != std::string::npos) {
                filesSeen->insert(path);
                if (type != GL_FRAGMENT_SHADER && path.find("debris/") == std::string::npos)
                    continue;
                std::string stem = path.substr(0, path.rfind('.'));
                for (char& c : stem)
                    if (c == '/') c = '-';
                label += (label.empty() ? "" : "+") + stem;
            }
    return label.empty() ? "unknown" : label;
}

const char* extensionOf(GLenum type) {
    switch (type) {
    case GL_VERTEX_SHADER: return ".vert";
    case GL_FRAGMENT_SHADER: return ".frag";
    case GL_GEOMETRY_SHADER: return ".geom";
    default: return ".unknown";
    }
}

/// Compiles and links the program again on the current GL; "" when it links, else the logs.
std::string compileAgain(const Recorded& r) {
    const GLuint program = glCreateProgram();
    std::vector<GLuint> shaders;
    std::string logs;
    for (const auto& [type, source] : r.stages) {
        const GLuint shader = glCreateShader(type);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            char log[4096] = {};
            glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            logs += std::string(extensionOf(type) + 1) + " stage: " + log;
        }
        glAttachShader(program, shader);
        shaders.push_back(shader);
    }
    if (logs.empty()) {
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            char log[4096] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            logs = std::string("link: ") + log;
        }
    }
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    glDeleteProgram(program);
    return logs;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "fx_program_dump: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--out")
        return fail("usage: fx_program_dump --out FOLDER");
    const fs::path out = argv[2];
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    if (ec) return fail("cannot make " + out.string() + ": " + ec.message());

    std::string error;
    fx::headless::HostContext context;
    if (!context.create(&error)) return fail(error);
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("GL %s on %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                renderer.c_str());
    if (const char* expected = std::getenv("FX_EXPECT_RENDERER");
        expected != nullptr && renderer.find(expected) == std::string::npos)
        return fail("the GL renderer is \"" + renderer + "\", not one with \"" + expected + "\"");

    fx::headless::PluginLibrary plugin;
    if (!plugin.load(FX_PLUGIN_PATH, &error)) return fail(error);
    const HeadlessHost host(plugin);
    // The first instance has the plugin load its GL entry points; only then can they be heard.
    if (FFInstanceID probe = host.instantiate(16, 16); probe != nullptr)
        host.deinstantiate(probe);
    else
        return fail("the plugin failed to instantiate");

    setenv("FX_MAIN_VARIANTS", "now", 1);
    listen();
    // Person scope and a material: the subject sheds debris. At half scale the scaled main
    // target is blitted; above four million drawn pixels the inertia ride is pre-filtered.
    std::vector<Settings> small = {
        {{"Scope", 1.0f}, {"Debris", 1.0f}, {"Material", 9.0f}, {"Render_Scale", 3.0f}}};
    // Every other material too, so that the debris render program made for each shape is built.
    for (float material = 2.0f; material <= 11.0f; material += 1.0f)
        if (material != 9.0f)
            small.push_back({{"Scope", 1.0f},
                             {"Debris", 1.0f},
                             {"Material", material},
                             {"Render_Scale", 3.0f}});
    std::vector<Settings> large = {{{"Render_Scale", 1.0f}}};
    for (int set = 0; set < fx::MainFeatures::kCount; ++set)
        ((set >> 3) == 1 ? large : small).push_back(featureSettings(set));
    const bool driven =
        drive(host, 192, 108, small, 2, &error) && drive(host, 2200, 1840, large, 1, &error);
    stopListening();
    host.deinitialise();
    if (!driven) return fail(error);

    // One file set per distinct program, in the order the plugin linked them.
    const std::map<std::string, std::string> files = passShaderFiles();
    std::set<std::string> filesSeen;
    std::set<std::map<GLenum, std::string>> written;
    std::array<bool, fx::MainFeatures::kCount> setsSeen{};
    int failures = 0, count = 0;
    for (const Recorded& r : linked) {
        if (!written.insert(r.stages).second) continue;
        const std::string label = labelFor(r, files, &filesSeen);
        const int set =
            featureSetOf(r.stages.count(GL_FRAGMENT_SHADER) != 0 ? r.stages.at(GL_FRAGMENT_SHADER)
                                                                 : std::string());
        if (set >= 0) setsSeen[static_cast<std::size_t>(set)] = true;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02d-", ++count);
        for (const auto& [type, source] : r.stages)
            std::ofstream(out / (prefix + label + extensionOf(type)), std::ios::binary) << source;
        if (const std::string logs = compileAgain(r); !logs.empty()) {
            std::fprintf(stderr, "fx_program_dump: %s%s does not build on %s:\n%s\n", prefix,
                         label.c_str(), renderer.c_str(), logs.c_str());
            ++failures;
        }
    }
    for (int set = 0; set < fx::MainFeatures::kCount; ++set)
        if (!setsSeen[static_cast<std::size_t>(set)]) {
            std::fprintf(stderr, "fx_program_dump: no specialised main program for %s\n",
                         featureLabel(set).c_str());
            ++failures;
        }
    for (const auto& [path, body] : files)
        if (filesSeen.count(path) == 0 && path != kUnusedByThisEffect) {
            std::fprintf(stderr, "fx_program_dump: no program was built from shaders/%s\n",
                         path.c_str());
            ++failures;
        }
    // The general debris render program and one for each shape.
    int debrisRender = 0;
    for (const std::map<GLenum, std::string>& stages : written)
        if (stages.count(GL_FRAGMENT_SHADER) != 0 &&
            stages.at(GL_FRAGMENT_SHADER).find("Debris render pass") != std::string::npos)
            ++debrisRender;
    if (debrisRender != 1 + fx::kDebrisShapeVariants) {
        std::fprintf(stderr, "fx_program_dump: %d debris render programs, not %d\n", debrisRender,
                     1 + fx::kDebrisShapeVariants);
        ++failures;
    }
    std::printf("%d programs written to %s\n", count, out.string().c_str());
    return failures == 0 ? 0 : 1;
}

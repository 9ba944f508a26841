// Entry point of the GL test binary: one surfaceless EGL context for all cases, made in a global
// environment so listing the cases needs no GL.
#include "tests/gl/GlTestEnvironment.h"

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace fx::test {

namespace {

headless::EglContext& sharedContext() {
    static headless::EglContext context;
    return context;
}

std::string& contextError() {
    static std::string error;
    return error;
}

class GlEnvironment : public ::testing::Environment {
public:
    // A failure here would make GoogleTest skip every case, and CTest counts skipped as not
    // failed: each case fails on its own instead (GlContextCheck).
    void SetUp() override {
        std::string error;
        if (!sharedContext().create(&error)) {
            contextError() =
                "GL tests need an OpenGL 4.1 core context and none could be made:\n" + error;
            return;
        }
        // A job that runs the suite on another GL names it: a context from any other driver
        // would pass unnoticed.
        const char* expected = std::getenv("FX_EXPECT_RENDERER");
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (expected != nullptr &&
            (renderer == nullptr || std::strstr(renderer, expected) == nullptr)) {
            contextError() = std::string("the GL renderer is \"") +
                             (renderer != nullptr ? renderer : "unknown") + "\", not one with \"" +
                             expected + "\" (FX_EXPECT_RENDERER)";
            sharedContext().release();
        }
    }

    // Released here rather than at static destruction, while EGL is still sure to be loaded.
    void TearDown() override { sharedContext().release(); }
};

// Fails a case before its body runs when there is no context; puts the binary's context back
// when an earlier case made another one current and failed before switching back.
class GlContextCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        headless::EglContext& context = sharedContext();
        if (!context.isValid()) FAIL() << contextError();
        if (!context.isCurrent() && !context.makeCurrent())
            FAIL() << "cannot make the GL test context current again";
    }
};

} // namespace

headless::EglContext& glContext() { return sharedContext(); }

const char* pluginPath() { return FX_PLUGIN_PATH; }

const char* sourceDir() { return FX_SOURCE_DIR; }

headless::PluginLibrary& plugin() {
    // Never unloaded: instances may outlive any one test's fixtures until the process ends.
    static headless::PluginLibrary* lib = [] {
        auto* l = new headless::PluginLibrary();
        std::string error;
        if (!l->load(pluginPath(), &error)) ADD_FAILURE() << error;
        return l;
    }();
    return *lib;
}

std::map<std::string, GLenum> activeUniforms(GLuint program) {
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    std::map<std::string, GLenum> active;
    for (GLint i = 0; i < count; ++i) {
        char name[128] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type,
                           name);
        active[name] = type;
    }
    return active;
}

} // namespace fx::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new fx::test::GlEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new fx::test::GlContextCheck);
    return RUN_ALL_TESTS();
}

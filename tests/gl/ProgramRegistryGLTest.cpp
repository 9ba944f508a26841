// The program registry's hold on GL names across contexts: a program is deleted only under its
// own context, and the entries of a context whose last instance is gone are never matched again.
#include "gl/EmbeddedShaders.h"
#include "gl/Program.h"
#include "platform/platform.h"
#include "tests/gl/GlTestEnvironment.h"

#include <GL/glew.h>

#include <string>

namespace fx::test {
namespace {

// A lookup text no other test compiles, so no entry of theirs can be matched.
std::string vertex() { return shaderText("library/fullscreen.vert"); }
std::string fragment() { return shaderText("fields/blit.frag") + "// registry test\n"; }

TEST(ProgramRegistryGLTest, ReleaseUnderAnotherContextSparesItsProgram) {
    headless::EglContext bystander;
    headless::EglContext owner;
    std::string error;
    if (!bystander.create(&error) || !owner.create(&error))
        GTEST_SKIP() << "no further GL contexts: " << error;

    // Shaders and programs share one name space: the owner makes two shaders before its program.
    ASSERT_TRUE(bystander.makeCurrent());
    const GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER),
                               glCreateShader(GL_FRAGMENT_SHADER)};
    const GLuint bystanderProgram = glCreateProgram();

    ASSERT_TRUE(owner.makeCurrent());
    const std::size_t before = programRegistrySize();
    Program program;
    ASSERT_TRUE(program.compile(vertex(), fragment()));
    const GLuint name = program.name();
    if (name != bystanderProgram) {
        program.release();
        ASSERT_TRUE(glContext().makeCurrent());
        GTEST_SKIP() << "fresh contexts do not hand out the same first program name here";
    }

    ASSERT_TRUE(bystander.makeCurrent());
    program.release();
    EXPECT_EQ(programRegistrySize(), before);
    EXPECT_TRUE(glIsProgram(bystanderProgram)) << "the bystander's program was deleted";
    EXPECT_NO_GL_ERROR();
    glDeleteProgram(bystanderProgram);
    glDeleteShader(shaders[0]);
    glDeleteShader(shaders[1]);

    ASSERT_TRUE(owner.makeCurrent());
    EXPECT_TRUE(glIsProgram(name)) << "the name was dropped, not deleted, under the bystander";
    glDeleteProgram(name);
    ASSERT_TRUE(glContext().makeCurrent());
}

// A context handle value may come back for a new context once the old one is destroyed. The
// same value with the last instance gone stands for that: the entry a stray holder still keeps
// is not handed out again, and that holder does not delete the name when it lets go.
TEST(ProgramRegistryGLTest, EntriesOfAContextWithoutInstancesAreNotMatched) {
    const void* context = platform::currentGlContext();
    ASSERT_NE(context, nullptr);
    const std::size_t before = programRegistrySize();
    retainProgramContext(context);
    Program stray;
    ASSERT_TRUE(stray.compile(vertex(), fragment()));
    releaseProgramContext(context);

    Program fresh;
    ASSERT_TRUE(fresh.compile(vertex(), fragment()));
    EXPECT_NE(fresh.name(), stray.name()) << "a retired entry was matched";
    EXPECT_EQ(programRegistrySize(), before + 2);

    const GLuint strayName = stray.name();
    stray.release();
    EXPECT_TRUE(glIsProgram(strayName)) << "a retired entry's holder deleted by name";
    glDeleteProgram(strayName);

    const GLuint freshName = fresh.name();
    fresh.release();
    EXPECT_FALSE(glIsProgram(freshName));
    EXPECT_EQ(programRegistrySize(), before);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace fx::test

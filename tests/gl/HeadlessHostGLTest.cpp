// The headless host on its own, without the plugin: context, textures, state snapshot, loading.
#include "tests/gl/GlTestEnvironment.h"

#include <GL/glew.h>

#include <cstring>

namespace fx::test {
namespace {

TEST(HeadlessHostGLTest, ContextIsOpenGL41CoreOrLater) {
    ASSERT_TRUE(glContext().isCurrent());
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(major > 4 || (major == 4 && minor >= 1)) << version;
    EXPECT_EQ(profile & GL_CONTEXT_CORE_PROFILE_BIT, GL_CONTEXT_CORE_PROFILE_BIT) << version;
    EXPECT_EQ(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, 0) << version;
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace fx::test

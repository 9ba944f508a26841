// The filter in this process, to look inside its own context: every frame leaves the GL state as
// it found it, and no GL error behind.
#include "frei0r/Filter.h"
#include "tests/frei0r/Frei0rLibrary.h"
#include "tools/headless/GlErrors.h"
#include "tools/headless/GlStateSnapshot.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

namespace fx::frei0r {
namespace {

TEST(FilterState, FramesLeaveTheContextAsTheyFoundIt) {
    constexpr unsigned kW = 40, kH = 22;
    Filter filter(kW, kH);
    ASSERT_TRUE(filter.drawing());
    headless::GlStateSnapshot start;
    ASSERT_TRUE(filter.runWithContext([&] { start = headless::GlStateSnapshot::capture(); }));
    const char* material = "Sparks";
    const double debris = 1.0;
    filter.setParameter(16, &material);
    filter.setParameter(13, &debris);
    std::vector<std::uint32_t> out(std::size_t(kW) * kH);
    for (unsigned n = 0; n < 5; ++n) {
        const std::vector<std::uint32_t> in = test::movingPicture(kW, kH, n);
        filter.update(n == 3 ? 0.0 : n / 25.0, in.data(), out.data()); // frame 3 jumps back
        filter.runWithContext([&] {
            const headless::GlStateSnapshot now = headless::GlStateSnapshot::capture();
            EXPECT_EQ(start, now) << "frame " << n << ": " << start.describeDifference(now);
            const GLenum error = glGetError();
            EXPECT_EQ(error, GLenum(GL_NO_ERROR)) << headless::glErrorName(error);
        });
    }
}

} // namespace
} // namespace fx::frei0r

// What the command writes, pixel for pixel: straight alpha in and out around a premultiplied
// host, and a still that equals what the headless host draws with the same input, settings and
// clock.
#include "tests/render/RenderCommand.h"

#include "tools/headless/EglContext.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"
#include "tools/headless/PluginLibrary.h"
#include "tools/render/ImageFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fx::test {
namespace {

// Straight colours over alphas 128 … 255 plus fully transparent pixels.
render::Image translucentCard(std::uint32_t width, std::uint32_t height) {
    render::Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * height * 4);
    // A fixed seed makes the picture depend on its size alone, so both tests get the same bytes
    // from 64x40 on every run and a failure can be repeated.
    std::uint32_t state = 12345;
    auto next = [&state] {
        // Unsigned overflow wraps by definition, which this step relies on. The top byte is
        // returned because the low bits of such a generator repeat after very few steps.
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const std::size_t pixel = i / 4;
        image.pixels[i] = next();
        image.pixels[i + 1] = next();
        image.pixels[i + 2] = next();
        // Pixels 0, 7, 14 and so on are transparent but keep their random colour, so a test can
        // see that colour dropped. The others run upwards with the index: pixel 1 gets alpha 129,
        // pixel 127 gets 255 and pixel 128 starts again at 128.
        image.pixels[i + 3] = pixel % 7 == 0 ? 0 : static_cast<std::uint8_t>(128 + pixel % 128);
    }
    return image;
}

// The pass-through plugin draws exactly what it was given, so what comes back shows the
// conversions alone: straight to premultiplied for upload, and back for the PNG.
TEST(RenderPixelsTest, StraightAlphaRoundTripsWithinOneStep) {
    TempFolder folder;
    const render::Image input = translucentCard(64, 40);
    std::string error;
    ASSERT_TRUE(render::writePngFile(folder / "in.png", input, &error)) << error;
    const CommandResult result = runRender(
        {"--plugin", FX_PASSTHROUGH_PLUGIN, "-q", "-i", "in.png", "-o", "out.png"}, folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const render::Image output = loadPng(folder / "out.png");
    ASSERT_EQ(output.width, input.width);
    ASSERT_EQ(output.height, input.height);
    int worst = 0;
    for (std::size_t i = 0; i < input.pixels.size(); i += 4) {
        ASSERT_EQ(output.pixels[i + 3], input.pixels[i + 3]) << "alpha at pixel " << i / 4;
        for (int c = 0; c < 3; ++c) {
            // Multiplying by an alpha of 0 loses the colour for good, so black is the only value
            // that can come back.
            const int expected = input.pixels[i + 3] == 0 ? 0 : input.pixels[i + c];
            worst = std::max(worst, std::abs(output.pixels[i + c] - expected));
        }
    }
    // Rounding the premultiplied value errs by at most 0.5, and dividing by alpha 128 stretches
    // that to just under 1. Colour 101 at alpha 128 is stored as 51 and comes back as 102; at
    // lower alphas the error would exceed one step.
    EXPECT_LE(worst, 1) << "8-bit premultiplied colour at alpha >= 128 keeps one step";
    // Pixel 0 is one of the transparent ones, and the OR of its three channels is 0 only if each
    // of them is.
    EXPECT_EQ(output.pixels[0] | output.pixels[1] | output.pixels[2], 0) << "transparent is black";
}

// The headless host driven here by hand, with the clock the command documents: rendered frame n
// has host time n / fps and the bar phase of that time at four beats a bar.
TEST(RenderPixelsGLTest, StillEqualsWhatTheHeadlessHostDraws) {
    constexpr std::uint32_t width = 64;
    constexpr std::uint32_t height = 40;
    constexpr int warmup = 4;
    constexpr double fps = 24.0;
    constexpr double bpm = 100.0;
    TempFolder folder;
    const render::Image input = translucentCard(width, height);
    std::string error;
    ASSERT_TRUE(render::writePngFile(folder / "in.png", input, &error)) << error;
    const CommandResult result =
        runRender({"-q", "-i", "in.png", "--set", "Palette=Sunset", "--set", "Levels=3", "--set",
                   "Grain=0.8", "--set", "Render Scale=Full", "--warmup", std::to_string(warmup),
                   "--fps", "24", "--bpm", "100", "-o", "out.png"},
                  folder.path());
    ASSERT_EQ(result.status, 0) << result.err;

    // As the command does, before anything loads: host-clocked shader time, and llvmpipe.
    setenv("FX_DEMO_CLOCK", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // The context comes first because the library, texture and target below all work under it.
    // Locals are destroyed in reverse order, so it also outlives them.
    headless::EglContext context;
    ASSERT_TRUE(context.create(&error)) << error;
    headless::PluginLibrary library;
    ASSERT_TRUE(library.load(FX_PLUGIN_PATH, &error)) << error;
    const headless::HeadlessHost host(library);
    ASSERT_EQ(host.initialise(), ffgl::kSuccess);
    const FFInstanceID instance = host.instantiate(width, height);
    ASSERT_NE(instance, nullptr);
    // These must stay in step with the --set arguments above. The host takes numbers where the
    // command took labels, so Sunset and Full are both 1 here, and it looks up Render_Scale with
    // an underscore.
    const std::pair<const char*, float> settings[] = {
        {"Palette", 1.0f}, {"Levels", 3.0f}, {"Grain", 0.8f}, {"Render_Scale", 1.0f}};
    for (const auto& [name, value] : settings) {
        const std::optional<FFUInt32> index = host.findParameter(name);
        ASSERT_TRUE(index) << name;
        ASSERT_EQ(host.setParameter(instance, *index, value), ffgl::kSuccess) << name;
    }
    // Premultiplied, rows bottom-up.
    std::vector<std::uint8_t> upload(input.pixels.size());
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width * 4; ++x) {
            const std::size_t from = std::size_t(y) * width * 4 + x;
            const std::size_t to = std::size_t(height - 1 - y) * width * 4 + x;
            // Steps back to the first byte of the pixel and on to its alpha: for x = 6 that is 6 -
            // 2 + 3 = 7.
            const unsigned alpha = input.pixels[from - x % 4 + 3];
            upload[to] =
                x % 4 == 3
                    ? input.pixels[from]
                    : static_cast<std::uint8_t>(std::lround(input.pixels[from] * alpha / 255.0));
        }
    }
    headless::InputTexture texture;
    ASSERT_TRUE(texture.create(upload.data(), width, height, 0, 0, &error)) << error;
    headless::OutputTarget target;
    ASSERT_TRUE(target.create(width, height, headless::TargetFormat::Rgba8, &error)) << error;
    // Runs five frames, 0 to 4: the four warm-up frames and then the one the command writes. The
    // target is read only after the loop, so it holds frame 4.
    for (int n = 0; n <= warmup; ++n) {
        const double seconds = n / fps;
        // Frame 4 is at 4 / 24 = 0.167 s, which at 100 beats a minute is 0.278 beats or 0.069
        // bars. The phase passed on is the fraction of this, so it stays below 1 however long the
        // run.
        const double bars = seconds * bpm / 60.0 / 4.0;
        ASSERT_EQ(host.setTime(instance, seconds), ffgl::kSuccess);
        ASSERT_EQ(host.setBeatInfo(instance, static_cast<float>(bpm),
                                   static_cast<float>(bars - std::floor(bars))),
                  ffgl::kSuccess);
        ASSERT_EQ(host.process(instance, texture, target), ffgl::kSuccess) << "frame " << n;
    }
    const std::vector<std::uint8_t> drawn = target.readRgba8();
    host.deinstantiate(instance);
    host.deinitialise();

    const render::Image written = loadPng(folder / "out.png");
    ASSERT_EQ(written.width, width);
    ASSERT_EQ(written.height, height);
    std::size_t differing = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The target reads back bottom row first and the PNG is stored top row first, so row y
            // of one is compared with row height - 1 - y of the other.
            const std::uint8_t* p = &drawn[(std::size_t(height - 1 - y) * width + x) * 4];
            const std::uint8_t* w = &written.pixels[(std::size_t(y) * width + x) * 4];
            // Starting from black covers alpha 0, where no division is possible. The cap at 255
            // below is for a colour that exceeds its alpha: 130 over 129 would give 257, which
            // would wrap to 1 in a byte.
            std::uint8_t straight[4] = {0, 0, 0, p[3]};
            if (p[3] != 0)
                for (int c = 0; c < 3; ++c)
                    straight[c] =
                        static_cast<std::uint8_t>(std::min(255L, std::lround(p[c] * 255.0 / p[3])));
            differing += std::memcmp(straight, w, 4) != 0;
        }
    }
    EXPECT_EQ(differing, 0u) << "pixels differ from the host's own frame";
}

} // namespace
} // namespace fx::test

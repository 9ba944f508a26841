// The checks of input textures as hosts send them: larger than the image they hold, a single
// pixel, or none at all; a mixer's two of different sizes, or one of them missing. A mixer is
// given the same texture as both inputs where the check is about the texture.
#include "tools/headless/GlErrors.h"
#include "tools/hostcheck/Checks.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

namespace fx::hostcheck {

namespace {

constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr unsigned kTextureFrames = 3;
// Must be at least kSmallFrame in both directions, or the row copies in makePaddedTexture would
// run past a row or past the buffer.
constexpr FrameSize kPaddedHardware = {128, 64};      ///< around an image of kSmallFrame
constexpr std::uint8_t kLoud[4] = {255, 0, 255, 255}; ///< the padding: opaque magenta
// A difference of shares, not a ratio: 1 % without padding and 2.5 % with it differ by 0.015 and
// pass, 1 % and 4 % differ by 0.03 and fail.
constexpr double kLoudShareLimit = 0.02; ///< more of the output like the padding than without

// A texture of the hardware size filled with the loud colour, the picture in its lower-left
// corner. Leaves the binding and unpack alignment as they were.
GLuint makePaddedTexture() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kPaddedHardware.width) *
                                     kPaddedHardware.height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = kLoud[i % 4];
    const std::vector<std::uint8_t> picture = testPicture(kSmallFrame, kSmallFrame.width);
    // Source rows are kSmallFrame.width * 4 bytes apart, destination rows 128 * 4 = 512, so row y
    // of the picture starts at byte 512 * y. OpenGL takes the first row in memory as the bottom
    // one, which puts the picture in the lower-left corner.
    for (unsigned y = 0; y < kSmallFrame.height; ++y)
        std::copy_n(&picture[static_cast<std::size_t>(y) * kSmallFrame.width * 4],
                    kSmallFrame.width * 4,
                    &pixels[static_cast<std::size_t>(y) * kPaddedHardware.width * 4]);
    GLint bound = 0, alignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The rows are tightly packed, whatever alignment was set before.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(kPaddedHardware.width),
                 static_cast<GLsizei>(kPaddedHardware.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    // Only level 0 exists. The default minifying filter wants mipmaps and would leave the texture
    // incomplete, so a plugin could not sample the picture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    // The caller owns the texture and has to delete it.
    return texture;
}

// Share of the output's pixels close to the loud colour.
double loudShare(const std::vector<std::uint8_t>& pixels) {
    std::size_t loud = 0;
    // Each channel may be up to about a quarter off pure magenta: (200, 50, 220, 255) counts,
    // while an even blend with black, near (128, 0, 128), does not.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        loud +=
            pixels[i] >= 192 && pixels[i + 1] <= 64 && pixels[i + 2] >= 192 && pixels[i + 3] >= 192
                ? 1
                : 0;
    // No pixels give 0 instead of a division by zero.
    return pixels.empty() ? 0.0
                          : static_cast<double>(loud) / static_cast<double>(pixels.size() / 4);
}

// A fresh instance draws kTextureFrames frames of `input` (as every input the plugin takes) into
// the output of `outputSize`; the last frame's pixels, or an empty vector with `why` set.
std::vector<std::uint8_t> drawWith(CheckSession& session, const FFGLTextureStruct& input,
                                   FrameSize outputSize, std::string* why) {
    const headless::HeadlessHost& host = session.host();
    // Fetched before the instance exists, so this early return has nothing to de-instantiate.
    const headless::OutputTarget* target = session.output(outputSize, false, why);
    if (target == nullptr) return {};
    session.result().doing("instantiating");
    FFInstanceID instance = host.instantiate(outputSize.width, outputSize.height);
    if (instance == nullptr) {
        *why = "instantiation (code 18) failed";
        return {};
    }
    // At least one record even when the plugin reports no inputs; a mixer with two gets the same
    // texture twice.
    const std::vector<FFGLTextureStruct> inputs(std::max(session.inputCount(), 1u), input);
    bool ok = true;
    // Counting from 1 puts the frames at 1/30, 2/30 and 3/30 s. The first failed frame ends the
    // loop.
    for (unsigned f = 1; ok && f <= kTextureFrames; ++f) {
        session.result().doing("drawing frame " + std::to_string(f));
        host.setTime(instance, f * kFrameSeconds);
        CheckSession::prepareOutput(*target);
        ok = session.processTimed(instance, inputs, *target) == ffgl::kSuccess;
    }
    session.result().doing("de-instantiating");
    // Comes before the result is looked at, so the instance is released after a failed frame too.
    host.deinstantiate(instance);
    if (!ok) {
        *why = "a frame failed";
        return {};
    }
    return target->readRgba8();
}

// A mixer's frame with the inputs a host sends when they differ: `count` records (a null one
// stands for an input not connected), each watched; what went wrong, or empty. A failed frame is
// accepted only where an input is missing.
std::string mixerFrame(CheckSession& session, FFInstanceID instance,
                       const std::vector<const headless::InputTexture*>& textures,
                       const std::string& what, unsigned* frames) {
    const headless::HeadlessHost& host = session.host();
    std::string why;
    const headless::OutputTarget* target = session.output(kSmallFrame, true, &why);
    if (target == nullptr) return "the host's own output: " + why;
    std::vector<FFGLTextureStruct> records;
    std::vector<FFGLTextureStruct*> pointers;
    // The pointers below refer to elements of `records`. Without this reservation a later
    // push_back could move the elements and leave the earlier pointers dangling.
    records.reserve(textures.size());
    bool missing = false;
    for (const headless::InputTexture* texture : textures) {
        missing = missing || texture == nullptr;
        // A missing input still adds an empty record, which nothing points to; the plugin sees the
        // null pointer added next.
        records.push_back(texture != nullptr ? texture->record() : FFGLTextureStruct{});
        pointers.push_back(texture != nullptr ? &records.back() : nullptr);
    }
    pointers.push_back(nullptr); // past the count, in case the plugin reads one more
    ProcessOpenGLStruct process{};
    // Taken from `textures`, not `pointers`, so the extra null is not counted: {small} gives a
    // count of 1 with two pointers behind it.
    process.numInputTextures = static_cast<FFUInt32>(textures.size());
    process.inputTextures = pointers.data();
    process.HostFBO = target->framebuffer();
    // The caller's counter goes up before the call, so time keeps rising over the frames of one
    // instance: 1/30 s for the first, 6/30 s for the sixth.
    host.setTime(instance, ++*frames * kFrameSeconds);
    CheckSession::prepareOutput(*target);
    FFUInt32 answer = ffgl::kFail;
    // What the watched call reports comes before the plugin's own answer, and it counts even when
    // an input is missing.
    if (std::string problem = watchedCall(
            session, what,
            [&] {
                answer = host.plugin().callPtr(ffgl::ProcessOpenGL, &process, instance).UIntValue;
            });
        !problem.empty())
        return problem;
    // Only a null entry makes an input missing here. {small, nullptr} may be refused, and its
    // pixels are then not looked at, but {small} with its count of 1 has to succeed.
    if (answer != ffgl::kSuccess) return missing ? std::string() : what + " failed";
    const std::string invalid = findInvalidPixel(target->readRgbaFloat(), kSmallFrame);
    return invalid.empty() ? std::string() : what + " drew " + invalid;
}

} // namespace

// Draws the same picture twice, first in a texture of its own size and then inside the padded one,
// and compares how much of the padding's colour each output shows. A plugin that ignores the
// hardware size when it scales its coordinates pulls the padding into view.
Verdict checkPaddedTexture(CheckSession& session) {
    std::string why;
    session.result().doing("drawing with an input of the image's size");
    const headless::InputTexture* exact = session.input(kSmallFrame, &why);
    if (exact == nullptr) return failed("the host's own input: " + why);
    // The baseline: a plugin may make magenta of its own, and that share must not be held against
    // it.
    const std::vector<std::uint8_t> plain = drawWith(session, exact->record(), kSmallFrame, &why);
    if (plain.empty()) return failed(why + " with an input of the image's size");

    session.result().doing("drawing with an input larger than its image");
    const GLuint texture = makePaddedTexture();
    // Image size first, then hardware size, then the texture. To stay on the picture a plugin has
    // to scale its coordinates by image width / 128 and image height / 64.
    const FFGLTextureStruct padded = {kSmallFrame.width, kSmallFrame.height, kPaddedHardware.width,
                                      kPaddedHardware.height, texture};
    const std::vector<std::uint8_t> framed = drawWith(session, padded, kSmallFrame, &why);
    // Deleted before the result is tested, so the failing path frees it as well.
    glDeleteTextures(1, &texture);
    if (framed.empty()) return failed(why + " with an input larger than its image");

    const double before = loudShare(plain), after = loudShare(framed);
    char text[200];
    std::snprintf(
        text, sizeof text,
        "the padding's colour in %.1f %% of the output (%.1f %% with an exact-size input)",
        100.0 * after, 100.0 * before);
    // Only an increase fails; an output with less of the colour than the baseline passes.
    if (after - before > kLoudShareLimit)
        return failed(std::string("a ") + std::to_string(kSmallFrame.width) + "x" +
                      std::to_string(kSmallFrame.height) + " image in a " +
                      std::to_string(kPaddedHardware.width) + "x" +
                      std::to_string(kPaddedHardware.height) + " texture: " + text);
    return passed(std::string("an image in a larger texture: ") + text);
}

Verdict checkTinyInput(CheckSession& session) {
    std::string why;
    // No colour channel exceeds the alpha of 200, so the pixel is valid premultiplied colour.
    const std::uint8_t pixel[4] = {90, 100, 110, 200};
    headless::InputTexture tiny;
    if (!tiny.create(pixel, 1, 1, 0, 0, &why)) return failed("the host's own input: " + why);
    session.result().doing("drawing with a 1x1 input");
    const FFGLTextureStruct record = tiny.record();
    std::vector<std::uint8_t> drawn = drawWith(session, record, kSmallFrame, &why);
    tiny.reset();
    if (drawn.empty()) return failed(why + " with a 1x1 input");
    // Frames that report success can still leave GL errors behind, so these are asked for
    // separately.
    if (const std::string errors = headless::drainGlErrors(); !errors.empty())
        return failed("a 1x1 input left " + errors);
    return passed(std::to_string(kTextureFrames) + " frames from a 1x1 input");
}

// With no input the plugin may draw or refuse: both answers pass and only the wording differs.
// What fails the check is a problem reported by the watched call, or a missing output or instance.
Verdict checkNoInput(CheckSession& session) {
    const headless::HeadlessHost& host = session.host();
    std::string why;
    const headless::OutputTarget* target = session.output(kSmallFrame, false, &why);
    if (target == nullptr) return failed("the host's own output: " + why);
    session.result().doing("instantiating");
    FFInstanceID instance = host.instantiate(kSmallFrame.width, kSmallFrame.height);
    if (instance == nullptr) return failed("instantiation (code 18) failed");
    headless::HeadlessHost::bindOutput(*target);
    FFUInt32 answer = ffgl::kFail;
    const std::string problem = watchedCall(session, "a frame with no input texture", [&] {
        answer =
            host.processFrame(instance, std::vector<FFGLTextureStruct>{}, target->framebuffer());
    });
    session.result().doing("de-instantiating");
    // Released before the problem is returned, so both outcomes clean up.
    host.deinstantiate(instance);
    if (!problem.empty()) return failed(problem);
    return passed(answer == ffgl::kSuccess ? "a frame with no input drew and returned success"
                                           : "a frame with no input returned failure");
}

Verdict checkMixerInputs(CheckSession& session) {
    if (session.kind() != PluginKind::Mixer) return skipped("only a mixer takes two inputs");
    const headless::HeadlessHost& host = session.host();
    std::string why;
    const headless::InputTexture* small = session.input(kSmallFrame, &why, 0);
    // Asked for only when the first input exists. Otherwise it is null too, so one test covers
    // both and `why` keeps the first message.
    const headless::InputTexture* large = small ? session.input(kLargeFrame, &why, 1) : nullptr;
    if (large == nullptr) return failed("the host's own inputs: " + why);
    session.result().doing("instantiating");
    FFInstanceID instance = host.instantiate(kSmallFrame.width, kSmallFrame.height);
    if (instance == nullptr) return failed("instantiation (code 18) failed");
    const std::string smallText = sizeText(kSmallFrame), largeText = sizeText(kLargeFrame);
    // All six frames go to one instance in this order. The last repeats a plain pair after the
    // missing inputs, so a plugin that was left in a bad state by them shows it there.
    const std::pair<std::vector<const headless::InputTexture*>, std::string> frames[] = {
        {{small, large}, "a frame with inputs of " + smallText + " and " + largeText},
        {{large, small}, "a frame with inputs of " + largeText + " and " + smallText},
        {{small, nullptr}, "a frame with the second input missing (a null record)"},
        {{nullptr, small}, "a frame with the first input missing (a null record)"},
        {{small}, "a frame with one input only (a count of 1)"},
        {{small, small}, "a frame with both inputs again"},
    };
    unsigned drawn = 0;
    std::string problem;
    // After the first problem the remaining entries are passed over, so the verdict names the
    // frame that went wrong first and `drawn` reaches 6 only when none did.
    for (const auto& [textures, what] : frames)
        if (problem.empty()) problem = mixerFrame(session, instance, textures, what, &drawn);
    session.result().doing("de-instantiating");
    host.deinstantiate(instance);
    if (!problem.empty()) return failed(problem);
    return passed(std::to_string(drawn) +
                  " frames: inputs of different sizes either way round, either input missing, "
                  "one input only; no GL error, the host's state kept, valid colour");
}

} // namespace fx::hostcheck

// Echo frames: a ring of up to four past input frames at reduced size, captured at most once
// per interval, for effects that enable them.
#pragma once

#include "gl/PassProgram.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/TargetSizes.h"
#include "gl/WarmUp.h"

#include <cstddef>
#include <iterator>

#include <array>
#include <optional>

namespace fx {

/// Uniforms of the echo copy pass (fields/echo_copy.frag).
enum class EchoCopyUniform { InputTexture, MaxUV };
inline constexpr UniformSpec kEchoCopyUniforms[] = {
    {"inputTexture", GL_SAMPLER_2D},
    {"maxUV", GL_FLOAT_VEC2},
};
static_assert(std::size(kEchoCopyUniforms) == static_cast<std::size_t>(EchoCopyUniform::MaxUV) + 1);

struct EchoSettings {
    int count = 0;         ///< 0..4; 0 switches echo frames off
    float scale = 0.5f;    ///< relative to the output
    double interval = 0.1; ///< seconds between captures without a Delay parameter
};

class EchoFrames {
public:
    [[nodiscard]] bool compile();
    /// Releases the program and the frames; also resets the ring's write index and capture
    /// times.
    void release();

    /// Makes the frames at the echo size for a W × H output and captures the current input when
    /// due. `delay` is the effect's Delay value, empty when it has none.
    void capture(const ScreenQuad& quad, const EchoSettings& s, int viewportW, int viewportH,
                 GLuint input, float maxU, float maxV, double now, std::optional<float> delay);

    /// Size of the frames; 0 × 0 while they do not all exist.
    TargetSize size() const { return size_; }
    /// The frame shown as echoTex<i> (newest first; the oldest repeats when fewer exist).
    const RenderTarget& frameFor(const EchoSettings& s, int i) const;
    /// Age in seconds of the frame shown as echoTex<i>.
    float ageFor(const EchoSettings& s, int i, double now) const;

private:
    int slotFor(const EchoSettings& s, int i) const;

    PassProgram<EchoCopyUniform> copy_;
    std::array<RenderTarget, 4> frames_;
    TargetSize size_;
    int writeIndex_ = 0;
    std::array<double, 4> captureTimes_{};
    double lastCapture_ = -1.0;
};

} // namespace fx

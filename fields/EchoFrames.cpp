// Echo capture and the echo ring's read order.
#include "fields/EchoFrames.h"

#include "gl/PassDraw.h"
#include "gl/ScopedState.h"

#include <algorithm>
#include <cmath>

namespace fx {
// Keeps past input frames in a ring by copying the input through one small shader pass. capture
// decides whether a copy is due and moves writeIndex_ on; slotFor turns "i frames back" into a
// ring slot, which frameFor and ageFor share so that picture and age stay matched. compile must
// have succeeded before capture draws.
bool EchoFrames::compile() { return copy_.compile("fields/echo_copy.frag", kEchoCopyUniforms); }

void EchoFrames::release() {
    copy_.release();
    for (RenderTarget& f : frames_)
        f.release();
    size_ = TargetSize{};
    writeIndex_ = 0;
    captureTimes_.fill(0.0);
    lastCapture_ = -1.0;
}

void EchoFrames::capture(const ScreenQuad& quad, const EchoSettings& s, int viewportW,
                         int viewportH, GLuint input, float maxU, float maxV, double now,
                         std::optional<float> delay) {
    const int count = std::clamp(s.count, 0, 4);
    if (count == 0) return;
    const TargetSize size = echoSize(viewportW, viewportH, s.scale);
    bool made = false;
    if (size != size_ || !frames_[0].isPresent()) {
        for (RenderTarget& f : frames_)
            f.release();
        bool ok = true;
        for (int i = 0; i < count && ok; ++i)
            ok = frames_[static_cast<std::size_t>(i)].create(size.width, size.height, GL_RGBA8);
        // After a failed creation the size goes back to empty, so nothing is drawn and the next
        // call tries again.
        size_ = ok ? size : TargetSize{};
        made = true;
    }
    const double gap = lastCapture_ < 0.0 ? 1e9 : now - lastCapture_;
    // A first capture, a clock that ran backwards, a gap above 1.5 seconds or new textures make
    // the old contents useless, so the ring is refilled.
    const bool refill = lastCapture_ < 0.0 || gap < 0.0 || gap > 1.5 || made;
    // The floor of 0.02 means a Delay of 0 still waits 20 ms between captures.
    const double interval = delay ? std::max(0.02, static_cast<double>(*delay)) : s.interval;
    if (size_.width == 0 || !(refill || gap >= interval)) return;

    ScopedProgram keep;
    copy_.use();
    copy_.set(EchoCopyUniform::MaxUV, maxU, maxV);
    ScopedTextures tex;
    copy_.bind(tex, EchoCopyUniform::InputTexture, input);
    // Each slot gets the current input and the same time, so no echo shows an empty or outdated
    // frame.
    if (refill) {
        for (int i = 0; i < count; ++i) {
            drawIntoTarget(quad, frames_[static_cast<std::size_t>(i)]);
            captureTimes_[static_cast<std::size_t>(i)] = now;
        }
        writeIndex_ = 0;
    } else {
        drawIntoTarget(quad, frames_[static_cast<std::size_t>(writeIndex_)]);
        captureTimes_[static_cast<std::size_t>(writeIndex_)] = now;
        writeIndex_ = (writeIndex_ + 1) % count;
    }
    lastCapture_ = now;
}

int EchoFrames::slotFor(const EchoSettings& s, int i) const {
    const int count = std::clamp(s.count, 1, 4);
    // writeIndex_ is the next slot to write, so the newest is one behind it. With count 4 and
    // writeIndex_ 1, i = 0 gives slot 0, while i = 1 gives raw -1, which C++ leaves at -1 after %,
    // and adding count makes it 3.
    const int raw = writeIndex_ - 1 - std::min(i, count - 1);
    return ((raw % count) + count) % count;
}

const RenderTarget& EchoFrames::frameFor(const EchoSettings& s, int i) const {
    return frames_[static_cast<std::size_t>(slotFor(s, i))];
}

float EchoFrames::ageFor(const EchoSettings& s, int i, double now) const {
    const double age = now - captureTimes_[static_cast<std::size_t>(slotFor(s, i))];
    return age > 0.0 ? static_cast<float>(age) : 0.0f;
}

} // namespace fx

// The effect's own offscreen passes: the pre pass (fxPre(uv) drawn once per frame at a reduced
// size) and the state pass (fxState(uv) carried from frame to frame). Both programs are the
// effect's source assembled around the framework's shared inputs; the main program, and the
// state program for the pre image, read what they drew.
#pragma once

#include "framework/MainInputs.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/TargetSizes.h"

#include <string>

namespace fx {

class PrePass {
public:
    /// The pre size rule's settings; a fixed size with width > 0 gives a GL_RGBA32F target.
    void configure(float scale, int maxPixels, TargetSize fixedSize);
    [[nodiscard]] bool compile(const std::string& vertex, const std::string& fragment);
    /// Releases the program and the target.
    void release();

    /// Makes the target at the size for this frame's scaled output. False when there is nothing
    /// to draw (no target could be made, or no program).
    bool prepare(const ScaledSize& scaled);
    /// The program, to be made current by the caller, who also sets the effect's uniforms.
    Program& program() { return program_.program(); }
    /// Draws the pre image with the program current.
    void draw(const ScreenQuad& quad, const SharedInputs& in, const ScaledSize& scaled);

    /// Binds the pre image for a program that reads it, when there is one.
    void bindFor(const MainUniformLocations& loc, ScopedTextures& tex) const;

private:
    float scale_ = 0.5f;
    int maxPixels_ = 1036800;
    TargetSize fixedSize_;
    PassProgram<MainUniform> program_;
    RenderTarget target_;
    TargetSize size_;
};

class StatePass {
public:
    /// The state size rule's scale and the number of iterations per frame (at least 1).
    void configure(float scale, int iterations);
    [[nodiscard]] bool compile(const std::string& vertex, const std::string& fragment);
    /// Releases the program and the pair, and forgets the last step.
    void release();

    /// Makes the pair at the state size for a W × H output and works out this frame's step from
    /// the host time `now`: a new pair, a first frame or a gap outside 0..1 s clears the state
    /// and steps 1/60 s. False when there is nothing to draw.
    bool prepare(int viewportW, int viewportH, double now);
    /// The program, to be made current by the caller, who also sets the effect's uniforms.
    Program& program() { return program_.program(); }
    /// Runs the iterations with the program current; `pre` lends its image when it has one.
    void draw(const ScreenQuad& quad, const SharedInputs& in, const PrePass* pre, int viewportW,
              int viewportH);

    /// Binds the newest state, its texel and step for a program that reads them, when there is
    /// one.
    void bindFor(const MainUniformLocations& loc, ScopedTextures& tex) const;
    /// The state size; 0 × 0 while the pair does not exist.
    TargetSize size() const { return size_; }

private:
    float scale_ = 1.0f;
    int iterations_ = 1;
    PassProgram<MainUniform> program_;
    PingPong pair_;
    TargetSize size_;
    double lastStep_ = -1.0;
    float dt_ = 1.0f / 60.0f;
};

} // namespace fx

// The part of the GL state a host expects a plugin to leave as it found it, captured for
// comparison before and after a plugin call.
#pragma once

#include <array>
#include <string>

namespace fx::headless {

struct GlStateSnapshot {
    static constexpr int kTextureUnits = 16;

    /// Reads the current context's state; changes nothing (the active unit is put back).
    static GlStateSnapshot capture();

    std::array<int, 4> viewport{}; ///< x, y, width, height
    unsigned drawFramebuffer = 0;
    unsigned readFramebuffer = 0;
    unsigned activeTexture = 0;                      ///< GL_TEXTURE0 + unit
    std::array<unsigned, kTextureUnits> texture2D{}; ///< GL_TEXTURE_BINDING_2D per unit
    unsigned program = 0;
    unsigned vertexArray = 0;
    unsigned arrayBuffer = 0;
    bool blend = false;
    bool depthTest = false;
    bool scissorTest = false;
    bool stencilTest = false;
    bool cullFace = false;
    std::array<float, 4> clearColour{};

    bool operator==(const GlStateSnapshot& other) const;
    bool operator!=(const GlStateSnapshot& other) const { return !(*this == other); }

    /// One line per field that differs, "name: this -> other"; empty when equal.
    std::string describeDifference(const GlStateSnapshot& other) const;
};

} // namespace fx::headless

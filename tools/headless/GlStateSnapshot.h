// The part of the GL state a host expects a plugin to leave as it found it, captured for
// comparison before and after a plugin call.
#pragma once

#include <array>
#include <string>
#include <vector>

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
    std::array<unsigned, kTextureUnits> sampler{};   ///< GL_SAMPLER_BINDING per unit
    unsigned program = 0;
    unsigned vertexArray = 0;
    unsigned arrayBuffer = 0;
    bool blend = false;
    bool depthTest = false;
    bool scissorTest = false;
    bool stencilTest = false;
    bool cullFace = false;
    std::array<float, 4> clearColour{};

    /// The rest of what a host expects back, by name: sampler bindings per unit, other buffer
    /// and renderbuffer bindings, blend function, equation and colour, cull mode and front face,
    /// depth and stencil functions and masks, scissor box, colour mask, pixel-store settings,
    /// sRGB writes and polygon offset. Up to four integers each (floats are stored x 1000).
    struct Setting {
        const char* name;
        std::array<int, 4> value;
        bool operator==(const Setting& other) const { return value == other.value; }
    };
    std::vector<Setting> settings;

    bool operator==(const GlStateSnapshot& other) const;
    bool operator!=(const GlStateSnapshot& other) const { return !(*this == other); }

    /// One line per field that differs, "name: this -> other"; empty when equal.
    std::string describeDifference(const GlStateSnapshot& other) const;
};

} // namespace fx::headless

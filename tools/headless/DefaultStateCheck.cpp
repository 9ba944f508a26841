// Reading the draw state that must be at its default when a plugin is called.
#include "tools/headless/DefaultStateCheck.h"

#include <GL/glew.h>

#include <sstream>

namespace fx::headless {

namespace {

// Builds one line of text out of the draw state that differs from OpenGL's defaults.
// describeNonDefaultDrawState() asks about blending, a table of on/off switches, the colour write
// mask and the polygon mode, in that order, and passes each finding to its local add(), which
// joins them. blendFactorName() is needed only when blending is on, to spell out the two factors.
const char* blendFactorName(GLint factor) {
    switch (factor) {
    case GL_ZERO: return "GL_ZERO";
    case GL_ONE: return "GL_ONE";
    case GL_SRC_COLOR: return "GL_SRC_COLOR";
    case GL_ONE_MINUS_SRC_COLOR: return "GL_ONE_MINUS_SRC_COLOR";
    case GL_DST_COLOR: return "GL_DST_COLOR";
    case GL_ONE_MINUS_DST_COLOR: return "GL_ONE_MINUS_DST_COLOR";
    case GL_SRC_ALPHA: return "GL_SRC_ALPHA";
    case GL_ONE_MINUS_SRC_ALPHA: return "GL_ONE_MINUS_SRC_ALPHA";
    case GL_DST_ALPHA: return "GL_DST_ALPHA";
    case GL_ONE_MINUS_DST_ALPHA: return "GL_ONE_MINUS_DST_ALPHA";
    case GL_CONSTANT_COLOR: return "GL_CONSTANT_COLOR";
    case GL_ONE_MINUS_CONSTANT_COLOR: return "GL_ONE_MINUS_CONSTANT_COLOR";
    case GL_CONSTANT_ALPHA: return "GL_CONSTANT_ALPHA";
    case GL_ONE_MINUS_CONSTANT_ALPHA: return "GL_ONE_MINUS_CONSTANT_ALPHA";
    case GL_SRC_ALPHA_SATURATE: return "GL_SRC_ALPHA_SATURATE";
    // Reached by valid factors too, such as the dual-source ones (GL_SRC1_COLOR).
    default: return "another factor";
    }
}

} // namespace

std::string describeNonDefaultDrawState() {
    std::ostringstream out;
    // Empty until add() has run once, so "; " appears between findings but not before the first.
    const char* separator = "";
    auto add = [&](const std::string& text) {
        out << separator << text;
        separator = "; ";
    };

    // The factors have no effect while blending is off, so they are read only inside this branch.
    if (glIsEnabled(GL_BLEND) == GL_TRUE) {
        GLint source = 0, destination = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &source);
        glGetIntegerv(GL_BLEND_DST_RGB, &destination);
        add(std::string("blending is on (source ") + blendFactorName(source) + ", destination " +
            blendFactorName(destination) + ")");
    }
    const struct {
        GLenum capability;
        const char* text;
    } switches[] = {
        {GL_CULL_FACE, "face culling is on"},
        {GL_DEPTH_TEST, "the depth test is on"},
        {GL_STENCIL_TEST, "the stencil test is on"},
        {GL_SCISSOR_TEST, "the scissor test is on"},
        {GL_RASTERIZER_DISCARD, "rasterizer discard is on"},
        {GL_COLOR_LOGIC_OP, "a colour logic operation is on"},
        {GL_SAMPLE_ALPHA_TO_COVERAGE, "alpha to coverage is on"},
        {GL_SAMPLE_COVERAGE, "sample coverage is on"},
        {GL_SAMPLE_MASK, "the sample mask is on"},
        {GL_FRAMEBUFFER_SRGB, "sRGB conversion of the framebuffer is on"},
    };
    // Each switch in the table is off in a new context, so being on is the finding. GL_DITHER and
    // GL_MULTISAMPLE start on and would not fit this test.
    for (const auto& s : switches)
        if (glIsEnabled(s.capability) == GL_TRUE) add(s.text);

    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    if (mask[0] != GL_TRUE || mask[1] != GL_TRUE || mask[2] != GL_TRUE || mask[3] != GL_TRUE) {
        // Lists the channels still written: with alpha masked off the text says "rgb", with all
        // four off it is empty.
        std::string channels;
        const char names[] = {'r', 'g', 'b', 'a'};
        for (int c = 0; c < 4; ++c)
            if (mask[c] == GL_TRUE) channels += names[c];
        add("the colour write mask is \"" + channels + "\", not \"rgba\"");
    }
    // Two elements, because the query can return a front and a back mode.
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    if (polygonMode[0] != GL_FILL) add("polygons are not filled (glPolygonMode)");
    return out.str();
}

} // namespace fx::headless

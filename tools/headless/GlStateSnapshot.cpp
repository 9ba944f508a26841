// Capturing and comparing the host-visible GL state.
#include "tools/headless/GlStateSnapshot.h"

#include <GL/glew.h>

#include <sstream>

namespace fx::headless {

namespace {

unsigned getUnsigned(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return static_cast<unsigned>(value);
}

template <typename T>
void note(std::ostringstream& out, const char* field, const T& before, const T& after) {
    if (before != after) out << field << ": " << before << " -> " << after << '\n';
}

template <typename T, std::size_t N> std::string join(const std::array<T, N>& values) {
    std::ostringstream out;
    out << '(';
    for (std::size_t i = 0; i < N; ++i)
        out << (i == 0 ? "" : ", ") << values[i];
    out << ')';
    return out.str();
}

} // namespace

GlStateSnapshot GlStateSnapshot::capture() {
    GlStateSnapshot state;
    glGetIntegerv(GL_VIEWPORT, state.viewport.data());
    state.drawFramebuffer = getUnsigned(GL_DRAW_FRAMEBUFFER_BINDING);
    state.readFramebuffer = getUnsigned(GL_READ_FRAMEBUFFER_BINDING);
    state.activeTexture = getUnsigned(GL_ACTIVE_TEXTURE);
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        state.texture2D[static_cast<std::size_t>(unit)] = getUnsigned(GL_TEXTURE_BINDING_2D);
    }
    glActiveTexture(state.activeTexture);
    state.program = getUnsigned(GL_CURRENT_PROGRAM);
    state.vertexArray = getUnsigned(GL_VERTEX_ARRAY_BINDING);
    state.arrayBuffer = getUnsigned(GL_ARRAY_BUFFER_BINDING);
    state.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    state.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    state.scissorTest = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    state.stencilTest = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    state.cullFace = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, state.clearColour.data());
    return state;
}

bool GlStateSnapshot::operator==(const GlStateSnapshot& other) const {
    return viewport == other.viewport && drawFramebuffer == other.drawFramebuffer &&
           readFramebuffer == other.readFramebuffer && activeTexture == other.activeTexture &&
           texture2D == other.texture2D && program == other.program &&
           vertexArray == other.vertexArray && arrayBuffer == other.arrayBuffer &&
           blend == other.blend && depthTest == other.depthTest &&
           scissorTest == other.scissorTest && stencilTest == other.stencilTest &&
           cullFace == other.cullFace && clearColour == other.clearColour;
}

std::string GlStateSnapshot::describeDifference(const GlStateSnapshot& other) const {
    std::ostringstream out;
    out << std::boolalpha;
    note(out, "viewport", join(viewport), join(other.viewport));
    note(out, "draw framebuffer", drawFramebuffer, other.drawFramebuffer);
    note(out, "read framebuffer", readFramebuffer, other.readFramebuffer);
    if (activeTexture != other.activeTexture)
        out << "active texture: unit " << activeTexture - GL_TEXTURE0 << " -> unit "
            << other.activeTexture - GL_TEXTURE0 << '\n';
    for (std::size_t unit = 0; unit < texture2D.size(); ++unit) {
        if (texture2D[unit] != other.texture2D[unit])
            out << "2D texture on unit " << unit << ": " << texture2D[unit] << " -> "
                << other.texture2D[unit] << '\n';
    }
    note(out, "program", program, other.program);
    note(out, "vertex array", vertexArray, other.vertexArray);
    note(out, "array buffer", arrayBuffer, other.arrayBuffer);
    note(out, "blend", blend, other.blend);
    note(out, "depth test", depthTest, other.depthTest);
    note(out, "scissor test", scissorTest, other.scissorTest);
    note(out, "stencil test", stencilTest, other.stencilTest);
    note(out, "cull face", cullFace, other.cullFace);
    note(out, "clear colour", join(clearColour), join(other.clearColour));
    return out.str();
}

} // namespace fx::headless

// Capturing and comparing the host-visible GL state.
#include "tools/headless/GlStateSnapshot.h"

#include <GL/glew.h>

#include <cmath>
#include <sstream>
#include <utility>

namespace fx::headless {

namespace {

// Copies selected GL state of the current context into a plain value, so that two copies taken
// around a call can be compared and their differences printed. GlStateSnapshot::capture fills the
// named fields query by query, then captureSettings appends the table-driven rest to settings. The
// order of those entries is a contract between snapshots: equality and describeDifference pair
// them by position, not by name. A context must be current and the GL entry points loaded before
// capture runs.
unsigned getUnsigned(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return static_cast<unsigned>(value);
}

// Writes nothing for equal values, which is what keeps the report empty when nothing changed.
// Arrays go through join first, as std::array has no stream output of its own.
template <typename T>
void note(std::ostringstream& out, const char* field, const T& before, const T& after) {
    if (before != after) out << field << ": " << before << " -> " << after << '\n';
}

// Formats a viewport, for example, as "(0, 0, 1280, 720)".
template <typename T, std::size_t N> std::string join(const std::array<T, N>& values) {
    std::ostringstream out;
    out << '(';
    for (std::size_t i = 0; i < N; ++i)
        out << (i == 0 ? "" : ", ") << values[i];
    out << ')';
    return out.str();
}

// One row of the table below. A row may only name state that returns at most four integers,
// because captureSettings reads it into a four-element array.
struct IntegerSetting {
    const char* name;
    GLenum pname;
    int count; ///< integers glGetIntegerv writes for it
};

// Read with glGetIntegerv; booleans and enums come back as integers too.
constexpr IntegerSetting kIntegerSettings[] = {
    {"uniform buffer", GL_UNIFORM_BUFFER_BINDING, 1},
    {"pixel pack buffer", GL_PIXEL_PACK_BUFFER_BINDING, 1},
    {"pixel unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, 1},
    {"renderbuffer", GL_RENDERBUFFER_BINDING, 1},
    {"blend source rgb", GL_BLEND_SRC_RGB, 1},
    {"blend destination rgb", GL_BLEND_DST_RGB, 1},
    {"blend source alpha", GL_BLEND_SRC_ALPHA, 1},
    {"blend destination alpha", GL_BLEND_DST_ALPHA, 1},
    {"blend equation rgb", GL_BLEND_EQUATION_RGB, 1},
    {"blend equation alpha", GL_BLEND_EQUATION_ALPHA, 1},
    {"cull face mode", GL_CULL_FACE_MODE, 1},
    {"front face", GL_FRONT_FACE, 1},
    {"depth function", GL_DEPTH_FUNC, 1},
    {"depth write mask", GL_DEPTH_WRITEMASK, 1},
    {"stencil function", GL_STENCIL_FUNC, 1},
    {"stencil reference", GL_STENCIL_REF, 1},
    {"stencil value mask", GL_STENCIL_VALUE_MASK, 1},
    {"stencil write mask", GL_STENCIL_WRITEMASK, 1},
    {"stencil back write mask", GL_STENCIL_BACK_WRITEMASK, 1},
    {"stencil fail", GL_STENCIL_FAIL, 1},
    {"stencil depth fail", GL_STENCIL_PASS_DEPTH_FAIL, 1},
    {"stencil depth pass", GL_STENCIL_PASS_DEPTH_PASS, 1},
    {"scissor box", GL_SCISSOR_BOX, 4},
    {"colour write mask", GL_COLOR_WRITEMASK, 4},
    {"unpack alignment", GL_UNPACK_ALIGNMENT, 1},
    {"unpack row length", GL_UNPACK_ROW_LENGTH, 1},
    {"unpack skip rows", GL_UNPACK_SKIP_ROWS, 1},
    {"unpack skip pixels", GL_UNPACK_SKIP_PIXELS, 1},
    {"unpack image height", GL_UNPACK_IMAGE_HEIGHT, 1},
    {"unpack skip images", GL_UNPACK_SKIP_IMAGES, 1},
    {"pack alignment", GL_PACK_ALIGNMENT, 1},
    {"pack row length", GL_PACK_ROW_LENGTH, 1},
    {"pack skip rows", GL_PACK_SKIP_ROWS, 1},
    {"pack skip pixels", GL_PACK_SKIP_PIXELS, 1},
};

// Capabilities read with glIsEnabled and stored as 1 or 0 in the first of the four integers.
constexpr std::pair<const char*, GLenum> kSwitches[] = {
    {"sRGB writes", GL_FRAMEBUFFER_SRGB},
    {"polygon offset fill", GL_POLYGON_OFFSET_FILL},
    {"rasterizer discard", GL_RASTERIZER_DISCARD},
    {"sample alpha to coverage", GL_SAMPLE_ALPHA_TO_COVERAGE},
    {"colour logic op", GL_COLOR_LOGIC_OP},
    {"depth clamp", GL_DEPTH_CLAMP},
};

// Rounds to the nearest thousandth, where a plain cast would cut 0.2999 down to 299 instead of
// giving 300. Values that round alike compare equal: 0.5 and 0.5002 both become 500.
int thousandths(float value) { return static_cast<int>(std::lround(value * 1000.0f)); }

// Appends the integer table, the switches, the blend colour and the depth range, in that order and
// without skipping an entry, so each capture yields a list of the same length and layout.
void captureSettings(std::vector<GlStateSnapshot::Setting>* settings) {
    for (const IntegerSetting& s : kIntegerSettings) {
        // Zeroed for each row, since a query may write fewer than four integers. An unpack
        // alignment of 4 is stored as (4, 0, 0, 0), and the unused places compare equal.
        std::array<int, 4> value{};
        glGetIntegerv(s.pname, value.data());
        settings->push_back({s.name, value});
    }
    for (const auto& [name, capability] : kSwitches)
        settings->push_back({name, {glIsEnabled(capability) == GL_TRUE ? 1 : 0, 0, 0, 0}});
    std::array<float, 4> blendColour{};
    glGetFloatv(GL_BLEND_COLOR, blendColour.data());
    settings->push_back({"blend colour (x 1000)",
                         {thousandths(blendColour[0]), thousandths(blendColour[1]),
                          thousandths(blendColour[2]), thousandths(blendColour[3])}});
    std::array<float, 2> depthRange{};
    glGetFloatv(GL_DEPTH_RANGE, depthRange.data());
    settings->push_back(
        {"depth range (x 1000)", {thousandths(depthRange[0]), thousandths(depthRange[1]), 0, 0}});
}

} // namespace

GlStateSnapshot GlStateSnapshot::capture() {
    GlStateSnapshot state;
    glGetIntegerv(GL_VIEWPORT, state.viewport.data());
    state.drawFramebuffer = getUnsigned(GL_DRAW_FRAMEBUFFER_BINDING);
    state.readFramebuffer = getUnsigned(GL_READ_FRAMEBUFFER_BINDING);
    // Must be read before the loop below, which changes the active unit.
    state.activeTexture = getUnsigned(GL_ACTIVE_TEXTURE);
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        // The texture and sampler binding queries answer for the active unit only, so each unit
        // has to be activated in turn.
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        state.texture2D[static_cast<std::size_t>(unit)] = getUnsigned(GL_TEXTURE_BINDING_2D);
        state.sampler[static_cast<std::size_t>(unit)] = getUnsigned(GL_SAMPLER_BINDING);
    }
    // Puts the caller's unit back; the stored value already includes GL_TEXTURE0 and can be passed
    // as it is.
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
    captureSettings(&state.settings);
    return state;
}

// The clear colour is compared exactly as floats, while settings compare by length and values,
// because Setting ignores the name. A new field has to be added here and in describeDifference, or
// the two will disagree.
bool GlStateSnapshot::operator==(const GlStateSnapshot& other) const {
    return viewport == other.viewport && drawFramebuffer == other.drawFramebuffer &&
           readFramebuffer == other.readFramebuffer && activeTexture == other.activeTexture &&
           texture2D == other.texture2D && sampler == other.sampler && program == other.program &&
           vertexArray == other.vertexArray && arrayBuffer == other.arrayBuffer &&
           blend == other.blend && depthTest == other.depthTest &&
           scissorTest == other.scissorTest && stencilTest == other.stencilTest &&
           cullFace == other.cullFace && clearColour == other.clearColour &&
           settings == other.settings;
}

// The snapshot this is called on supplies the left side of each arrow, so call it on the earlier
// one to read changes in time order.
std::string GlStateSnapshot::describeDifference(const GlStateSnapshot& other) const {
    std::ostringstream out;
    // Makes the switches print as "false -> true" instead of "0 -> 1".
    out << std::boolalpha;
    note(out, "viewport", join(viewport), join(other.viewport));
    note(out, "draw framebuffer", drawFramebuffer, other.drawFramebuffer);
    note(out, "read framebuffer", readFramebuffer, other.readFramebuffer);
    // The field holds GL_TEXTURE0 + unit, so the subtraction turns GL_TEXTURE0 + 3 into "unit 3".
    if (activeTexture != other.activeTexture)
        out << "active texture: unit " << activeTexture - GL_TEXTURE0 << " -> unit "
            << other.activeTexture - GL_TEXTURE0 << '\n';
    for (std::size_t unit = 0; unit < texture2D.size(); ++unit) {
        if (texture2D[unit] != other.texture2D[unit])
            out << "2D texture on unit " << unit << ": " << texture2D[unit] << " -> "
                << other.texture2D[unit] << '\n';
        if (sampler[unit] != other.sampler[unit])
            out << "sampler on unit " << unit << ": " << sampler[unit] << " -> "
                << other.sampler[unit] << '\n';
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
    // Two captured snapshots have equally long lists. Testing both sizes covers a
    // default-constructed snapshot, whose list is empty and yields no lines here.
    for (std::size_t i = 0; i < settings.size() && i < other.settings.size(); ++i)
        note(out, settings[i].name, join(settings[i].value), join(other.settings[i].value));
    return out.str();
}

} // namespace fx::headless

// The debris layer run alone in the test context: seeded pieces against a CPU evaluation of the
// simulation, births and the atlas, the render pass over the canvas, and the life cycle of the
// layer's GL objects.
#include "debris/DebrisLayer.h"
#include "gl/EmbeddedShaders.h"
#include "gl/Program.h"
#include "tests/gl/FieldPassHarness.h"
#include "tests/gl/GlTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fx::test {
namespace {

constexpr int kW = 64; // canvas and output size
constexpr int kH = 36;

enum Row { Fragment, Solid, LeafPaper, Water, Viscous, GasFire, Light, Sparks, SandDust, Digital };
const DebrisMaterial& material(Row r) { return debrisMaterials()[static_cast<std::size_t>(r)]; }

/// One piece's sixteen numbers, in the order of the four stages.
struct Piece {
    float px = 0, py = 0, vx = 0, vy = 0;              // stage 0
    float life = 0, grav = 0, angle = 0, spin = 0;     // stage 1
    float size = 0, phase = 0, spawned = 0, lifeF = 0; // stage 2
    float z = 0, zv = 0, tilt = 0, tiltV = 0;          // stage 3

    /// Number k of the sixteen, stage k / 4, channel k % 4.
    float at(int k) const { return this->*kFields[static_cast<std::size_t>(k)]; }
    float& at(int k) { return this->*kFields[static_cast<std::size_t>(k)]; }

    static constexpr std::array<float Piece::*, 16> kFields = {
        &Piece::px,    &Piece::py,   &Piece::vx,   &Piece::vy,    &Piece::life,    &Piece::grav,
        &Piece::angle, &Piece::spin, &Piece::size, &Piece::phase, &Piece::spawned, &Piece::lifeF,
        &Piece::z,     &Piece::zv,   &Piece::tilt, &Piece::tiltV};
};

std::string describe(const Piece& p) {
    std::string s;
    for (int i = 0; i < 16; ++i)
        s += (i % 4 == 0 ? (i ? " | " : "") : ", ") + std::to_string(p.at(i));
    return s;
}

/// One step of a piece as the simulation program takes it, for pieces away from the body (the
/// fields are empty) and materials without turbulence.
Piece cpuStep(Piece p, const DebrisMaterial& m, float dt, float collide, float ground) {
    const float lifeS = p.lifeF > 0.1f ? p.lifeF : 1.0f;
    p.spawned = 0.0f;
    if (p.life <= 0.0f) { // nothing can be born from empty fields
        p.life = 0.0f;
        p.lifeF = lifeS;
        return p;
    }
    const float mCollide = m.mCollide * collide;
    const float mid = (m.mSizeMin + m.mSizeMax) * 0.5f;
    const float tau = m.mTau * std::clamp(p.size / std::max(mid, 0.0001f), 0.35f, 2.8f);
    const float k = std::exp(-dt / tau);
    const float gy = -p.grav * tau;
    const float ux = p.vx, uy = p.vy;
    p.vx = ux * k;
    p.vy = gy + (uy - gy) * k;
    p.px += ux * tau * (1.0f - k);
    p.py += gy * dt + (uy - gy) * tau * (1.0f - k);
    if (ground > 0.5f && mCollide > 0.0f && p.grav > 0.05f) {
        const float fy = 0.03f + p.size * 0.5f;
        if (p.py < fy) {
            p.py = fy;
            if (p.vy < 0.0f) {
                p.vy = -p.vy * m.mRest;
                if (p.vy < 0.06f) p.vy = 0.0f;
                p.vx *= 1.0f - m.mFric * 0.7f;
                p.spin *= 0.4f;
                p.tiltV *= 0.3f;
            }
            p.vx *= std::exp(-dt * 6.0f * m.mFric);
            p.tilt += (std::floor(p.tilt / 3.14159f + 0.5f) * 3.14159f - p.tilt) * 0.25f;
        }
    }
    if (mCollide > 0.0f) {
        if (p.px < 0.0f && p.vx < 0.0f) {
            p.px = 0.0f;
            p.vx = -p.vx * m.mRest;
        }
        if (p.px > 1.0f && p.vx > 0.0f) {
            p.px = 1.0f;
            p.vx = -p.vx * m.mRest;
        }
    }
    p.zv *= k;
    p.z = std::clamp(p.z + p.zv * dt, -1.1f, 3.0f);
    p.angle += p.spin * dt;
    p.spin *= std::exp(-dt / 1.5f);
    p.tilt += p.tiltV * dt;
    p.tiltV *= std::exp(-dt / 2.0f);
    p.life -= dt / (m.mLife * lifeS);
    if (p.px < -0.2f || p.px > 1.2f || p.py < -0.2f || p.py > 1.35f) p.life = 0.0f;
    p.life = std::max(p.life, 0.0f);
    return p;
}

std::vector<float> readTexture(GLuint texture, int width, int height) {
    std::vector<float> data(static_cast<std::size_t>(width * height * 4));
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, data.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return data;
}

void writeTexture(GLuint texture, int x, int y, int width, int height, GLenum type,
                  const void* data) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, type, data);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

/// Premultiplied RGBA8 texels: `opaque` gives alpha 255 everywhere, else alpha varies and
/// about a quarter of the texels are transparent.
std::vector<std::uint8_t> randomPicture(int width, int height, bool opaque, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width * height * 4));
    for (std::size_t i = 0; i < px.size(); i += 4) {
        int a = opaque ? 255 : byte(rng);
        if (!opaque && a < 64) a = 0;
        for (int c = 0; c < 3; ++c)
            px[i + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(byte(rng) * a / 255);
        px[i + 3] = static_cast<std::uint8_t>(a);
    }
    return px;
}

/// Living pieces spread over the frame, with every number in a range the simulation produces.
/// Channels of `out` (kW × kH) that do not round to the 8-bit picture `canvas`.
int channelsDifferingFrom(const std::vector<std::uint8_t>& canvas, const Image& out) {
    int differing = 0;
    for (int i = 0; i < kW * kH; ++i) {
        const Rgba& o = out.texels[static_cast<std::size_t>(i)];
        const float got[4] = {o.r, o.g, o.b, o.a};
        for (int c = 0; c < 4; ++c)
            if (std::lround(got[c] * 255.0f) != canvas[static_cast<std::size_t>(i * 4 + c)])
                ++differing;
    }
    return differing;
}

std::vector<Piece> randomPieces(int count, unsigned seed, float zMin, float zMax) {
    std::mt19937 rng(seed);
    auto u = [&rng](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    std::vector<Piece> pieces(static_cast<std::size_t>(count));
    for (Piece& p : pieces) {
        p = Piece{u(0.05f, 0.95f),
                  u(0.02f, 0.95f),
                  u(-1.5f, 1.5f),
                  u(-1.5f, 1.5f),
                  u(0.02f, 1.0f),
                  u(0.02f, 5.0f),
                  u(-6.0f, 6.0f),
                  u(-8.0f, 8.0f),
                  u(0.004f, 0.07f),
                  u(0.0f, 97.0f),
                  0.0f,
                  u(0.6f, 1.4f),
                  u(zMin, zMax),
                  0.0f,
                  u(-6.0f, 6.0f),
                  u(-4.0f, 4.0f)};
    }
    return pieces;
}

/// A program linked from two shader texts, deleted with the object; `log` says why it failed.
class LinkedProgram {
public:
    LinkedProgram(const std::string& vertex, const std::string& fragment) {
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
        if (vs != 0 && fs != 0) {
            program_ = glCreateProgram();
            glAttachShader(program_, vs);
            glAttachShader(program_, fs);
            glLinkProgram(program_);
            GLint linked = GL_FALSE;
            glGetProgramiv(program_, GL_LINK_STATUS, &linked);
            if (linked != GL_TRUE) {
                char text[2048] = {};
                glGetProgramInfoLog(program_, sizeof text, nullptr, text);
                log_ += std::string("link: ") + text;
                glDeleteProgram(program_);
                program_ = 0;
            }
        }
        if (vs != 0) glDeleteShader(vs);
        if (fs != 0) glDeleteShader(fs);
    }
    ~LinkedProgram() {
        if (program_ != 0) glDeleteProgram(program_);
    }
    LinkedProgram(const LinkedProgram&) = delete;
    LinkedProgram& operator=(const LinkedProgram&) = delete;

    GLuint name() const { return program_; }
    const std::string& log() const { return log_; }

private:
    GLuint compile(GLenum stage, const std::string& text) {
        if (text.empty()) {
            log_ += "missing shader text; ";
            return 0;
        }
        const GLuint shader = glCreateShader(stage);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            char info[2048] = {};
            glGetShaderInfoLog(shader, sizeof info, nullptr, info);
            log_ += info;
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    }

    GLuint program_ = 0;
    std::string log_;
};

class DebrisLayerGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_GL_ERROR();
        ASSERT_TRUE(quad.create());
        ASSERT_TRUE(layer.prepare(kW, kH));
        ASSERT_TRUE(layer.ready());
        ASSERT_TRUE(output.isComplete());
        setCanvas(std::vector<std::uint8_t>(kW * kH * 4, 0));
    }
    void TearDown() override {
        layer.release();
        quad.release();
        EXPECT_NO_GL_ERROR();
    }

    void setCanvas(const std::vector<std::uint8_t>& texels) {
        writeTexture(layer.canvas()->textureName(), 0, 0, kW, kH, GL_UNSIGNED_BYTE, texels.data());
    }

    /// Writes pieces 0.. into the current set (the previous frame's state).
    void seed(const std::vector<Piece>& pieces) {
        for (int s = 0; s < kDebrisStages; ++s) {
            std::vector<float> texels(static_cast<std::size_t>(kDebrisPieces * 4), 0.0f);
            for (std::size_t i = 0; i < pieces.size(); ++i)
                for (int c = 0; c < 4; ++c)
                    texels[i * 4 + static_cast<std::size_t>(c)] = pieces[i].at(4 * s + c);
            writeTexture(layer.stateTexture(layer.currentSet(), s), 0, 0, kDebrisPieces, 1,
                         GL_FLOAT, texels.data());
        }
    }

    /// The state of the current set (after run(): this frame's).
    std::vector<Piece> state() const {
        std::vector<Piece> pieces(kDebrisPieces);
        for (int s = 0; s < kDebrisStages; ++s) {
            const std::vector<float> texels =
                readTexture(layer.stateTexture(layer.currentSet(), s), kDebrisPieces, 1);
            for (std::size_t i = 0; i < pieces.size(); ++i)
                for (int c = 0; c < 4; ++c)
                    pieces[i].at(4 * s + c) = texels[i * 4 + static_cast<std::size_t>(c)];
        }
        return pieces;
    }

    /// One frame of the layer into `target`, as the pipeline will call it: the host's
    /// framebuffer bound with its viewport. The host's GL state must come back unchanged.
    void step(const DebrisMaterial& row, DebrisInputs in, const PassTexture& target) {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        glViewport(0, 0, target.width(), target.height());
        const headless::GlStateSnapshot before = headless::GlStateSnapshot::capture();
        in.hostViewport[0] = 0;
        in.hostViewport[1] = 0;
        in.hostViewport[2] = target.width();
        in.hostViewport[3] = target.height();
        layer.run(quad, row, in);
        EXPECT_GL_STATE_UNCHANGED(before);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    void step(const DebrisMaterial& row, const DebrisInputs& in) { step(row, in, output); }

    /// Inputs over `fields` (physics and mask); motion off.
    static DebrisInputs inputs(const PassTexture& phys, const PassTexture& mask, float dt) {
        DebrisInputs in;
        in.physField = phys.texture();
        in.maskField = mask.texture();
        in.dt = dt;
        in.amount = 1.0f;
        return in;
    }

    ScreenQuad quad;
    DebrisLayer layer;
    PassTexture emptyField{16, 16, GL_RGBA16F}; // no body, no velocity: nothing is born
    PassTexture output{kW, kH, GL_RGBA8};
};

// --- Programs ----------------------------------------------------------------------------------

// The layer sets every uniform of its tables by name; one the program does not use would keep
// its default silently, and one the tables miss would never be set.
TEST_F(DebrisLayerGLTest, ProgramsUseExactlyTheUniformsOfTheirTables) {
    const DebrisShaderPaths paths;
    const char* fullScreen = "library/fullscreen.vert";
    const struct {
        const char* name;
        std::string vertex;
        std::string fragment;
        std::vector<UniformSpec> uniforms;
    } rows[] = {
        {paths.simulation,
         shaderText(fullScreen),
         shaderText(paths.simulation),
         {std::begin(kSimulationUniforms), std::end(kSimulationUniforms)}},
        {paths.atlas,
         shaderText(fullScreen),
         shaderText(paths.atlas),
         {std::begin(kAtlasUniforms), std::end(kAtlasUniforms)}},
        {paths.render,
         debrisRenderStage(paths, paths.renderVertex),
         debrisRenderStage(paths, paths.render),
         {std::begin(kRenderUniforms), std::end(kRenderUniforms)}},
        {paths.copy,
         shaderText(fullScreen),
         shaderText(paths.copy),
         {std::begin(kCopyUniforms), std::end(kCopyUniforms)}},
        {paths.reachPass,
         shaderText(fullScreen),
         debrisRenderStage(paths, paths.reachPass),
         {std::begin(kReachUniforms), std::end(kReachUniforms)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LinkedProgram program(row.vertex, row.fragment);
        ASSERT_NE(program.name(), 0u) << program.log();
        for (const UniformSpec& u : row.uniforms)
            EXPECT_NE(glGetUniformLocation(program.name(), u.name), -1) << u.name;
        GLint active = 0;
        glGetProgramiv(program.name(), GL_ACTIVE_UNIFORMS, &active);
        EXPECT_EQ(static_cast<std::size_t>(active), row.uniforms.size());
        // The types too: a sampler's unit is its place among the table's samplers.
        for (GLuint i = 0; i < static_cast<GLuint>(active); ++i) {
            char name[64] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(program.name(), i, sizeof name, nullptr, &size, &type, name);
            const auto entry =
                std::find_if(row.uniforms.begin(), row.uniforms.end(),
                             [&](const UniformSpec& u) { return std::string(u.name) == name; });
            ASSERT_NE(entry, row.uniforms.end()) << name << " is not in the table";
            EXPECT_EQ(entry->type, type) << name;
        }
    }
    // A program made for one shape links, with the shape built in.
    for (int shape = 0; shape < kDebrisShapeVariants; ++shape) {
        SCOPED_TRACE("render program for shape " + std::to_string(shape));
        const LinkedProgram program(debrisRenderStage(paths, paths.renderVertex, shape),
                                    debrisRenderStage(paths, paths.render, shape));
        ASSERT_NE(program.name(), 0u) << program.log();
        EXPECT_EQ(glGetUniformLocation(program.name(), "mShape"), -1);
    }
}

// Each sampler's texture unit is written into the program once, after linking: the simulation's
// samplers take units 0 to 7 in the order fxTex, s0Tex, s1Tex, s2Tex, physTex, fieldTex,
// motionTex, s3Tex; the atlas's and the render program's follow their tables in the same way.
TEST_F(DebrisLayerGLTest, SamplersHaveTheUnitsOfTheirTables) {
    const DebrisShaderPaths paths;
    PassProgram<SimulationUniform> simulation;
    PassProgram<AtlasUniform> atlas;
    PassProgram<RenderUniform> render;
    ASSERT_TRUE(simulation.compile(paths.simulation, kSimulationUniforms));
    ASSERT_TRUE(atlas.compile(paths.atlas, kAtlasUniforms));
    ASSERT_TRUE(render.compileSources(debrisRenderStage(paths, paths.renderVertex),
                                      debrisRenderStage(paths, paths.render), kRenderUniforms));
    const struct {
        GLuint program;
        const char* sampler;
        GLint unit;
    } rows[] = {
        {simulation.name(), "fxTex", 0},     {simulation.name(), "s0Tex", 1},
        {simulation.name(), "s1Tex", 2},     {simulation.name(), "s2Tex", 3},
        {simulation.name(), "physTex", 4},   {simulation.name(), "fieldTex", 5},
        {simulation.name(), "motionTex", 6}, {simulation.name(), "s3Tex", 7},
        {atlas.name(), "fxTex", 0},          {atlas.name(), "prevAtlas", 1},
        {atlas.name(), "s0Tex", 2},          {atlas.name(), "s2Tex", 3},
        {render.name(), "fxTex", 0},         {render.name(), "atlasTex", 1},
        {render.name(), "s0Tex", 2},         {render.name(), "s1Tex", 3},
        {render.name(), "s2Tex", 4},         {render.name(), "s3Tex", 5},
    };
    for (const auto& row : rows) {
        GLint unit = -1;
        glGetUniformiv(row.program, glGetUniformLocation(row.program, row.sampler), &unit);
        EXPECT_EQ(unit, row.unit) << row.sampler;
    }
    EXPECT_EQ(simulation.unit(SimulationUniform::S3Tex), 7u);
    EXPECT_EQ(simulation.unit(SimulationUniform::PhysTex), 4u);
    simulation.release();
    atlas.release();
    render.release();
}

// --- Simulation of one piece -------------------------------------------------------------------

TEST_F(DebrisLayerGLTest, OnePieceFollowsTheCpuEvaluation) {
    // Absolute tolerance: float exp() on the GPU and the CPU differ in the last bits, over a few
    // dozen steps.
    constexpr float kTol = 2e-4f;
    const struct {
        const char* name;
        Row row;
        float dt;
        int steps;
        float collide, ground;
        Piece start;
        bool diesAtEnd;
    } cases[] = {
        {"drag and gravity, 60 fps",
         Solid,
         1.0f / 60.0f,
         12,
         1.0f,
         0.0f,
         {0.3f, 0.7f, 0.4f, 0.5f, 1.0f, 4.9f, 0.2f, 2.0f, 0.021f, 12.0f, 0.0f, 1.0f, 0.1f, 0.5f,
          0.3f, 1.0f},
         false},
        {"drag and gravity, 15 fps, big piece",
         LeafPaper,
         1.0f / 15.0f,
         3,
         1.0f,
         0.0f,
         {0.5f, 0.6f, -0.3f, 0.8f, 1.0f, 5.2f, 0.0f, 1.0f, 0.06f, 3.0f, 0.0f, 1.2f, -0.2f, -0.4f,
          0.0f, 0.5f},
         false},
        {"floor bounce",
         Solid,
         1.0f / 60.0f,
         4,
         1.0f,
         1.0f,
         {0.5f, 0.05f, 0.5f, -2.0f, 1.0f, 4.9f, 0.0f, 3.0f, 0.02f, 5.0f, 0.0f, 1.0f, 0.0f, 0.0f,
          1.2f, 2.0f},
         false},
        {"settles below 0.06 and lies down",
         Solid,
         1.0f / 60.0f,
         6,
         1.0f,
         1.0f,
         {0.5f, 0.0405f, 0.2f, 0.0f, 1.0f, 4.9f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 1.0f, 0.0f, 0.0f,
          2.8f, 0.0f},
         false},
        {"no floor with Ground at 0.5",
         Solid,
         1.0f / 60.0f,
         4,
         1.0f,
         0.5f,
         {0.5f, 0.05f, 0.0f, -1.0f, 1.0f, 4.9f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 1.0f, 0.0f, 0.0f,
          0.0f, 0.0f},
         false},
        {"left wall",
         Solid,
         1.0f / 60.0f,
         3,
         1.0f,
         0.0f,
         {0.005f, 0.5f, -1.0f, 0.0f, 1.0f, 4.9f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 1.0f, 0.0f, 0.0f,
          0.0f, 0.0f},
         false},
        {"right wall",
         Sparks,
         1.0f / 60.0f,
         3,
         1.0f,
         0.0f,
         {0.995f, 0.5f, 1.5f, 0.2f, 1.0f, 2.2f, 0.0f, 0.0f, 0.007f, 5.0f, 0.0f, 1.0f, 0.0f, 0.0f,
          0.0f, 0.0f},
         false},
        {"life runs out after mLife x lifeS seconds",
         Fragment,
         1.0f / 15.0f,
         17,
         1.0f,
         0.0f,
         {0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.1f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 0.6f, 0.0f, 0.0f, 0.0f,
          0.0f},
         true},
        {"falls out of the bottom without a floor",
         Solid,
         1.0f / 30.0f,
         4,
         1.0f,
         0.0f,
         {0.5f, -0.15f, 0.0f, -2.0f, 1.0f, 4.9f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 1.0f, 0.0f, 0.0f,
          0.0f, 0.0f},
         true},
        {"leaves through the top",
         Solid,
         1.0f / 30.0f,
         3,
         1.0f,
         1.0f,
         {0.5f, 1.3f, 0.0f, 3.0f, 1.0f, 4.9f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
          0.0f},
         true},
        {"passes the side wall with Collide 0",
         Solid,
         1.0f / 30.0f,
         4,
         0.0f,
         1.0f,
         {1.15f, 0.5f, 2.0f, 0.0f, 1.0f, 4.9f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 1.0f, 0.0f, 0.0f,
          0.0f, 0.0f},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DebrisMaterial& m = material(c.row);
        ASSERT_EQ(m.mTurb, 0.0f) << "the CPU evaluation has no turbulence";
        seed({Piece{}, Piece{}, Piece{}, c.start}); // piece 3; the others dead
        DebrisInputs in = inputs(emptyField, emptyField, c.dt);
        in.collide = c.collide;
        in.ground = c.ground;
        Piece want = c.start;
        bool died = false;
        for (int n = 0; n < c.steps; ++n) {
            step(m, in);
            want = cpuStep(want, m, c.dt, c.collide, c.ground);
            const std::vector<Piece> got = state();
            const Piece& p = got[3];
            for (int k = 0; k < 16; ++k) {
                ASSERT_NEAR(p.at(k), want.at(k), kTol)
                    << "step " << n + 1 << ", number " << k << "\n got  " << describe(p)
                    << "\n want " << describe(want);
            }
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (i == 3) continue;
                ASSERT_EQ(got[i].life, 0.0f) << "piece " << i << " was born";
            }
            died = p.life <= 0.0f;
        }
        // The step of death is part of the comparison; this says the case reached it.
        EXPECT_EQ(died, c.diesAtEnd);
    }
}

// --- Births and the atlas ----------------------------------------------------------------------

TEST_F(DebrisLayerGLTest, FastBodyShedsPiecesThatCarryTheirPicture) {
    // Every point is on the blurred outline (b = 0.5) of a body moving right at 1 uv/s; the
    // effect is one opaque colour.
    const PassTexture phys(16, 16, GL_RGBA16F, Rgba{1.0f, 0.0f, 0.0f, 0.0f});
    const PassTexture mask(16, 16, GL_RGBA16F, Rgba{0.0f, 0.0f, 0.5f, 0.0f});
    const std::uint8_t colour[4] = {51, 102, 153, 255};
    std::vector<std::uint8_t> canvas(kW * kH * 4);
    for (std::size_t i = 0; i < canvas.size(); ++i)
        canvas[i] = colour[i % 4];
    setCanvas(canvas);

    const DebrisMaterial& m = material(SandDust);
    step(m, inputs(phys, mask, 1.0f / 60.0f));
    const std::vector<Piece> born = state();
    const std::vector<float> atlas =
        readTexture(layer.atlasTexture(layer.currentSet()), kDebrisAtlasWidth, kDebrisAtlasHeight);
    auto tileCentre = [&atlas](int i, int c) {
        const int x = (i % 12) * 32 + 16, y = (i / 12) * 32 + 16;
        return atlas[static_cast<std::size_t>((y * kDebrisAtlasWidth + x) * 4 + c)];
    };
    int count = 0;
    for (int i = 0; i < kDebrisPieces; ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        const Piece& p = born[static_cast<std::size_t>(i)];
        if (p.life <= 0.0f) {
            EXPECT_EQ(p.spawned, 0.0f);
            EXPECT_EQ(tileCentre(i, 3), 0.0f) << "an unborn piece's tile was written";
            continue;
        }
        ++count;
        EXPECT_EQ(p.life, 1.0f);
        EXPECT_EQ(p.spawned, 1.0f);
        EXPECT_TRUE(p.px >= 0.0f && p.px <= 1.0f && p.py >= 0.0f && p.py <= 1.0f);
        EXPECT_GT(p.vx, 0.5f) << "carries the body's velocity";
        EXPECT_TRUE(std::isfinite(p.vy) && std::isfinite(p.zv) && std::isfinite(p.spin));
        EXPECT_GE(p.size, 0.4f * m.mSizeMin - 1e-7f);
        EXPECT_LE(p.size, 2.0f * m.mSizeMax + 1e-7f);
        EXPECT_GE(p.grav, m.mG * 0.8f - 1e-5f);
        EXPECT_LE(p.grav, m.mG * 1.2f + 1e-5f);
        EXPECT_TRUE(p.lifeF >= 0.6f && p.lifeF <= 1.4f);
        EXPECT_TRUE(p.phase >= 0.0f && p.phase <= 97.0f);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(tileCentre(i, c), colour[c] / 255.0f, 0.6f / 255.0f);
    }
    // Birth chance 0.95 per dead piece.
    EXPECT_GT(count, 70);

    // Next frame: the flags drop, the tiles stay.
    step(m, inputs(phys, mask, 1.0f / 60.0f));
    const std::vector<Piece> next = state();
    const std::vector<float> atlasNext =
        readTexture(layer.atlasTexture(layer.currentSet()), kDebrisAtlasWidth, kDebrisAtlasHeight);
    for (int i = 0; i < kDebrisPieces; ++i) {
        const Piece& p = born[static_cast<std::size_t>(i)];
        if (p.life <= 0.0f) continue;
        EXPECT_EQ(next[static_cast<std::size_t>(i)].spawned, 0.0f);
        const std::size_t at = static_cast<std::size_t>(
            (((i / 12) * 32 + 16) * kDebrisAtlasWidth + (i % 12) * 32 + 16) * 4);
        EXPECT_EQ(atlasNext[at + 3], atlas[at + 3]);
    }
}

TEST_F(DebrisLayerGLTest, StillBodyOnlyDripsFromItsUnderside) {
    // A still body whose wide mask rises upward: its outline faces down everywhere.
    std::vector<Rgba> ramp;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ramp.push_back({0.0f, 0.0f, (static_cast<float>(y) + 0.5f) / 16.0f, 0.0f});
    const PassTexture mask(16, 16, GL_RGBA16F, ramp);
    setCanvas(std::vector<std::uint8_t>(kW * kH * 4, 255));
    const struct {
        const char* name;
        Row row;
        bool drips;
    } rows[] = {{"Water drips", Water, true},
                {"Viscous drips", Viscous, true},
                {"Solid sheds nothing", Solid, false},
                {"Sparks shed nothing", Sparks, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        seed({});
        int drips = 0;
        for (int frame = 0; frame < 4; ++frame) {
            step(material(r.row), inputs(emptyField, mask, 1.0f / 60.0f));
            for (const Piece& p : state()) {
                if (p.spawned < 0.5f) continue;
                ++drips;
                EXPECT_EQ(p.vx, 0.0f);
                EXPECT_EQ(p.vy, -0.05f);
                EXPECT_EQ(p.zv, 0.0f);
            }
        }
        if (r.drips) {
            EXPECT_GT(drips, 0);
        } else {
            EXPECT_EQ(drips, 0);
        }
    }
}

// --- Render pass -------------------------------------------------------------------------------

TEST_F(DebrisLayerGLTest, WithoutLivingPiecesTheOutputIsTheCanvas) {
    const std::vector<std::uint8_t> canvas = randomPicture(kW, kH, false, 7);
    // Dead pieces keep their last place, some of them on the floor: they cast no shadow.
    std::vector<Piece> dead = randomPieces(kDebrisPieces, 11, -0.5f, 1.0f);
    for (std::size_t i = 0; i < dead.size(); ++i) {
        dead[i].life = 0.0f;
        if (i % 3 == 0) dead[i].py = 0.035f;
    }
    for (int r = 0; r < kDebrisMaterialCount; ++r) {
        SCOPED_TRACE("material row " + std::to_string(r));
        setCanvas(canvas);
        seed(dead);
        step(debrisMaterials()[static_cast<std::size_t>(r)],
             inputs(emptyField, emptyField, 1.0f / 60.0f));
        const int differing = channelsDifferingFrom(canvas, output.read());
        EXPECT_EQ(differing, 0);
    }
}

// Whatever the pieces and the material, every output pixel is finite, premultiplied and within
// 0..1, and the pieces do show.
TEST_F(DebrisLayerGLTest, OutputIsValidPremultipliedForEveryMaterial) {
    const PassTexture floatOutput(kW, kH, GL_RGBA32F);
    const std::vector<std::uint8_t> canvas = randomPicture(kW, kH, false, 3);
    const std::vector<std::uint8_t> tiles =
        randomPicture(kDebrisAtlasWidth, kDebrisAtlasHeight, false, 5);
    const std::vector<Piece> pieces = randomPieces(kDebrisPieces, 13, -1.0f, 2.5f);
    for (int r = 0; r < kDebrisMaterialCount; ++r) {
        SCOPED_TRACE("material row " + std::to_string(r));
        setCanvas(canvas);
        seed(pieces);
        writeTexture(layer.atlasTexture(layer.currentSet()), 0, 0, kDebrisAtlasWidth,
                     kDebrisAtlasHeight, GL_UNSIGNED_BYTE, tiles.data());
        step(debrisMaterials()[static_cast<std::size_t>(r)],
             inputs(emptyField, emptyField, 1.0f / 30.0f), floatOutput);
        const Image out = floatOutput.read();
        int invalid = 0;
        int changed = 0;
        for (int i = 0; i < kW * kH; ++i) {
            const Rgba& o = out.texels[static_cast<std::size_t>(i)];
            const bool finite = std::isfinite(o.r) && std::isfinite(o.g) && std::isfinite(o.b) &&
                                std::isfinite(o.a);
            if (!finite || o.a < 0.0f || o.a > 1.0f || o.r < 0.0f || o.g < 0.0f || o.b < 0.0f ||
                o.r > o.a || o.g > o.a || o.b > o.a)
                ++invalid;
            if (std::fabs(o.a - canvas[static_cast<std::size_t>(i * 4 + 3)] / 255.0f) > 0.02f ||
                std::fabs(o.r - canvas[static_cast<std::size_t>(i * 4)] / 255.0f) > 0.02f)
                ++changed;
        }
        EXPECT_EQ(invalid, 0);
        EXPECT_GT(changed, kW * kH / 50) << "the pieces hardly show";
    }
}

/// The render program's fragment stage drawn over the whole output with every piece a candidate
/// and only the reach disc of each piece tested (`extraDefines` may add more), as one full-screen
/// pass would draw it: what the tiles and the shapes' own reach must reproduce.
class FullScreenReference {
public:
    explicit FullScreenReference(const std::string& extraDefines) {
        DebrisShaderPaths paths;
        const std::string defines = "#define FX_DEBRIS_LOOSE_REACH\n" + extraDefines;
        paths.renderDefines = defines.c_str();
        program_ = std::make_unique<LinkedProgram>(R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
flat out uint candidates0;
flat out uint candidates1;
flat out uint candidates2;
flat out uint shadows0;
flat out uint shadows1;
flat out uint shadows2;
void main() {
    uv = vUV;
    candidates0 = candidates1 = candidates2 = 0xFFFFFFFFu;
    shadows0 = shadows1 = shadows2 = 0xFFFFFFFFu;
    gl_Position = vPosition;
})",
                                                   debrisRenderStage(paths, paths.render));
    }
    const LinkedProgram& program() const { return *program_; }

    /// Draws into `target` from the layer's current state, atlas and canvas.
    void draw(const DebrisLayer& layer, const ScreenQuad& quad, const DebrisMaterial& m, float dt,
              float aspect, const PassTexture& target) const {
        const GLuint program = program_->name();
        glUseProgram(program);
        auto uniform = [program](RenderUniform u) {
            return glGetUniformLocation(program, kRenderUniforms[static_cast<std::size_t>(u)].name);
        };
        const std::pair<RenderUniform, GLuint> textures[] = {
            {RenderUniform::FxTex, layer.canvasTexture()},
            {RenderUniform::AtlasTex, layer.atlasTexture(layer.currentSet())},
            {RenderUniform::S0Tex, layer.stateTexture(layer.currentSet(), 0)},
            {RenderUniform::S1Tex, layer.stateTexture(layer.currentSet(), 1)},
            {RenderUniform::S2Tex, layer.stateTexture(layer.currentSet(), 2)},
            {RenderUniform::S3Tex, layer.stateTexture(layer.currentSet(), 3)}};
        for (GLuint unit = 0; unit < 6; ++unit) {
            glUniform1i(uniform(textures[unit].first), static_cast<GLint>(unit));
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, textures[unit].second);
        }
        glActiveTexture(GL_TEXTURE0);
        glUniform1f(uniform(RenderUniform::LastDt), dt);
        glUniform1f(uniform(RenderUniform::Aspect), aspect);
        glUniform1f(uniform(RenderUniform::Ptime), layer.particleClock());
        glUniform1f(uniform(RenderUniform::MLife), m.mLife);
        glUniform1f(uniform(RenderUniform::MStretch), m.mStretch);
        glUniform1f(uniform(RenderUniform::MExpand), m.mExpand);
        glUniform1f(uniform(RenderUniform::MTwinkle), m.mTwinkle);
        glUniform1f(uniform(RenderUniform::MAdditive), m.mAdditive);
        glUniform1f(uniform(RenderUniform::MQuant), m.mQuant);
        glUniform1f(uniform(RenderUniform::MFlutA), m.mFlutA);
        glUniform1f(uniform(RenderUniform::MFlutW), m.mFlutW);
        glUniform1i(uniform(RenderUniform::MShape), m.mShape);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        glViewport(0, 0, target.width(), target.height());
        quad.draw();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glUseProgram(0);
        for (GLuint unit = 0; unit < 6; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }

private:
    std::unique_ptr<LinkedProgram> program_;
};

/// Runs `body` with the layer rebuilt so that it draws with the general render program, then
/// with the programs made for one shape each (compiled as soon as a frame wants them).
template <typename Body> void forEachRenderProgram(DebrisLayer& layer, const Body& body) {
    for (const bool perShape : {false, true}) {
        SCOPED_TRACE(perShape ? "programs for one shape" : "general program");
        const char* previous = std::getenv("FX_MAIN_VARIANTS");
        const std::string kept = previous != nullptr ? previous : "";
        setenv("FX_MAIN_VARIANTS", perShape ? "now" : "off", 1);
        layer.release();
        const bool prepared = layer.prepare(kW, kH);
        if (previous != nullptr)
            setenv("FX_MAIN_VARIANTS", kept.c_str(), 1);
        else
            unsetenv("FX_MAIN_VARIANTS");
        ASSERT_TRUE(prepared);
        body();
    }
}

// The render program shades only the tiles pieces and their floor shadows can reach, over a
// copy of the effect, and in them only the pieces whose shape can reach the pixel; the result
// must be what one full-screen pass draws with the reach disc alone, with the general program
// and with the one made for each shape. The output is four times the canvas size, as with a
// render scale of one quarter, so that it has several tiles a side; with the pieces gathered on
// the left most tiles are left out.
TEST_F(DebrisLayerGLTest, TilesDrawWhatAFullScreenPassDraws) {
    const PassTexture tiled(4 * kW, 4 * kH, GL_RGBA32F);
    const PassTexture fullScreen(4 * kW, 4 * kH, GL_RGBA32F);
    const FullScreenReference reference("");
    ASSERT_NE(reference.program().name(), 0u) << reference.program().log();
    const std::vector<std::uint8_t> canvas = randomPicture(kW, kH, false, 31);
    const std::vector<std::uint8_t> tiles =
        randomPicture(kDebrisAtlasWidth, kDebrisAtlasHeight, false, 37);
    std::vector<Piece> spread = randomPieces(kDebrisPieces, 41, -1.0f, 2.5f);
    for (std::size_t i = 0; i < spread.size(); i += 4)
        spread[i].py = 0.04f + 0.002f * static_cast<float>(i); // shadows on the floor
    std::vector<Piece> gathered = spread;
    for (std::size_t i = 0; i < gathered.size(); ++i) {
        Piece& p = gathered[i];
        if (i % 3 != 0) p.life = 0.0f; // dead pieces reach nothing
        p.px = 0.05f + 0.3f * p.px;
        p.vx *= 0.1f;
        p.vy *= 0.1f;
        p.size *= 0.5f;
    }
    const float dt = 1.0f / 30.0f;
    forEachRenderProgram(layer, [&] {
        for (int r = 0; r < 2 * kDebrisMaterialCount; ++r) {
            const bool isGathered = r >= kDebrisMaterialCount;
            const std::vector<Piece>& pieces = isGathered ? gathered : spread;
            SCOPED_TRACE(std::string(isGathered ? "gathered" : "spread") +
                         " pieces, material row " + std::to_string(r % kDebrisMaterialCount));
            const DebrisMaterial& m =
                debrisMaterials()[static_cast<std::size_t>(r % kDebrisMaterialCount)];
            setCanvas(canvas);
            seed(pieces);
            writeTexture(layer.atlasTexture(layer.currentSet()), 0, 0, kDebrisAtlasWidth,
                         kDebrisAtlasHeight, GL_UNSIGNED_BYTE, tiles.data());
            step(m, inputs(emptyField, emptyField, dt), tiled);
            reference.draw(layer, quad, m, dt, static_cast<float>(kW) / static_cast<float>(kH),
                           fullScreen);

            const Image got = tiled.read();
            const Image want = fullScreen.read();
            // The tiles interpolate uv over other triangles than the full-screen quad, which
            // moves it by float rounding and, on the steep edges of small shapes, a colour by up
            // to a few thousandths; a pixel a tile missed would differ by a whole piece. The
            // shadow is left out only where it is below 1e-4 of its strength.
            constexpr float kTol = 1.0f / 255.0f;
            int differing = 0;
            for (std::size_t i = 0; i < got.texels.size(); ++i) {
                const Rgba& a = got.texels[i];
                const Rgba& b = want.texels[i];
                if (std::fabs(a.r - b.r) > kTol || std::fabs(a.g - b.g) > kTol ||
                    std::fabs(a.b - b.b) > kTol || std::fabs(a.a - b.a) > kTol) {
                    ++differing;
                }
            }
            EXPECT_EQ(differing, 0);
        }
    });
}

// A piece is left out of a pixel only where its coverage stays at or below the cut of 0.001,
// which no colour comparison can see: with the probe built in, both passes write how many pieces
// draw above the cut at each pixel instead of the picture, and the counts must be equal
// everywhere. The pieces are large, fast, old and young, near and far, and the output is dense,
// so that the edges of every shape's reach fall between pixels.
TEST_F(DebrisLayerGLTest, ReachLeavesOutNoPieceThatDrawsAboveTheCut) {
    DebrisShaderPaths probePaths;
    probePaths.renderDefines = "#define FX_DEBRIS_PROBE\n";
    layer.useShaderPaths(probePaths);
    const PassTexture tiled(8 * kW, 8 * kH, GL_RGBA32F);
    const PassTexture fullScreen(8 * kW, 8 * kH, GL_RGBA32F);
    const FullScreenReference reference("#define FX_DEBRIS_PROBE\n");
    ASSERT_NE(reference.program().name(), 0u) << reference.program().log();
    std::vector<Piece> pieces = randomPieces(kDebrisPieces, 43, -1.0f, 2.5f);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Piece& p = pieces[i];
        p.vx *= 2.0f; // up to 3 frame widths a second
        p.vy *= 2.0f;
        if (i % 5 == 0) p.vx = p.vy = 0.0f; // still: the axis falls back
        if (i % 3 == 0) p.life = 0.01f + 0.004f * static_cast<float>(i); // the blob
    }
    const float dt = 1.0f / 15.0f; // the longest step: the longest blur
    forEachRenderProgram(layer, [&] {
        for (int r = 0; r < kDebrisMaterialCount; ++r) {
            SCOPED_TRACE("material row " + std::to_string(r));
            const DebrisMaterial& m = debrisMaterials()[static_cast<std::size_t>(r)];
            setCanvas(std::vector<std::uint8_t>(kW * kH * 4, 0));
            seed(pieces);
            step(m, inputs(emptyField, emptyField, dt), tiled);
            reference.draw(layer, quad, m, dt, static_cast<float>(kW) / static_cast<float>(kH),
                           fullScreen);
            const Image got = tiled.read();
            const Image want = fullScreen.read();
            int missed = 0;
            int drawn = 0;
            for (std::size_t i = 0; i < got.texels.size(); ++i) {
                if (got.texels[i].r != want.texels[i].r) ++missed;
                if (want.texels[i].r > 0.0f) ++drawn;
            }
            EXPECT_EQ(missed, 0);
            EXPECT_GT(drawn, static_cast<int>(got.texels.size()) / 20) << "too few pieces show";
        }
    });
}

// On an opaque effect only pieces flying toward the camera can show.
TEST_F(DebrisLayerGLTest, OpaqueEffectHidesPiecesBehindIt) {
    const std::vector<std::uint8_t> canvas = randomPicture(kW, kH, true, 17);
    const std::vector<std::uint8_t> tiles =
        randomPicture(kDebrisAtlasWidth, kDebrisAtlasHeight, true, 21);
    const struct {
        const char* name;
        Row row;
        float z;
        bool shows;
    } rows[] = {{"solid chips behind", Solid, 0.4f, false},
                {"sparks' glow behind", Sparks, 0.0f, false},
                {"gas behind", GasFire, 1.5f, false},
                {"solid chips in front", Solid, -0.5f, true},
                {"sparks in front", Sparks, -0.5f, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<Piece> pieces = randomPieces(kDebrisPieces, 19, r.z, r.z);
        for (Piece& p : pieces)
            p.size = 0.04f;
        setCanvas(canvas);
        seed(pieces);
        writeTexture(layer.atlasTexture(layer.currentSet()), 0, 0, kDebrisAtlasWidth,
                     kDebrisAtlasHeight, GL_UNSIGNED_BYTE, tiles.data());
        step(material(r.row), inputs(emptyField, emptyField, 1.0f / 60.0f));
        const int differing = channelsDifferingFrom(canvas, output.read());
        if (r.shows) {
            EXPECT_GT(differing, 0);
        } else {
            EXPECT_EQ(differing, 0);
        }
    }
}

// --- Hostile values ----------------------------------------------------------------------------

TEST_F(DebrisLayerGLTest, HostileInputsNeitherPoisonTheStateNorTheOutput) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const PassTexture phys(16, 16, GL_RGBA16F, Rgba{1.0f, -0.5f, 0.0f, 0.0f});
    std::vector<Rgba> body;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) // a body in the middle with a soft outline
            body.push_back(
                {x > 4 && x < 11 ? 1.0f : 0.0f, x > 3 && x < 12 ? 1.0f : 0.0f,
                 std::clamp(1.0f - std::fabs(static_cast<float>(x) - 7.5f) / 6.0f, 0.0f, 1.0f),
                 1.0f});
    const PassTexture mask(16, 16, GL_RGBA16F, body);
    const PassTexture floatOutput(kW, kH, GL_RGBA32F);
    setCanvas(randomPicture(kW, kH, false, 23));
    seed(randomPieces(48, 29, -1.0f, 2.0f));
    const float hostile[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.0f, 5.0f};
    int frame = 0;
    for (float v : hostile) {
        for (int r = 0; r < kDebrisMaterialCount; ++r, ++frame) {
            DebrisInputs in = inputs(phys, mask, v);
            in.amount = v;
            in.collide = hostile[(frame + 1) % 7];
            in.ground = hostile[(frame + 2) % 7];
            in.inertia = hostile[(frame + 3) % 7];
            step(debrisMaterials()[static_cast<std::size_t>(r)], in, floatOutput);
        }
    }
    for (const Piece& p : state())
        for (int k = 0; k < 16; ++k)
            ASSERT_TRUE(std::isfinite(p.at(k))) << describe(p);
    const Image out = floatOutput.read();
    for (const Rgba& o : out.texels) {
        ASSERT_TRUE(std::isfinite(o.r) && std::isfinite(o.a));
        ASSERT_TRUE(o.a >= 0.0f && o.a <= 1.0f && o.r >= 0.0f && o.r <= o.a && o.g <= o.a &&
                    o.b <= o.a);
    }
    EXPECT_TRUE(std::isfinite(layer.particleClock()));
    EXPECT_LT(layer.particleClock(), 4096.0f);
}

// --- Life cycle ---------------------------------------------------------------------------------

TEST_F(DebrisLayerGLTest, ResizeReacquiresOnlyTheCanvas) {
    const Piece flying{0.3f,  0.6f, 0.1f, 0.2f, 0.8f, 4.9f, 0.5f, 1.0f,
                       0.02f, 4.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    seed({flying});
    std::array<GLuint, 10> names{};
    for (int s = 0; s < 4; ++s) {
        names[static_cast<std::size_t>(s)] = layer.stateTexture(0, s);
        names[static_cast<std::size_t>(4 + s)] = layer.stateTexture(1, s);
    }
    names[8] = layer.atlasTexture(0);
    names[9] = layer.atlasTexture(1);
    const std::size_t entries = sharedTargetCount();

    ASSERT_TRUE(layer.prepare(80, 45));
    EXPECT_EQ(layer.canvas()->width(), 80);
    EXPECT_EQ(layer.canvas()->height(), 45);
    EXPECT_EQ(sharedTargetCount(), entries) << "the old canvas was not given back";
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(layer.stateTexture(0, s), names[static_cast<std::size_t>(s)]);
        EXPECT_EQ(layer.stateTexture(1, s), names[static_cast<std::size_t>(4 + s)]);
    }
    EXPECT_EQ(layer.atlasTexture(0), names[8]);
    EXPECT_EQ(layer.atlasTexture(1), names[9]);
    const Piece kept = state()[0];
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(kept.at(k), flying.at(k));
    EXPECT_FALSE(layer.prepare(0, 45));
    EXPECT_NO_GL_ERROR();
}

TEST_F(DebrisLayerGLTest, ReleaseLeavesNoGlObjectBehind) {
    const std::size_t programs = programRegistrySize();
    const std::size_t entries = sharedTargetCount();
    std::vector<GLuint> textures{layer.canvas()->textureName(), layer.atlasTexture(0),
                                 layer.atlasTexture(1), layer.reachTexture()};
    for (int set = 0; set < 2; ++set)
        for (int s = 0; s < 4; ++s)
            textures.push_back(layer.stateTexture(set, s));
    const GLuint canvasFramebuffer = layer.canvas()->framebufferName();

    layer.release();
    EXPECT_FALSE(layer.ready());
    EXPECT_EQ(layer.canvas(), nullptr);
    EXPECT_EQ(programRegistrySize(), programs - 5); // simulation, atlas, render, copy, reach
    EXPECT_EQ(sharedTargetCount(), entries - 1);
    for (GLuint t : textures)
        EXPECT_EQ(glIsTexture(t), GL_FALSE) << "texture " << t;
    EXPECT_EQ(glIsFramebuffer(canvasFramebuffer), GL_FALSE);

    // Prepared again after release, everything starts over: all pieces dead.
    ASSERT_TRUE(layer.prepare(kW, kH));
    for (const Piece& p : state())
        EXPECT_EQ(p.life, 0.0f);
}

TEST_F(DebrisLayerGLTest, ProgramThatFailsToBuildKeepsTheLayerOffUntilRelease) {
    const std::size_t programs = programRegistrySize();
    const std::size_t entries = sharedTargetCount();
    DebrisShaderPaths paths;
    paths.atlas = "debris/no-such-file.frag"; // built third, after two programs succeeded
    DebrisLayer broken(paths);
    EXPECT_FALSE(broken.prepare(kW, kH));
    EXPECT_TRUE(broken.compileFailed());
    EXPECT_FALSE(broken.ready());
    EXPECT_EQ(broken.canvas(), nullptr);
    EXPECT_EQ(programRegistrySize(), programs) << "a built program was kept";
    EXPECT_EQ(sharedTargetCount(), entries) << "a canvas was taken";
    EXPECT_FALSE(broken.prepare(kW, kH));
    broken.release();
    EXPECT_FALSE(broken.compileFailed());
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace fx::test

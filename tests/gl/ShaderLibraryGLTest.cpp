// The common shader library and the guarded maths block, compiled in the real GL 4.1 core
// context: each test builds a small probe shader (FFGL headers, the parameter uniforms the
// library reads, guarded maths, the rerouted library and a probe), draws it into a GL_RGBA32F
// target and compares the pixels read back. One more checks the library's shared inputs, as an
// assembled main program declares them, against the framework's table of them.
#include "framework/MainInputs.h"
#include "framework/ShaderAssembly.h"
#include "gl/EmbeddedShaders.h"
#include "gl/GlHandles.h"
#include "tests/gl/GlTestEnvironment.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace fx::test {
namespace {

struct GlProgramKind {
    static void destroy(GLuint name) { glDeleteProgram(name); }
};
using GlProgram = GlHandle<GlProgramKind>;

using Rgba = std::array<float, 4>;

// Float32 on llvmpipe: pow, log and atan are approximations a few ulps off, so results are
// compared to 1e-5 relative to max(1, |expected|); every formula fault shows far above that.
constexpr float kTolerance = 1e-5f;

void expectNear(const Rgba& got, const Rgba& want) {
    for (int i = 0; i < 4; ++i) {
        const float bound = kTolerance * std::max(1.0f, std::fabs(want[i]));
        EXPECT_NEAR(got[i], want[i], bound)
            << "channel " << i << ": got (" << got[0] << ", " << got[1] << ", " << got[2] << ", "
            << got[3] << "), want (" << want[0] << ", " << want[1] << ", " << want[2] << ", "
            << want[3] << ")";
    }
}

GLuint compileStage(GLenum type, const std::string& source, std::string* log) {
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string info(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, info.data());
    *log += info;
    glDeleteShader(shader);
    return 0;
}

/// Links effect.vert with `fragment`; an empty program (and the log) when either fails.
GlProgram linkOverEffectVertex(const std::string& fragment, std::string* log) {
    const std::string vertex = shaderText("library/effect.vert");
    if (vertex.empty()) {
        *log = "embedded library/effect.vert missing";
        return GlProgram();
    }
    const GLuint vs = compileStage(GL_VERTEX_SHADER, vertex, log);
    const GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment, log);
    if (vs == 0 || fs == 0) {
        if (vs != 0) glDeleteShader(vs);
        if (fs != 0) glDeleteShader(fs);
        return GlProgram();
    }
    GlProgram program(glCreateProgram());
    glAttachShader(program.name(), vs);
    glAttachShader(program.name(), fs);
    glLinkProgram(program.name());
    glDetachShader(program.name(), vs);
    glDetachShader(program.name(), fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program.name(), GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char text[1024] = {};
        glGetProgramInfoLog(program.name(), sizeof text, nullptr, text);
        *log += text;
        return GlProgram();
    }
    return program;
}

/// Links effect.vert with a fragment shader that ends in `vec4 probe(ivec2 px)`, evaluated for
/// every pixel px of the target. The probe may call built-ins by their plain names: it is
/// rerouted together with the library, as effect code is.
GlProgram buildProbe(const std::string& probe, std::string* log) {
    const std::string common = shaderText("library/common.glsl");
    const std::string guarded = shaderText("library/guarded_maths.glsl");
    if (common.empty() || guarded.empty()) {
        *log = "embedded library texts missing";
        return GlProgram();
    }
    const std::string fragment =
        shaderText("library/ffgl_fragment_header.glsl") +
        shaderText("library/ffgl_effect_header.glsl") +
        "uniform float Scope;\nuniform float Mask_Source;\nuniform float Luma_Key;\n"
        "uniform float Inertia;\n" +
        guarded + "\n" +
        rerouteCalls(common + "\n" + probe +
                     "\nvoid main() { fragColor = probe(ivec2(gl_FragCoord.xy)); }\n");
    return linkOverEffectVertex(fragment, log);
}

/// RGBA32F texture, rows bottom-up, linear filtering and clamp to edge like the plugin's fields.
/// Leaves the active unit's binding as it was, so a sampler bound earlier stays bound.
GlTexture makeTexture(int width, int height, const std::vector<Rgba>& texels) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return GlTexture(name);
}

class ShaderLibraryGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Screen quad as the FFGL layer draws it: vPosition -1..1, vUV 0..1 with v = 0 at the
        // bottom.
        const float quad[] = {-1, -1, 0, 1, 0, 0, 1, -1, 0, 1, 1, 0,
                              -1, 1,  0, 1, 0, 1, 1, 1,  0, 1, 1, 1};
        GLuint name = 0;
        glGenVertexArrays(1, &name);
        vao_ = GlVertexArray(name);
        glGenBuffers(1, &name);
        vbo_ = GlBuffer(name);
        glBindVertexArray(vao_.name());
        glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<const void*>(4 * sizeof(float)));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        ASSERT_NO_GL_ERROR();
    }

    void TearDown() override {
        for (GLenum unit = GL_TEXTURE0; unit <= GL_TEXTURE0 + 4; ++unit) {
            glActiveTexture(unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(0);
        EXPECT_NO_GL_ERROR();
    }

    /// Builds the probe program and makes it current, with maxUV 1 and no texture bound.
    void build(const std::string& probe) {
        std::string log;
        program_ = buildProbe(probe, &log);
        ASSERT_NE(program_.name(), 0u) << log;
        glUseProgram(program_.name());
        setVec2("maxUV", 1.0f, 1.0f);
    }

    void setFloat(const char* name, float value) {
        glUniform1f(glGetUniformLocation(program_.name(), name), value);
    }
    void setVec2(const char* name, float x, float y) {
        glUniform2f(glGetUniformLocation(program_.name(), name), x, y);
    }
    void setVec4(const char* name, const Rgba& v) {
        glUniform4f(glGetUniformLocation(program_.name(), name), v[0], v[1], v[2], v[3]);
    }
    void bindSampler(const char* name, int unit, const GlTexture& texture) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, texture.name());
        glActiveTexture(GL_TEXTURE0);
        glUniform1i(glGetUniformLocation(program_.name(), name), unit);
    }

    /// Draws the probe over a width x height target; pixels bottom row first.
    std::vector<Rgba> render(int width, int height) {
        GlTexture target = makeTexture(width, height, std::vector<Rgba>(width * height));
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        GlFramebuffer fbo(name);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo.name());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.name(),
                               0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        glViewport(0, 0, width, height);
        setVec2("resolution", static_cast<float>(width), static_cast<float>(height));
        glBindVertexArray(vao_.name());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        std::vector<Rgba> pixels(width * height);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_NO_GL_ERROR();
        return pixels;
    }

    GlProgram program_;
    GlVertexArray vao_;
    GlBuffer vbo_;
};

struct ExpressionCase {
    const char* name;
    const char* glsl; ///< a vec4 expression
    Rgba expected;
};

// ---- Guarded maths: the built-ins' undefined corners become defined values.

const ExpressionCase kGuardedMaths[] = {
    {"smoothstep falling edges",
     "vec4(fxSmoothstep(1.0, 0.0, 0.25))",
     {0.84375f, 0.84375f, 0.84375f, 0.84375f}},
    {"smoothstep equal edges, below and at",
     "vec4(fxSmoothstep(0.5, 0.5, 0.49), fxSmoothstep(0.5, 0.5, 0.5), fxSmoothstep(0.5, 0.5, "
     "vec2(0.3, 0.7)))",
     {0, 1, 0, 1}},
    {"smoothstep float edges, vec4 x",
     "fxSmoothstep(0.0, 2.0, vec4(-1.0, 0.5, 1.0, 3.0))",
     {0, 0.15625f, 0.5f, 1}},
    {"smoothstep vector edges, one component equal",
     "vec4(fxSmoothstep(vec3(0.5, 0.0, 1.0), vec3(0.5, 1.0, 0.0), vec3(0.5, 0.25, 0.25)), 0.0)",
     {1, 0.15625f, 0.84375f, 0}},
    {"normalize zero vec2 and vec4",
     "vec4(fxNormalize(vec2(0.0)), fxNormalize(vec4(0.0)).xy)",
     {0, 0, 0, 0}},
    {"normalize zero vec3 faces the viewer", "vec4(fxNormalize(vec3(0.0)), 0.0)", {0, 0, 1, 0}},
    {"normalize non-zero",
     "vec4(fxNormalize(vec3(3.0, 0.0, -4.0)), fxNormalize(vec2(0.0, -2.0)).y)",
     {0.6f, 0, -0.8f, -1}},
    {"pow of negative and zero bases",
     "vec4(fxPow(-2.0, 2.0), fxPow(vec3(-1.0, 0.0, 2.0), vec3(2.0)))",
     {0, 0, 0, 4}},
    {"sqrt of negatives", "vec4(fxSqrt(-1.0), fxSqrt(vec3(-4.0, 4.0, 0.0)))", {0, 0, 2, 0}},
    {"atan at the origin, either zero sign, and elsewhere",
     "vec4(fxAtan(0.0, 0.0), fxAtan(1.0, -1.0), fxAtan(1.0), fxAtan(0.0, -special.w))",
     {0, 2.35619449f, 0.78539816f, 0}},
    {"log and log2 of zero and negatives",
     "vec4(fxLog(0.0), fxLog2(-1.0), fxLog(vec3(1.0, -1.0, 2.718281828)).xz)",
     {-69.0775528f, -99.6578428f, 0, 1}},
    {"guards on run-time values",
     "vec4(fxPow(special.w - 2.0, 2.0), fxSqrt(special.z), fxLog(special.z), "
     "fxNormalize(vec3(special.w)).z)",
     {0, 0, -69.0775528f, 1}},
};

// ---- Output rules and colour helpers.

const ExpressionCase kOutputRules[] = {
    {"safePM limits rgb to alpha", "safePM(vec4(0.8, 0.2, 0.2, 0.5))", {0.5f, 0.2f, 0.2f, 0.5f}},
    {"safePM clamps every channel", "safePM(vec4(1.5, -0.2, 0.3, 2.0))", {1, 0, 0.3f, 1}},
    {"safePM of NaN in rgb", "safePM(vec4(0.5, special.x, 0.5, 1.0))", {0, 0, 0, 0}},
    {"safePM of NaN in alpha", "safePM(vec4(0.5, 0.5, 0.5, special.x))", {0, 0, 0, 0}},
    {"safePM of infinities", "safePM(vec4(special.y, 0.0, special.z, 1.0))", {0, 0, 0, 0}},
    {"safePM keeps a valid colour", "safePM(vec4(0.1, 0.2, 0.3, 0.4))", {0.1f, 0.2f, 0.3f, 0.4f}},
    {"over opaque top",
     "over(vec4(0.2, 0.3, 0.4, 1.0), vec4(0.9, 0.8, 0.7, 1.0))",
     {0.2f, 0.3f, 0.4f, 1}},
    {"over transparent top", "over(vec4(0.0), vec4(0.9, 0.8, 0.7, 0.6))", {0.9f, 0.8f, 0.7f, 0.6f}},
    {"over half-covering top",
     "over(vec4(0.25, 0.0, 0.0, 0.5), vec4(0.0, 0.5, 0.0, 1.0))",
     {0.25f, 0.25f, 0, 1}},
    {"outPM clamps colour and coverage", "outPM(vec3(1.5, 0.5, -1.0), 2.0)", {1, 0.5f, 0, 1}},
    {"hex", "vec4(hex(0xe6c21b), 0.0)", {230.0f / 255, 194.0f / 255, 27.0f / 255, 0}},
};

/// One probe evaluating row i at pixel (i, 0). `special` holds (NaN, +inf, -inf, 0), set at run
/// time so the compiler cannot fold the guards away.
std::string expressionProbe(const ExpressionCase* rows, std::size_t count) {
    std::string probe = "uniform vec4 special;\nvec4 probe(ivec2 px) {\n";
    for (std::size_t i = 0; i < count; ++i)
        probe += "    if (px.x == " + std::to_string(i) + ") return " + rows[i].glsl + ";\n";
    return probe + "    return vec4(-1.0);\n}\n";
}

class ShaderLibraryExpressionGLTest : public ShaderLibraryGLTest {
protected:
    template <std::size_t N> void check(const ExpressionCase (&rows)[N]) {
        build(expressionProbe(rows, N));
        if (HasFatalFailure()) return;
        const float inf = std::numeric_limits<float>::infinity();
        setVec4("special", {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.0f});
        const std::vector<Rgba> pixels = render(static_cast<int>(N), 1);
        for (std::size_t i = 0; i < N; ++i) {
            SCOPED_TRACE(rows[i].name);
            expectNear(pixels[i], rows[i].expected);
        }
    }
};

TEST_F(ShaderLibraryExpressionGLTest, GuardedMaths) { check(kGuardedMaths); }

TEST_F(ShaderLibraryExpressionGLTest, OutputRulesAndHex) { check(kOutputRules); }

// ---- Fractal sums over many points: the documented ranges and a sensible spread.

TEST_F(ShaderLibraryGLTest, FbmRanges) {
    // Scattered points, negative coordinates included; z of fbm3 varies independently.
    build("vec4 probe(ivec2 px) {\n"
          "    vec2 p = (vec2(px) + 0.5) * 0.173 - 11.0;\n"
          "    vec3 q = vec3(p * 0.61, float(px.x * 7 + px.y * 13) * 0.037 - 9.0);\n"
          "    return vec4(fbm2(p), fbm3(q), 0.0, 1.0);\n"
          "}\n");
    if (HasFatalFailure()) return;
    const std::vector<Rgba> pixels = render(128, 128);
    float lo2 = 1e9f, hi2 = -1e9f, lo3 = 1e9f, hi3 = -1e9f;
    double sum2 = 0, sum3 = 0;
    for (const Rgba& px : pixels) {
        lo2 = std::min(lo2, px[0]);
        hi2 = std::max(hi2, px[0]);
        lo3 = std::min(lo3, px[1]);
        hi3 = std::max(hi3, px[1]);
        sum2 += px[0];
        sum3 += px[1];
    }
    const double mean2 = sum2 / pixels.size();
    const double mean3 = sum3 / pixels.size();
    // fbm2 is a normalised sum of values in [0, 1): never negative, never 1.
    EXPECT_GE(lo2, 0.0f);
    EXPECT_LT(hi2, 1.0f);
    // fbm3 is "about 0..1": simplex noise stays within about -1..1 per octave.
    EXPECT_GE(lo3, -0.05f);
    EXPECT_LE(hi3, 1.05f);
    // A constant, an offset or a wrong normalisation would show in the spread and the mean
    // (0.518 and 0.502 over these points; a normaliser off by 7 % moves fbm2's by 0.04).
    EXPECT_GT(hi2 - lo2, 0.4f);
    EXPECT_GT(hi3 - lo3, 0.4f);
    EXPECT_NEAR(mean2, 0.5, 0.03);
    EXPECT_NEAR(mean3, 0.5, 0.03);
}

// ---- Input access: the image covers only maxUV of the texture; straight colour only above
// alpha 1e-4.

TEST_F(ShaderLibraryGLTest, SrcRgbReadsTheImagePartAndUnpremultipliesAboveThreshold) {
    struct Row {
        const char* name;
        Rgba texel;    ///< premultiplied
        Rgba expected; ///< straight rgb, alpha
    };
    const Row rows[] = {
        {"opaque", {0.4f, 0.2f, 0.1f, 1}, {0.4f, 0.2f, 0.1f, 1}},
        {"half covered", {0.2f, 0.1f, 0.05f, 0.5f}, {0.4f, 0.2f, 0.1f, 0.5f}},
        {"alpha 1e-5 is black", {1e-5f, 1e-5f, 0, 1e-5f}, {0, 0, 0, 1e-5f}},
        {"transparent is black", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    // One row of the texture per case: 4 image texels, then 4 of magenta padding that a read
    // ignoring maxUV would pick up.
    std::vector<Rgba> texels;
    for (const Row& row : rows) {
        for (int i = 0; i < 4; ++i)
            texels.push_back(row.texel);
        for (int i = 0; i < 4; ++i)
            texels.push_back({1, 0, 1, 1});
    }
    const GlTexture input = makeTexture(8, 4, texels);
    build("vec4 probe(ivec2 px) {\n"
          "    vec2 p = (vec2(px) + 0.5) / vec2(4.0);\n"
          "    return vec4(srcRGB(p), srcPM(p).a);\n"
          "}\n");
    if (HasFatalFailure()) return;
    bindSampler("inputTexture", 0, input);
    setVec2("maxUV", 0.5f, 1.0f);
    const std::vector<Rgba> pixels = render(4, 4);
    for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(rows[y].name);
        for (int x = 0; x < 4; ++x)
            expectNear(pixels[y * 4 + x], rows[y].expected);
    }
}

// ---- maskAt under each Scope and Mask_Source.

TEST_F(ShaderLibraryGLTest, MaskAtFollowsScopeAndMaskSource) {
    // Texels: grey of luma 0.08, 0.16 and 0.12 (opaque), transparent, and straight grey 0.5 at
    // coverage 0.5 (premultiplied 0.25).
    const GlTexture input = makeTexture(5, 1,
                                        {{0.08f, 0.08f, 0.08f, 1},
                                         {0.16f, 0.16f, 0.16f, 1},
                                         {0.12f, 0.12f, 0.12f, 1},
                                         {0, 0, 0, 0},
                                         {0.25f, 0.25f, 0.25f, 0.5f}});
    struct Row {
        const char* name;
        float scope;
        float maskSource;
        float lumaKey;
        std::array<float, 5> expected;
    };
    const Row rows[] = {
        {"Full Frame ignores alpha", 0, 0, 0.12f, {1, 1, 1, 1, 1}},
        {"Full Frame ignores the luma key", 0, 1, 0.12f, {1, 1, 1, 1, 1}},
        {"Person, alpha", 1, 0, 0.12f, {1, 1, 1, 0, 0.5f}},
        // Keyed on the straight colour's luma; the ramp is 0.08 wide around the threshold.
        {"Person, luma key 0.12", 1, 1, 0.12f, {0, 1, 0.5f, 0, 1}},
        // Only the straight colour (luma 0.5) of the half-covered texel clears 0.35.
        {"Person, luma key 0.35", 1, 1, 0.35f, {0, 0, 0, 0, 1}},
    };
    build("vec4 probe(ivec2 px) { return vec4(maskAt(vec2((float(px.x) + 0.5) / 5.0, 0.5))); }\n");
    if (HasFatalFailure()) return;
    bindSampler("inputTexture", 0, input);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setFloat("Scope", row.scope);
        setFloat("Mask_Source", row.maskSource);
        setFloat("Luma_Key", row.lumaKey);
        const std::vector<Rgba> pixels = render(5, 1);
        for (int x = 0; x < 5; ++x) {
            SCOPED_TRACE("texel " + std::to_string(x));
            EXPECT_NEAR(pixels[x][0], row.expected[x], kTolerance);
        }
    }
}

// ---- vol3D: a flat field keeps the colour; the occlusion term alone scales it.

TEST_F(ShaderLibraryGLTest, Vol3DKeepsFlatFieldsAndShadesOcclusion) {
    const Rgba colour = {0.2f, 0.5f, 0.9f, 0};
    // Uniform wide mask 0.5: no gradients, so only the occlusion
    // 0.55 + 0.45 * smoothstep(0, 0.6, 0.5) = 0.966667 acts, fully (mask + soft mask >= 0.25).
    const float occluded = 0.55f + 0.45f * (25.0f / 36.0f) * (3.0f - 2.0f * 5.0f / 6.0f);
    struct Row {
        const char* name;
        Rgba field;
        float amount;
        float gain; ///< expected colour = colour * gain
    };
    const Row rows[] = {
        {"flat full-frame field, amount 1", {1, 1, 1, 0.5f}, 1.0f, 1.0f},
        {"flat full-frame field, amount 0.5", {1, 1, 1, 0.5f}, 0.5f, 1.0f},
        {"amount 0.001 is off", {1, 1, 0.5f, 0.5f}, 0.001f, 1.0f},
        {"uniform wide mask 0.5, amount 1", {1, 1, 0.5f, 0.5f}, 1.0f, occluded},
        {"uniform wide mask 0.5, amount 0.5",
         {1, 1, 0.5f, 0.5f},
         0.5f,
         1.0f - 0.5f * (1.0f - occluded)},
    };
    build("uniform vec3 colour;\nuniform float amount;\n"
          "vec4 probe(ivec2 px) {\n"
          "    vec2 p = (vec2(px) + 0.5) / 4.0;\n"
          "    return vec4(vol3D(colour, p, amount), vol3DPM(vec4(colour * 0.5, 0.5), p, "
          "amount).a);\n"
          "}\n");
    if (HasFatalFailure()) return;
    glUniform3f(glGetUniformLocation(program_.name(), "colour"), colour[0], colour[1], colour[2]);
    setVec2("fieldTexel", 1.0f / 480.0f, 1.0f / 270.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GlTexture field = makeTexture(4, 4, std::vector<Rgba>(16, row.field));
        bindSampler("maskField", 1, field);
        setFloat("amount", row.amount);
        const std::vector<Rgba> pixels = render(4, 4);
        for (const Rgba& px : pixels)
            expectNear(px,
                       {colour[0] * row.gain, colour[1] * row.gain, colour[2] * row.gain, 0.5f});
    }
}

// The framework sets the main program's shared inputs through one table: each entry must be
// declared by the assembled main program with the table's type, or its glUniform call fails.
TEST_F(ShaderLibraryGLTest, AssembledMainProgramDeclaresTheSharedInputsOfTheTable) {
    // An effect that reads every shared input, so none is optimised away.
    const std::string effect =
        "void main() {\n"
        "    vec4 c = texture(inputTexture, i_uv) + texture(maskField, i_uv) +\n"
        "             texture(motionField, i_uv) + texture(physField, i_uv) +\n"
        "             texture(inertiaField, i_uv) + texture(revealField, i_uv) +\n"
        "             texture(echoTex0, i_uv) + texture(echoTex1, i_uv) +\n"
        "             texture(echoTex2, i_uv) + texture(echoTex3, i_uv) +\n"
        "             texture(stateTex, i_uv) + texture(preTex, i_uv);\n"
        "    c += vec4(maxUV, fieldTexel) + vec4(resolution, stateTexel) +\n"
        "         vec4(preTexel, beatClock, fxInertiaPre) + echoAge +\n"
        "         vec4(float(echoCount), stateDt, float(stateIter), 0.0);\n"
        "    fragColor = c;\n"
        "}\n";
    FrameworkSwitches switches;
    switches.studio3D = switches.frameworkMotion = switches.genericInertia = true;
    std::string parameters;
    for (const char* name : {"Scope", "Mask_Source", "Luma_Key", "Inertia", "Studio_3D",
                             "Motion_Mode", "Motion", "Volume_3D"})
        parameters += std::string("uniform float ") + name + ";\n";
    std::string log;
    const GlProgram program =
        linkOverEffectVertex(shaderText("library/ffgl_fragment_header.glsl") +
                                 shaderText("library/ffgl_effect_header.glsl") + parameters +
                                 assembleEffectSource(effect, switches),
                             &log);
    ASSERT_NE(program.name(), 0u) << log;

    const std::map<std::string, GLenum> active = activeUniforms(program.name());
    for (const UniformSpec& u : kMainUniforms) {
        SCOPED_TRACE(u.name);
        const auto found = active.find(u.name);
        ASSERT_NE(found, active.end()) << "not an active uniform of the main program";
        EXPECT_EQ(found->second, u.type) << "declared with another type";
    }
}

} // namespace
} // namespace fx::test

// Runs one framework pass in the test context: compiles an embedded fragment shader over the
// plain full-screen vertex shader, fills small textures with given texels, sets the uniforms
// through the pass's own uniform table, draws the quad into a target and reads the target back
// as floats. Needs the GL test context current.
#pragma once

#include "gl/EmbeddedShaders.h"
#include "gl/GlHandles.h"
#include "gl/PassProgram.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace fx::test {

struct Rgba {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

/// Texels read back from a target; row 0 is the bottom row, as uv has y up.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> texels;
    const Rgba& at(int x, int y) const { return texels[static_cast<size_t>(y * width + x)]; }
};

/// A texture with the framework targets' sampling (linear, clamp to edge) and a framebuffer on
/// it, so it serves both as a pass input and as a pass target.
class PassTexture {
public:
    /// `texels` row by row from the bottom, or empty for zeros.
    PassTexture(int width, int height, GLenum internalFormat, const std::vector<Rgba>& texels = {})
        : width_(width), height_(height), texture_(makeTexture()), framebuffer_(makeFramebuffer()) {
        std::vector<Rgba> data = texels;
        data.resize(static_cast<size_t>(width * height));
        glBindTexture(GL_TEXTURE_2D, texture_.name());
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0,
                     GL_RGBA, GL_FLOAT, data.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.name());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.name(),
                               0);
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    /// A texture filled with one value.
    PassTexture(int width, int height, GLenum internalFormat, Rgba fill)
        : PassTexture(width, height, internalFormat,
                      std::vector<Rgba>(static_cast<size_t>(width * height), fill)) {}

    bool isComplete() const { return complete_; }
    GLuint texture() const { return texture_.name(); }
    GLuint framebuffer() const { return framebuffer_.name(); }
    int width() const { return width_; }
    int height() const { return height_; }

    Image read() const {
        Image image{width_, height_, std::vector<Rgba>(static_cast<size_t>(width_ * height_))};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_.name());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, image.texels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return image;
    }

private:
    int width_;
    int height_;
    GlTexture texture_;
    GlFramebuffer framebuffer_;
    bool complete_ = false;
};

/// A pass's uniform table (an array of UniformSpec in the order of the pass's enum class).
struct UniformTable {
    const UniformSpec* specs = nullptr;
    std::size_t count = 0;

    /// Implicit, so a pass's table array is passed as it is.
    template <std::size_t N>
    constexpr UniformTable(const UniformSpec (&table)[N]) : specs(table), count(N) {}
};

/// One embedded fragment shader linked with library/fullscreen.vert, and the quad to draw it.
/// Uniforms are set by the enumerators of the pass's table. `defines` (whole lines) go in right
/// after the shader's #version line.
class Pass {
public:
    Pass(const char* fragmentPath, UniformTable table, const std::string& defines = std::string())
        : table_(table) {
        const std::string vertex = shaderText("library/fullscreen.vert");
        std::string fragment = shaderText(fragmentPath);
        if (!defines.empty() && !fragment.empty())
            fragment.insert(fragment.find('\n') + 1, defines);
        if (vertex.empty() || fragment.empty()) {
            log_ = std::string("missing embedded shader: ") +
                   (vertex.empty() ? "library/fullscreen.vert" : fragmentPath);
            return;
        }
        GlShader vs(compile(GL_VERTEX_SHADER, vertex));
        GlShader fs(compile(GL_FRAGMENT_SHADER, fragment));
        if (!vs || !fs) return;
        program_ = glCreateProgram();
        glAttachShader(program_, vs.name());
        glAttachShader(program_, fs.name());
        glLinkProgram(program_);
        GLint linked = GL_FALSE;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            log_ = "link: " + infoLog(program_, false);
            glDeleteProgram(program_);
            program_ = 0;
            return;
        }
        glDetachShader(program_, vs.name());
        glDetachShader(program_, fs.name());

        // Two triangles: position -1..1 (z 0, w 1) and uv 0..1 with v = 0 at the bottom.
        const float quad[] = {
            -1, -1, 0, 1, 0, 0, 1, -1, 0, 1, 1, 0, 1,  1, 0, 1, 1, 1,
            -1, -1, 0, 1, 0, 0, 1, 1,  0, 1, 1, 1, -1, 1, 0, 1, 0, 1,
        };
        vao_ = makeVertexArray();
        vbo_ = makeBuffer();
        glBindVertexArray(vao_.name());
        glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
        glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<const void*>(4 * sizeof(float)));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() {
        if (program_ != 0) glDeleteProgram(program_);
    }

    bool isValid() const { return program_ != 0; }
    GLuint program() const { return program_; }
    /// Compile or link log of a failed pass.
    const std::string& log() const { return log_; }

    /// Uniform setters by the enumerator of the pass's table. The test fails when the
    /// enumerator is outside the table, when the setter does not fit the table's GL type
    /// (set(u, x) a float, set(u, x, y) a vec2, texture() a sampler2D), or when the program does
    /// not use the name: the pipeline sets uniforms through the same table, and a misspelt one
    /// would silently keep its default.
    template <typename E> Pass& set(E u, float x) {
        glUseProgram(program_);
        glUniform1f(location(u, GL_FLOAT), x);
        return *this;
    }
    template <typename E> Pass& set(E u, float x, float y) {
        glUseProgram(program_);
        glUniform2f(location(u, GL_FLOAT_VEC2), x, y);
        return *this;
    }
    template <typename E> Pass& texture(E u, int unit, const PassTexture& tex) {
        glUseProgram(program_);
        glUniform1i(location(u, GL_SAMPLER_2D), unit);
        textures_.emplace_back(unit, tex.texture());
        return *this;
    }

    /// Draws into the whole of `target` and unbinds what it bound. Texture bindings are for one
    /// draw: set them again before the next.
    void draw(const PassTexture& target) {
        draw(target.framebuffer(), target.width(), target.height());
    }

    /// The same into any framebuffer (for example one with several draw buffers).
    void draw(GLuint framebuffer, int width, int height) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        glUseProgram(program_);
        for (const auto& [unit, name] : textures_) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, name);
        }
        glBindVertexArray(vao_.name());
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindVertexArray(0);
        for (const auto& binding : textures_) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(binding.first));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        textures_.clear();
    }

private:
    /// Location of the table's uniform `u`, or -1 (after a test failure) when it cannot be set
    /// by a setter of `setterType`.
    template <typename E> GLint location(E u, GLenum setterType) {
        static_assert(std::is_enum_v<E>, "uniforms are set by the enumerator of the pass's table");
        const auto i = static_cast<std::size_t>(u);
        if (i >= table_.count) {
            ADD_FAILURE() << "uniform " << i << " is outside the pass's table of " << table_.count;
            return -1;
        }
        const UniformSpec& uniform = table_.specs[i];
        if (uniform.type != setterType) {
            ADD_FAILURE() << uniform.name << " is a " << typeName(uniform.type)
                          << " in the table, set as a " << typeName(setterType);
            return -1;
        }
        const GLint loc = glGetUniformLocation(program_, uniform.name);
        EXPECT_NE(loc, -1) << "the pass has no active uniform " << uniform.name;
        return loc;
    }

    static std::string typeName(GLenum type) {
        switch (type) {
        case GL_FLOAT: return "float";
        case GL_FLOAT_VEC2: return "vec2";
        case GL_SAMPLER_2D: return "sampler2D";
        default: return "GL type " + std::to_string(type);
        }
    }

    static std::string infoLog(GLuint object, bool isShader) {
        GLint length = 0;
        if (isShader)
            glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
        else
            glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
        std::string text(static_cast<size_t>(length > 0 ? length : 1), '\0');
        if (isShader)
            glGetShaderInfoLog(object, length, nullptr, text.data());
        else
            glGetProgramInfoLog(object, length, nullptr, text.data());
        return text;
    }

    GLuint compile(GLenum stage, const std::string& source) {
        GLuint shader = glCreateShader(stage);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            log_ += (stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + infoLog(shader, true);
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    }

    UniformTable table_;
    GLuint program_ = 0;
    std::string log_;
    GlVertexArray vao_;
    GlBuffer vbo_;
    std::vector<std::pair<int, GLuint>> textures_;
};

} // namespace fx::test

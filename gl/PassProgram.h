// A field or copy program over the plain full-screen vertex shader, with its uniform locations
// looked up once after compiling so frames do no lookups by name.
#pragma once

#include "gl/Program.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

namespace fx {

/// One uniform of a pass's table: its GLSL name and type. A pass declares an `enum class` of its
/// uniforms and a table of these in the same order; the pass and its test both use the table.
struct UniformSpec {
    const char* name;
    GLenum type; ///< GL_FLOAT, GL_FLOAT_VEC2, GL_SAMPLER_2D, ...
};

class PassProgram {
public:
    static constexpr int kMaxUniforms = 12;

    /// Compiles shaders/<fragmentPath> with the full-screen vertex shader and looks up the
    /// listed uniforms (their order is the index used by loc()).
    [[nodiscard]] bool compile(const char* fragmentPath,
                               std::initializer_list<const char*> uniforms);
    /// Compiles as above with the names of a pass's uniform table.
    /// `defines` (whole lines) go in right after the shader's #version line.
    template <std::size_t N>
    [[nodiscard]] bool compile(const char* fragmentPath, const UniformSpec (&table)[N],
                               const char* defines = nullptr) {
        static_assert(N <= kMaxUniforms, "a pass has at most kMaxUniforms uniforms");
        return compileNames(fragmentPath, table, N, defines);
    }
    void release();
    bool isValid() const { return program_.isValid(); }
    GLuint name() const { return program_.name(); }
    void use() const { program_.use(); }
    /// Location of the i-th uniform given to compile(); -1 when unused by the program.
    GLint loc(int i) const {
        return (i >= 0 && i < kMaxUniforms) ? locations_[static_cast<std::size_t>(i)] : -1;
    }
    /// Location of a uniform of the table the program was compiled with.
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>> GLint loc(E u) const {
        return loc(static_cast<int>(u));
    }

private:
    [[nodiscard]] bool compileNames(const char* fragmentPath, const UniformSpec* table,
                                    std::size_t count, const char* defines);

    Program program_;
    std::array<GLint, kMaxUniforms> locations_{};
};

} // namespace fx

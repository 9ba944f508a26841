// A GL program whose uniforms are named by an enum class. The pass declares the enum and a table
// of the uniforms' names and types in the same order; after linking, every name is looked up once
// and every sampler's texture unit is written into the program, so a draw only sets values and
// binds textures on the units the table gave.
#pragma once

#include "gl/Program.h"
#include "gl/ScopedState.h"

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>

namespace fx {

/// One uniform of a program's table: its GLSL name, its type and, for a sampler, its texture
/// unit. A sampler left at kUnitInOrder takes its place among the table's samplers (the first
/// sampler unit 0, the second unit 1, ...).
struct UniformSpec {
    static constexpr int kUnitInOrder = -1;
    const char* name;
    GLenum type; ///< GL_FLOAT, GL_FLOAT_VEC2, GL_SAMPLER_2D, ...
    int unit = kUnitInOrder;
};

/// The most uniforms one table may hold.
inline constexpr std::size_t kMaxTableUniforms = 32;

/// Looks the `count` names of `table` up in `program` into `locations` and gives each sampler its
/// unit in `units` and in the program (glProgramUniform1i: the current program stays as it is).
/// Entries past `count` become -1 and unit 0.
void resolveUniformTable(Program& program, const UniformSpec* table, std::size_t count,
                         std::array<GLint, kMaxTableUniforms>& locations,
                         std::array<GLuint, kMaxTableUniforms>& units);

/// The locations of one table's uniforms in one program and the units of its samplers, set by
/// the enumerators of `U`. A program owned elsewhere (the main program) keeps one of these;
/// PassProgram keeps one beside the program it owns.
template <typename U> class UniformLocations {
    static_assert(std::is_enum_v<U>, "uniforms are named by an enum class");

public:
    UniformLocations() { reset(); }

    /// Looks the table up and writes the samplers' units, unless that was done for this program
    /// already (reset() makes it look up again, after GL re-initialisation).
    template <std::size_t N> void resolve(Program& program, const UniformSpec (&table)[N]) {
        static_assert(N <= kMaxTableUniforms, "a table holds at most kMaxTableUniforms uniforms");
        resolve(program, table, N);
    }
    void resolve(Program& program, const UniformSpec* table, std::size_t count) {
        if (program_ == program.name() && program_ != 0) return;
        program_ = program.name();
        resolveUniformTable(program, table, count, locations_, units_);
    }
    void reset() {
        program_ = 0;
        locations_.fill(-1);
        units_.fill(0);
    }

    /// Location of `u`; -1 when the program does not use it or the table does not hold it.
    GLint loc(U u) const {
        const auto i = static_cast<std::size_t>(u);
        return i < kMaxTableUniforms ? locations_[i] : -1;
    }
    GLint operator[](U u) const { return loc(u); }
    /// The texture unit of sampler `u`.
    GLuint unit(U u) const {
        const auto i = static_cast<std::size_t>(u);
        return i < kMaxTableUniforms ? units_[i] : 0;
    }

    /// Setters on the current program.
    void set(U u, float x) const { glUniform1f(loc(u), x); }
    void set(U u, float x, float y) const { glUniform2f(loc(u), x, y); }
    void setInt(U u, int x) const { glUniform1i(loc(u), x); }
    /// Binds `texture` on the unit of sampler `u` through `tex`.
    void bind(ScopedTextures& tex, U u, GLuint texture) const { tex.bind(unit(u), texture); }

private:
    GLuint program_ = 0;
    std::array<GLint, kMaxTableUniforms> locations_{};
    std::array<GLuint, kMaxTableUniforms> units_{};
};

/// The full-screen vertex stage that pass programs are compiled over.
std::string fullScreenVertexStage();
/// shaders/<path> with `defines` (whole lines, may be null) put in right after its #version line.
std::string fragmentStageWithDefines(const char* path, const char* defines);

/// A program and its table's uniforms `U`. The table given to a compile must outlive the program
/// (pass tables are constants).
template <typename U> class PassProgram : private UniformLocations<U> {
public:
    using UniformLocations<U>::loc;
    using UniformLocations<U>::operator[];
    using UniformLocations<U>::unit;
    using UniformLocations<U>::set;
    using UniformLocations<U>::setInt;
    using UniformLocations<U>::bind;

    /// Compiles shaders/<fragmentPath> over the full-screen vertex stage; `defines` (whole lines)
    /// go in right after the fragment stage's #version line.
    template <std::size_t N>
    [[nodiscard]] bool compile(const char* fragmentPath, const UniformSpec (&table)[N],
                               const char* defines = nullptr) {
        static_assert(N <= kMaxTableUniforms, "a table holds at most kMaxTableUniforms uniforms");
        return compileFile(fragmentPath, defines, table, N);
    }
    /// Compiles from source texts.
    template <std::size_t N>
    [[nodiscard]] bool compileSources(const std::string& vertex, const std::string& fragment,
                                      const UniformSpec (&table)[N]) {
        static_assert(N <= kMaxTableUniforms, "a table holds at most kMaxTableUniforms uniforms");
        forget(table, N);
        if (!program_.compile(vertex, fragment)) return false;
        this->resolve(program_, table_, count_);
        return true;
    }
    /// Starts a compile that need not block (Program::startCompile); the table is resolved once
    /// the program is Ready, by this call or by pollCompile().
    template <std::size_t N>
    Program::CompileState startCompile(const std::string& vertex, const std::string& fragment,
                                       const UniformSpec (&table)[N]) {
        static_assert(N <= kMaxTableUniforms, "a table holds at most kMaxTableUniforms uniforms");
        forget(table, N);
        return resolved(program_.startCompile(vertex, fragment));
    }
    Program::CompileState pollCompile() { return resolved(program_.pollCompile()); }

    void release() {
        program_.release();
        this->reset();
    }
    bool isValid() const { return program_.isValid(); }
    GLuint name() const { return program_.name(); }
    void use() const { program_.use(); }
    /// The program itself, for what sets uniforms outside the table.
    Program& program() { return program_; }
    /// The table's locations and units, for code shared with programs owned elsewhere.
    const UniformLocations<U>& uniforms() const { return *this; }

private:
    bool compileFile(const char* fragmentPath, const char* defines, const UniformSpec* table,
                     std::size_t count) {
        forget(table, count);
        if (!program_.compile(fullScreenVertexStage(),
                              fragmentStageWithDefines(fragmentPath, defines)))
            return false;
        this->resolve(program_, table_, count_);
        return true;
    }
    void forget(const UniformSpec* table, std::size_t count) {
        this->reset();
        table_ = table;
        count_ = count;
    }
    Program::CompileState resolved(Program::CompileState state) {
        if (state == Program::CompileState::Ready) this->resolve(program_, table_, count_);
        return state;
    }

    Program program_;
    const UniformSpec* table_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace fx

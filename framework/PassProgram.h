// A field or copy program over the plain full-screen vertex shader, with its uniform locations
// looked up once after compiling so frames do no lookups by name.
#pragma once

#include "gl/Program.h"

#include <array>
#include <initializer_list>

namespace fx {

class PassProgram {
public:
    static constexpr int kMaxUniforms = 12;

    /// Compiles shaders/<fragmentPath> with the full-screen vertex shader and looks up the
    /// listed uniforms (their order is the index used by loc()).
    [[nodiscard]] bool compile(const char* fragmentPath,
                               std::initializer_list<const char*> uniforms);
    void release();
    bool isValid() const { return program_.isValid(); }
    GLuint name() const { return program_.name(); }
    void use() const { program_.use(); }
    /// Location of the i-th uniform given to compile(); -1 when unused by the program.
    GLint loc(int i) const {
        return (i >= 0 && i < kMaxUniforms) ? locations_[static_cast<std::size_t>(i)] : -1;
    }

private:
    Program program_;
    std::array<GLint, kMaxUniforms> locations_{};
};

} // namespace fx

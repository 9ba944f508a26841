// Move-only owners of GL object names: one owner per name, deleted by reset() or the destructor,
// forgotten without deleting by abandon(). Deleting needs the owning context current, so the
// GL-release hook resets everything explicitly.
#pragma once

#include "gl/Gl.h"

#include <utility>

namespace fx {

template <typename Deleter> class GlHandle {
public:
    GlHandle() = default;
    explicit GlHandle(GLuint name) : name_(name) {}
    GlHandle(GlHandle&& o) noexcept : name_(std::exchange(o.name_, 0)) {}
    GlHandle& operator=(GlHandle&& o) noexcept {
        if (this != &o) {
            reset();
            name_ = std::exchange(o.name_, 0);
        }
        return *this;
    }
    GlHandle(const GlHandle&) = delete;
    GlHandle& operator=(const GlHandle&) = delete;
    ~GlHandle() { reset(); }

    void reset() {
        if (name_ != 0) Deleter::destroy(name_);
        name_ = 0;
    }
    /// Forgets the name without deleting it: for an object of a context that is not current,
    /// where deleting would hit another context's object of the same name.
    GLuint abandon() { return std::exchange(name_, 0); }
    GLuint name() const { return name_; }
    explicit operator bool() const { return name_ != 0; }

private:
    GLuint name_ = 0;
};

struct GlTextureDeleter {
    static void destroy(GLuint n) { glDeleteTextures(1, &n); }
};
struct GlFramebufferDeleter {
    static void destroy(GLuint n) { glDeleteFramebuffers(1, &n); }
};
struct GlBufferDeleter {
    static void destroy(GLuint n) { glDeleteBuffers(1, &n); }
};
struct GlVertexArrayDeleter {
    static void destroy(GLuint n) { glDeleteVertexArrays(1, &n); }
};
struct GlShaderDeleter {
    static void destroy(GLuint n) { glDeleteShader(n); }
};
struct GlProgramDeleter {
    static void destroy(GLuint n) { glDeleteProgram(n); }
};
struct GlQueryDeleter {
    static void destroy(GLuint n) { glDeleteQueries(1, &n); }
};

using GlTexture = GlHandle<GlTextureDeleter>;
using GlFramebuffer = GlHandle<GlFramebufferDeleter>;
using GlBuffer = GlHandle<GlBufferDeleter>;
using GlVertexArray = GlHandle<GlVertexArrayDeleter>;
using GlShader = GlHandle<GlShaderDeleter>;
using GlProgram = GlHandle<GlProgramDeleter>;
using GlQuery = GlHandle<GlQueryDeleter>;

inline GlTexture makeTexture() {
    GLuint n = 0;
    glGenTextures(1, &n);
    return GlTexture(n);
}
inline GlFramebuffer makeFramebuffer() {
    GLuint n = 0;
    glGenFramebuffers(1, &n);
    return GlFramebuffer(n);
}
inline GlBuffer makeBuffer() {
    GLuint n = 0;
    glGenBuffers(1, &n);
    return GlBuffer(n);
}
inline GlVertexArray makeVertexArray() {
    GLuint n = 0;
    glGenVertexArrays(1, &n);
    return GlVertexArray(n);
}
inline GlProgram makeProgram() { return GlProgram(glCreateProgram()); }
inline GlQuery makeQuery() {
    GLuint n = 0;
    glGenQueries(1, &n);
    return GlQuery(n);
}

} // namespace fx

// Move-only owners of the GL objects the headless host creates.
#pragma once

#include <GL/glew.h>

#include <utility>

namespace fx::headless {

struct GlTextureKind {
    static void destroy(GLuint name) { glDeleteTextures(1, &name); }
};

struct GlFramebufferKind {
    static void destroy(GLuint name) { glDeleteFramebuffers(1, &name); }
};

/// One GL name and the duty to delete it. Deleting needs the creating context current.
template <typename Kind> class GlHandle {
public:
    GlHandle() = default;
    explicit GlHandle(GLuint name) : name_(name) {}
    GlHandle(GlHandle&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
    GlHandle& operator=(GlHandle&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
        }
        return *this;
    }
    GlHandle(const GlHandle&) = delete;
    GlHandle& operator=(const GlHandle&) = delete;
    ~GlHandle() { reset(); }

    void reset() {
        if (name_ != 0) Kind::destroy(name_);
        name_ = 0;
    }
    GLuint name() const { return name_; }

private:
    GLuint name_ = 0;
};

using GlTexture = GlHandle<GlTextureKind>;
using GlFramebuffer = GlHandle<GlFramebufferKind>;

} // namespace fx::headless

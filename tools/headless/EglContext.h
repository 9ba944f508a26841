// An OpenGL 4.1 core-profile context on EGL with no window and no surface, so a host or a test
// can drive GL code on a machine without a display server (Mesa llvmpipe included).
#pragma once

#include <string>

namespace fx::headless {

/// One EGL context and a counted use of its display. Move-only; the destructor releases it.
class EglContext {
public:
    EglContext() = default;
    EglContext(EglContext&& other) noexcept;
    EglContext& operator=(EglContext&& other) noexcept;
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;
    ~EglContext();

    /// Creates the context, makes it current on the calling thread and loads the GL entry points.
    /// Displays are tried in order: surfaceless platform, EGL devices, the default display. Each
    /// context is distinct and shares no objects with any other. On failure nothing is left
    /// behind and `error` (if not null) says why.
    [[nodiscard]] bool create(std::string* error);

    /// From now on no display is terminated, not even by its last context. For code running as
    /// a guest in another program's process: the display is the process's, and the program may
    /// use the same one, which eglTerminate would pull from under it.
    static void keepDisplaysInitialised();

    /// Makes this context current on the calling thread, without a surface.
    [[nodiscard]] bool makeCurrent() const;

    /// Whether this context is the one current on the calling thread.
    bool isCurrent() const;

    /// Destroys the context; if it was current, no context is current afterwards.
    void release();

    bool isValid() const { return context_ != nullptr; }

    /// The display the context lives on: "surfaceless", "device" or "default"; empty when invalid.
    const std::string& displayKind() const { return displayKind_; }

    /// The raw handles, typed void* so EGL headers stay out of this one.
    void* eglDisplay() const { return display_; }
    void* eglContext() const { return context_; }

private:
    void* display_ = nullptr; ///< EGLDisplay
    void* context_ = nullptr; ///< EGLContext
    std::string displayKind_;
};

} // namespace fx::headless

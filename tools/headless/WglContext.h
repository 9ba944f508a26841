// An OpenGL 4.1 core-profile context on WGL with a hidden window, for a host on Windows (and
// under Wine). The same interface as EglContext, so host code picks one through HostContext.h.
#pragma once

#include <string>

namespace fx::headless {

/// One hidden window, its device context and a GL context on it. Move-only; the destructor
/// releases all three.
class WglContext {
public:
    WglContext() = default;
    WglContext(WglContext&& other) noexcept;
    WglContext& operator=(WglContext&& other) noexcept;
    WglContext(const WglContext&) = delete;
    WglContext& operator=(const WglContext&) = delete;
    ~WglContext();

    /// Creates the window and the context through wglCreateContextAttribsARB, makes it current
    /// on the calling thread and loads the GL entry points. On failure nothing is left behind and
    /// `error` (if not null) says why.
    [[nodiscard]] bool create(std::string* error);

    /// Makes this context current on the calling thread.
    [[nodiscard]] bool makeCurrent() const;

    /// Whether this context is the one current on the calling thread.
    bool isCurrent() const;

    /// Destroys the context and its window; if it was current, none is current afterwards.
    void release();

    bool isValid() const { return context_ != nullptr; }

    /// "wgl" while valid, empty otherwise (EglContext names its display kind here).
    const std::string& displayKind() const { return kind_; }

private:
    void* window_ = nullptr;        ///< HWND
    void* deviceContext_ = nullptr; ///< HDC
    void* context_ = nullptr;       ///< HGLRC
    std::string kind_;
};

} // namespace fx::headless

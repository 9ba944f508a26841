// WGL context creation: a hidden window with an OpenGL pixel format, a legacy context only to
// reach wglCreateContextAttribsARB, then the 4.1 core context; GL entry points through GLEW.
#include "tools/headless/WglContext.h"
#include "tools/headless/GlVersion.h"

#include <GL/glew.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <utility>

namespace fx::headless {

namespace {

// WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

constexpr wchar_t kWindowClass[] = L"QuarnFXHostContext";

// Call this straight after the failing Win32 call: the error code belongs to the thread, and a
// later API call may overwrite it.
std::string lastError(const char* what) {
    return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

bool registerWindowClass(std::string* reason) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // CS_OWNDC gives the window a device context of its own, so the pixel format and the GL
    // context stay tied to one DC until release().
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    // A window class is registered per process and release() leaves it registered, so a second
    // create() finds it there already. That case counts as success.
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        *reason = lastError("RegisterClassExW");
        return false;
    }
    return true;
}

bool choosePixelFormat(HDC dc, std::string* reason) {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.cDepthBits = 24;
    pfd.iLayerType = PFD_MAIN_PLANE;
    // ChoosePixelFormat returns the nearest format the driver has, so the colour, alpha and depth
    // sizes above are wishes, not guarantees.
    const int format = ChoosePixelFormat(dc, &pfd);
    if (format == 0) {
        *reason = lastError("ChoosePixelFormat");
        return false;
    }
    // Windows lets a window's pixel format be set once, which is why create() starts from a new
    // window instead of reusing an old one.
    if (SetPixelFormat(dc, format, &pfd) != TRUE) {
        *reason = lastError("SetPixelFormat");
        return false;
    }
    return true;
}

// The core context, made through a temporary legacy one that is gone again on return.
HGLRC createCoreContext(HDC dc, std::string* reason) {
    HGLRC legacy = wglCreateContext(dc);
    if (legacy == nullptr) {
        *reason = lastError("wglCreateContext");
        return nullptr;
    }
    // wglGetProcAddress answers only while a GL context is current, so the legacy context has to
    // be bound before the lookup below.
    if (wglMakeCurrent(dc, legacy) != TRUE) {
        *reason = lastError("wglMakeCurrent(legacy context)");
        wglDeleteContext(legacy);
        return nullptr;
    }
    auto createAttribs = reinterpret_cast<CreateContextAttribs>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    HGLRC core = nullptr;
    if (createAttribs == nullptr) {
        *reason = "wglCreateContextAttribsARB is not offered: no core profile";
    } else {
        // The list holds name and value pairs and ends at the 0; without that terminator the
        // driver would read past the array.
        const int attributes[] = {
            kContextMajorVersion,   kGlMajor, kContextMinorVersion, kGlMinor, kContextProfileMask,
            kContextCoreProfileBit, 0};
        // The null second argument means that the new context shares no objects with another one.
        core = createAttribs(dc, nullptr, attributes);
        if (core == nullptr) *reason = lastError("wglCreateContextAttribsARB(GL 4.1 core)");
    }
    // Reached with or without a core context: the legacy one is unbound and then deleted. No
    // context is current on return, so create() has to bind the core context itself before
    // loadGl().
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    return core;
}

// Needs the core context to be current, because GLEW resolves its entry points through it. The
// version check comes last since it can only query GL once those pointers are loaded.
bool loadGl(std::string* reason) {
    // Has to be set before glewInit(): it makes GLEW load entry points even where the extension
    // string does not list them, as happens in core profiles.
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    if (status != GLEW_OK) {
        *reason = std::string("glewInit failed: ") +
                  reinterpret_cast<const char*>(glewGetErrorString(status));
        return false;
    }
    return checkGlVersion(reason);
}

} // namespace

// Taking the handles leaves null in `other`, so its destructor finds nothing to release and each
// handle keeps a single owner.
WglContext::WglContext(WglContext&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)),
      deviceContext_(std::exchange(other.deviceContext_, nullptr)),
      context_(std::exchange(other.context_, nullptr)), kind_(std::exchange(other.kind_, {})) {}

WglContext& WglContext::operator=(WglContext&& other) noexcept {
    if (this != &other) {
        // The handles held so far are released before they are overwritten, or they would leak.
        // The self-assignment test above keeps this from destroying the very context being moved.
        release();
        window_ = std::exchange(other.window_, nullptr);
        deviceContext_ = std::exchange(other.deviceContext_, nullptr);
        context_ = std::exchange(other.context_, nullptr);
        kind_ = std::exchange(other.kind_, {});
    }
    return *this;
}

WglContext::~WglContext() { release(); }

bool WglContext::create(std::string* error) {
    // Calling create() on a live object replaces its context: the old window, DC and context go
    // first, even if the new attempt then fails.
    release();
    std::string reason;
    // The shared way out after a failure. `reason` is already composed when this runs, so the API
    // calls inside release() cannot change the error code it quotes.
    auto fail = [&] {
        release();
        if (error != nullptr) *error = "cannot create an OpenGL 4.1 core context on WGL: " + reason;
        return false;
    };
    if (!registerWindowClass(&reason)) return fail();
    // Never shown: the window exists only to carry a pixel format for the context.
    HWND window = CreateWindowExW(0, kWindowClass, L"QuarnFX host", WS_OVERLAPPEDWINDOW, 0, 0, 64,
                                  64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        reason = lastError("CreateWindowExW");
        return fail();
    }
    // Each handle goes into its member as soon as it exists, so that fail() can release a
    // half-built context through release().
    window_ = window;
    HDC dc = GetDC(window);
    if (dc == nullptr) {
        reason = lastError("GetDC");
        return fail();
    }
    deviceContext_ = dc;
    if (!choosePixelFormat(dc, &reason)) return fail();
    HGLRC context = createCoreContext(dc, &reason);
    if (context == nullptr) return fail();
    context_ = context;
    if (wglMakeCurrent(dc, context) != TRUE) {
        reason = lastError("wglMakeCurrent");
        return fail();
    }
    // A context that was made and bound but fails in GLEW or in the version check is torn down
    // too, so a true result means that GL calls can be made.
    if (!loadGl(&reason)) return fail();
    kind_ = "wgl";
    return true;
}

// Answers false for an empty or moved-from object. Passing its null context on to WGL would unbind
// whatever is current instead.
bool WglContext::makeCurrent() const {
    if (context_ == nullptr) return false;
    return wglMakeCurrent(static_cast<HDC>(deviceContext_), static_cast<HGLRC>(context_)) == TRUE;
}

bool WglContext::isCurrent() const {
    return context_ != nullptr && wglGetCurrentContext() == static_cast<HGLRC>(context_);
}

// Goes in reverse order of creation: the context first, then the DC it was made on, then the
// window that DC belongs to. Null members are skipped and all are cleared, so calling it twice, or
// after a partial create(), does no harm.
void WglContext::release() {
    if (context_ != nullptr) {
        if (isCurrent()) wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(static_cast<HGLRC>(context_));
    }
    if (deviceContext_ != nullptr)
        ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(deviceContext_));
    if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
    window_ = nullptr;
    deviceContext_ = nullptr;
    context_ = nullptr;
    kind_.clear();
}

} // namespace fx::headless

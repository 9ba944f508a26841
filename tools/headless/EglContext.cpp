// Surfaceless EGL context creation: picks a display, asks for GL 4.1 core, loads GL through GLEW.
#include "tools/headless/EglContext.h"
#include "tools/headless/GlVersion.h"

#include <GL/glew.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace fx::headless {

namespace {

// Turns a list of possible EGL displays into one working GL context. EglContext::create walks the
// list from candidateDisplays and hands each entry to createOn, which initialises the display,
// makes a context current and loads GL; the first success ends the walk, and each failure adds a
// line to the notes that form the error text. Displays are shared across the process, so a
// mutex-guarded table counts the contexts on each one: create adds a use through acquireDisplay,
// release gives it back, and an attempt that fails after initialisation leaves through
// dropUnusedDisplay.
constexpr EGLint kMaxDevices = 8;

// Contexts may share a display, and eglTerminate would pull it from under every one of them:
// the last user terminates it.
struct DisplayUse {
    EGLDisplay display;
    // Live contexts on this display. An entry exists only while this is at least 1, since
    // releaseDisplay erases it at zero.
    int users;
};
// Guards both variables below, and stays held while eglTerminate runs.
std::mutex displayMutex;
std::vector<DisplayUse> displayUses;
// Only ever switched on, by keepDisplaysInitialised. Uses are still counted afterwards, but no
// display is terminated.
bool keepDisplays = false;

void acquireDisplay(EGLDisplay display) {
    std::lock_guard<std::mutex> lock(displayMutex);
    for (DisplayUse& use : displayUses) {
        if (use.display == display) {
            ++use.users;
            return;
        }
    }
    displayUses.push_back({display, 1});
}

// Gives back one use. With two contexts on a display, the first release takes the count from 2 to
// 1 and the second to 0, which erases the entry and, unless keepDisplays is set, terminates the
// display. A display that is not in the table is left alone.
void releaseDisplay(EGLDisplay display) {
    std::lock_guard<std::mutex> lock(displayMutex);
    for (auto it = displayUses.begin(); it != displayUses.end(); ++it) {
        if (it->display == display) {
            if (--it->users == 0) {
                // The erase invalidates the iterator, so what follows uses the parameter and
                // returns instead of continuing the loop.
                displayUses.erase(it);
                if (!keepDisplays) eglTerminate(display);
            }
            return;
        }
    }
}

// Terminates a display that a failed attempt initialised, unless a live context still uses it.
void dropUnusedDisplay(EGLDisplay display) {
    std::lock_guard<std::mutex> lock(displayMutex);
    // The failed attempt was never counted, so an entry found here belongs to another context.
    for (const DisplayUse& use : displayUses)
        if (use.display == display) return;
    if (!keepDisplays) eglTerminate(display);
}

// Matches name only as a whole space-separated token, because one extension name can begin
// another. Searching for EGL_KHR_create_context finds it inside EGL_KHR_create_context_no_error,
// sees '_' instead of a space after it, and goes on past that spot. A null list, which
// eglQueryString gives on failure, counts as offering nothing.
bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startsToken = p == list || p[-1] == ' ';
        const bool endsToken = p[length] == '\0' || p[length] == ' ';
        if (startsToken && endsToken) return true;
    }
    return false;
}

const char* eglErrorName(EGLint code) {
    switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
    }
}

// eglGetError reports on the latest EGL call of this thread and resets the code, so this must run
// straight after the failing call. A result looks like "eglInitialize failed: EGL_BAD_DISPLAY
// (0x3008)".
std::string eglFailure(const char* what) {
    const EGLint code = eglGetError();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
    return std::string(what) + " failed: " + eglErrorName(code) + " (" + hex + ")";
}

struct Candidate {
    EGLDisplay display;
    // Ends up as displayKind() of a successful context, or as the prefix of the note about a
    // failed one.
    const char* kind;
};

// The displays worth trying, best first. Needs no display server: the default display comes last
// because without one it may pick a platform that cannot render.
std::vector<Candidate> candidateDisplays(std::string* notes) {
    std::vector<Candidate> candidates;
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (client == nullptr) eglGetError(); // no client extensions: leave no error pending

    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // eglGetProcAddress may return an address even for a function the implementation does not
    // support, so the extension string has the last word.
    if (!hasExtension(client, "EGL_EXT_platform_base")) getPlatformDisplay = nullptr;

    if (getPlatformDisplay != nullptr && hasExtension(client, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY)
            candidates.push_back({display, "surfaceless"});
        else
            *notes += "surfaceless: " + eglFailure("eglGetPlatformDisplayEXT") + "\n";
    } else {
        *notes += "surfaceless: EGL_MESA_platform_surfaceless is not offered\n";
    }

    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    const bool canEnumerate = hasExtension(client, "EGL_EXT_device_enumeration") ||
                              hasExtension(client, "EGL_EXT_device_base");
    if (getPlatformDisplay != nullptr && queryDevices != nullptr && canEnumerate &&
        hasExtension(client, "EGL_EXT_platform_device")) {
        // The array size is also passed as the limit, so count cannot run past the end; further
        // devices are not tried.
        EGLDeviceEXT devices[kMaxDevices];
        EGLint count = 0;
        if (queryDevices(kMaxDevices, devices, &count) == EGL_TRUE) {
            for (EGLint i = 0; i < count; ++i) {
                EGLDisplay display =
                    getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (display != EGL_NO_DISPLAY) candidates.push_back({display, "device"});
            }
        } else {
            *notes += "device: " + eglFailure("eglQueryDevicesEXT") + "\n";
        }
    }

    if (EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY); display != EGL_NO_DISPLAY)
        candidates.push_back({display, "default"});
    else
        *notes += "default: " + eglFailure("eglGetDisplay") + "\n";
    return candidates;
}

// GLEW is built for GLX here: on an EGL context glewInit loads every GL entry point and then
// answers "no GLX display" because no X connection exists. That answer is success for us.
bool loadGl(std::string* reason) {
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    if (status != GLEW_OK && status != GLEW_ERROR_NO_GLX_DISPLAY) {
        *reason = std::string("glewInit failed: ") +
                  reinterpret_cast<const char*>(glewGetErrorString(status));
        return false;
    }
    return checkGlVersion(reason);
}

// Everything after display selection; on failure leaves no context and no display use behind.
bool createOn(EGLDisplay display, EGLContext* context, std::string* reason) {
    EGLint eglMajor = 0;
    EGLint eglMinor = 0;
    // A display that another context already initialised answers success again and keeps its
    // state, so several contexts can come through here.
    if (eglInitialize(display, &eglMajor, &eglMinor) != EGL_TRUE) {
        *reason = eglFailure("eglInitialize");
        // Nothing was initialised, so there is nothing to terminate; the failures further down do
        // go through dropUnusedDisplay.
        return false;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    const bool egl15 = eglMajor > 1 || (eglMajor == 1 && eglMinor >= 5);
    if (!hasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        *reason = "EGL_KHR_surfaceless_context is not offered";
    } else if (!egl15 && !hasExtension(extensions, "EGL_KHR_create_context")) {
        *reason = "neither EGL 1.5 nor EGL_KHR_create_context: cannot ask for a core profile";
    } else if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        *reason = eglFailure("eglBindAPI(EGL_OPENGL_API)");
    } else {
        // No surface will ever be made, so any config that renders desktop GL will do.
        EGLConfig config = EGL_NO_CONFIG_KHR;
        // Without this extension eglCreateContext insists on a real config, so the first match is
        // taken.
        if (!hasExtension(extensions, "EGL_KHR_no_config_context")) {
            // EGL_SURFACE_TYPE defaults to configs that support windows, which a display without
            // windows may lack; EGL_DONT_CARE lifts that filter.
            const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                               EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_NONE};
            EGLint count = 0;
            if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE ||
                count < 1) {
                *reason = count < 1 ? "no EGL config renders desktop OpenGL"
                                    : eglFailure("eglChooseConfig");
                dropUnusedDisplay(display);
                return false;
            }
        }
        // The KHR names have the same values as the EGL 1.5 core attributes, so one list serves
        // both cases accepted above.
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION_KHR,
                                            kGlMajor,
                                            EGL_CONTEXT_MINOR_VERSION_KHR,
                                            kGlMinor,
                                            EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR,
                                            EGL_NONE};
        *context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        if (*context == EGL_NO_CONTEXT) {
            *reason = eglFailure("eglCreateContext(GL 4.1 core)");
        } else if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, *context) != EGL_TRUE) {
            *reason = eglFailure("eglMakeCurrent(no surface)");
        } else if (loadGl(reason)) {
            // The context stays current and the display stays initialised; the caller now owns
            // both and must count the use.
            return true;
        } else {
            // EGL puts off destroying a context while it is current, so it is detached before the
            // eglDestroyContext below.
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (*context != EGL_NO_CONTEXT) eglDestroyContext(display, *context);
        *context = EGL_NO_CONTEXT;
    }
    dropUnusedDisplay(display);
    return false;
}

} // namespace

// The source is left with a null context, so its own release does nothing and the display use is
// given back only once. Its string is cleared explicitly because a moved-from string has
// unspecified content.
EglContext::EglContext(EglContext&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)),
      context_(std::exchange(other.context_, nullptr)),
      displayKind_(std::move(other.displayKind_)) {
    other.displayKind_.clear();
}

EglContext& EglContext::operator=(EglContext&& other) noexcept {
    // Without this test a self-assignment would release the very context it is meant to keep.
    if (this != &other) {
        // The old context and its display use must go before the handles are overwritten, or
        // nothing could release them any more.
        release();
        display_ = std::exchange(other.display_, nullptr);
        context_ = std::exchange(other.context_, nullptr);
        displayKind_ = std::move(other.displayKind_);
        other.displayKind_.clear();
    }
    return *this;
}

EglContext::~EglContext() { release(); }

void EglContext::keepDisplaysInitialised() {
    std::lock_guard<std::mutex> lock(displayMutex);
    keepDisplays = true;
}

// An earlier context is released first, so it is gone even if no new one can be made. Notes from
// displays that failed are dropped once a later display succeeds.
bool EglContext::create(std::string* error) {
    release();
    std::string notes;
    for (const Candidate& candidate : candidateDisplays(&notes)) {
        EGLContext context = EGL_NO_CONTEXT;
        std::string reason;
        if (createOn(candidate.display, &context, &reason)) {
            // Balances the releaseDisplay call in release; without it the table would not know
            // that this context needs the display.
            acquireDisplay(candidate.display);
            display_ = candidate.display;
            context_ = context;
            displayKind_ = candidate.kind;
            return true;
        }
        notes += std::string(candidate.kind) + ": " + reason + "\n";
    }
    if (error != nullptr) {
        *error = "cannot create a surfaceless OpenGL 4.1 core context on EGL\n" + notes;
        if (!error->empty() && error->back() == '\n') error->pop_back();
    }
    return false;
}

bool EglContext::makeCurrent() const {
    if (context_ == nullptr) return false;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

bool EglContext::isCurrent() const {
    return context_ != nullptr && eglGetCurrentContext() == context_;
}

// The order matters: the context is detached, then destroyed while its display is still
// initialised, and only then is the use given back, which may terminate the display. Clearing the
// handles makes a second call return at once.
void EglContext::release() {
    if (context_ == nullptr) return;
    if (isCurrent()) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    releaseDisplay(display_);
    display_ = nullptr;
    context_ = nullptr;
    displayKind_.clear();
}

} // namespace fx::headless

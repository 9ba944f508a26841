// Counting GL objects by name, and reading the resident memory from the system.
#include "tools/headless/ObjectCounts.h"

#include <GL/glew.h>

#if defined(_WIN32)
#include <windows.h>

#include <psapi.h> // after windows.h, whose types it uses
#else
#include <unistd.h>

#include <fstream>
#endif

namespace fx::headless {

namespace {

// Names from 1 to 65535 are tested; an object with a higher name is not counted.
constexpr GLuint kNameScan = 1u << 16; ///< object names looked at when counting

} // namespace

const char* ObjectCounts::name(int kind) {
    // The order must match the `tests` table in `count`, since both are indexed by the same kind.
    static const char* names[kKinds] = {"textures", "framebuffers", "renderbuffers",
                                        "programs", "shaders",      "queries",
                                        "buffers",  "vertex arrays"};
    return names[kind];
}

ObjectCounts ObjectCounts::count() {
    using IsObject = GLboolean(GLAPIENTRY*)(GLuint);
    // Most entries are function pointers that GLEW fills in, so GLEW must be initialised before
    // this runs.
    const IsObject tests[kKinds] = {glIsTexture, glIsFramebuffer, glIsRenderbuffer,
                                    glIsProgram, glIsShader,      glIsQuery,
                                    glIsBuffer,  glIsVertexArray};
    ObjectCounts c;
    // Makes 8 x 65535 driver queries, so it is too slow for every frame. A texture, buffer or
    // framebuffer name that was generated but never bound answers false and is not counted.
    for (int kind = 0; kind < kKinds; ++kind)
        for (GLuint object = 1; object < kNameScan; ++object)
            c.n[static_cast<std::size_t>(kind)] += tests[kind](object) == GL_TRUE ? 1 : 0;
    return c;
}

std::string ObjectCounts::describe() const {
    std::string text;
    for (int kind = 0; kind < kKinds; ++kind)
        text += (kind == 0 ? "" : ", ") + std::to_string(n[static_cast<std::size_t>(kind)]) + " " +
                name(kind);
    return text;
}

// Reads from this count to `other`, so call it on the earlier of the two.
std::string ObjectCounts::describeDifference(const ObjectCounts& other) const {
    std::string text;
    for (int kind = 0; kind < kKinds; ++kind) {
        const auto k = static_cast<std::size_t>(kind);
        if (n[k] == other.n[k]) continue;
        // The separator depends on the text so far, not on kind 0 as in `describe`, because the
        // first kinds may be equal and skipped.
        text += (text.empty() ? "" : ", ") + std::string(name(kind)) + " " + std::to_string(n[k]) +
                " -> " + std::to_string(other.n[k]);
    }
    return text;
}

double residentMegabytes() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1.0;
    return static_cast<double>(counters.WorkingSetSize) / 1048576.0;
#else
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = -1;
    // The first two numbers are the total and resident sizes, both in pages.
    statm >> pages >> resident;
    if (!statm || resident < 0) return -1.0;
    // With 4096-byte pages, 2560 resident pages give 10.0.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
#endif
}

} // namespace fx::headless

// Looks up embedded shader files by their path under shaders/.
#include "gl/EmbeddedShaders.h"

#include <cstring>

namespace fx {

std::string shaderText(const char* path) {
    if (path == nullptr) return {};
    for (const EmbeddedShader* s = embeddedShaderTable(); s->path != nullptr; ++s) {
        if (std::strcmp(s->path, path) == 0)
            return std::string(reinterpret_cast<const char*>(s->bytes), s->size);
    }
    return {};
}

} // namespace fx

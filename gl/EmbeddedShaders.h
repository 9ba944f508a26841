// The GLSL files under shaders/, embedded into the library at build time.
#pragma once

#include <string>

namespace fx {

struct EmbeddedShader {
    const char* path;           ///< relative to shaders/, e.g. "library/common.glsl"
    const unsigned char* bytes; ///< the file's bytes, followed by a zero byte
    unsigned long size;         ///< byte count without the trailing zero
};

/// The generated table, ended by an entry whose path is null.
const EmbeddedShader* embeddedShaderTable();

/// Text of an embedded file; empty when there is no such file.
std::string shaderText(const char* path);

} // namespace fx

// A GPU program held by one user. Compiled programs are shared through a process-wide registry
// keyed by the current GL context and the exact source texts, with use counts, so a second
// instance in the same context compiles nothing.
#pragma once

#include "gl/Gl.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace fx {

struct ProgramEntry;

class Program {
public:
    Program() = default;
    ~Program(); ///< releases its hold; needs the owning context current if it holds a program
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    /// Compiles and links (or takes a shared program with identical sources in this context).
    /// Compile and link errors are reported with their prefixes; needs a current context.
    [[nodiscard]] bool compile(const std::string& vertexSource, const std::string& fragmentSource);
    /// Gives up the hold on the program; the last holder deletes it when the program's context is
    /// current, and only forgets the name under any other context.
    void release();

    GLuint name() const { return program_; }
    bool isValid() const { return program_ != 0; }

    /// Location of a uniform, cached per name; -1 when the program does not use it.
    GLint location(const std::string& uniformName);
    /// Cached lookups for callers that keep string literals.
    GLint location(const char* uniformName) { return location(std::string(uniformName)); }

    void use() const { glUseProgram(program_); }

    /// Where a compile started by startCompile() stands.
    enum class CompileState { Idle, Pending, Ready, Failed };

    /// Starts compiling and linking without waiting for the result where the GL compiles in
    /// parallel (GL_KHR_parallel_shader_compile or GL_ARB_parallel_shader_compile); elsewhere the
    /// work is done here. A shared program with identical sources in this context is taken at
    /// once. Failures are not reported: the caller has a program to fall back on.
    CompileState startCompile(const std::string& vertexSource, const std::string& fragmentSource);
    /// Finishes a started compile once the GL says it is complete (GL_COMPLETION_STATUS), never
    /// waiting; Ready once the program is usable, Failed after an error.
    CompileState pollCompile();

private:
    bool takeShared(const void* context, const std::string& key);
    void adopt(const void* context, std::string key, GLuint program);

    GLuint program_ = 0;
    ProgramEntry* entry_ = nullptr;
    std::vector<GLuint> shaders_; ///< only while compiling
    std::unordered_map<std::string, GLint> locations_;
    GLuint pendingProgram_ = 0; ///< linked or linking, not yet checked
    std::string pendingKey_;
    const void* pendingContext_ = nullptr;
};

/// Whether this GL compiles shaders in parallel, so that a compile need not block a frame.
bool parallelShaderCompile();

/// An instance of the plugin starts using programs in `context` (at GL initialisation).
void retainProgramContext(const void* context);
/// That instance is done with the context (at GL de-initialisation). When the last instance of a
/// context is gone its remaining entries are retired: never matched again, never deleted by name,
/// so a new context that happens to get the same handle value starts afresh.
void releaseProgramContext(const void* context);

/// Number of live registry entries (for tests and diagnostics).
std::size_t programRegistrySize();

/// Writes a compile or link report to the debugger output and standard output.
void reportShaderError(const char* prefix, const std::string& log);

} // namespace fx

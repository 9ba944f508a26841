// Program compilation, the shared program registry and error reporting.
#include "gl/Program.h"

#include "platform/platform.h"

#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace fx {

// One linked program that several Program objects can hold at once. useCount is the number of
// holders, and the release() that brings it to zero removes the entry. A null context marks a
// retired entry: takeShared() cannot match it and release() does not delete its name.
struct ProgramEntry {
    const void* context;
    std::string lookupText;
    GLuint program;
    int useCount;
};

namespace {

// Entries never move (std::list), so programs can keep a pointer to theirs. Entries hold no GL
// object of their own, so destroying the registry at unload deletes nothing in GL.
struct Registry {
    // Guards both containers and the use counts inside the entries; whatever reads or changes them
    // holds it.
    std::mutex mutex;
    std::list<ProgramEntry> entries;
    std::map<const void*, int> contextUses; ///< live instances per context
};

Registry& registry() {
    static Registry r;
    return r;
}

// The separator keeps the boundary between the stages in the key: "ab" with "c" and "a" with "bc"
// would otherwise both give "abc" and share one program.
std::string makeLookupText(const std::string& vs, const std::string& fs) {
    std::string key;
    key.reserve(vs.size() + fs.size() + 1);
    key += vs;
    key += '\1';
    key += fs;
    return key;
}

// On success the caller owns the shader in `out`. On failure the shader is already deleted and
// `out` is untouched, so the caller cleans up only the stages it stored before.
bool compileStage(GLenum stage, const std::string& source, const char* prefix, GLuint* out) {
    GLuint shader = glCreateShader(stage);
    if (shader == 0) return false;
    const char* text = source.c_str();
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint logLength = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
        // GL's log length counts the terminating zero and may be 0. The buffer therefore has at
        // least one byte, and the resize to `written` below drops the terminator.
        std::string log(static_cast<std::size_t>(logLength > 0 ? logLength : 1), '\0');
        GLsizei written = 0;
        glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &written, log.data());
        log.resize(static_cast<std::size_t>(written));
        reportShaderError(prefix, log);
        glDeleteShader(shader);
        return false;
    }
    *out = shader;
    return true;
}

} // namespace

void reportShaderError(const char* prefix, const std::string& log) {
    const std::string line = std::string(prefix) + log;
    platform::debuggerOutput(line + "\n");
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::size_t programRegistrySize() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.entries.size();
}

Program::~Program() { release(); }

// Blocks until the link result is known. Empty source returns before release(), so a program
// already held stays; from there on the old hold is gone even if the new compile fails. The
// registry is asked before any shader is created, and a newly linked program is entered there for
// later users.
bool Program::compile(const std::string& vertexSource, const std::string& fragmentSource) {
    if (vertexSource.empty() || fragmentSource.empty()) return false;
    release();

    const void* context = platform::currentGlContext();
    std::string key = makeLookupText(vertexSource, fragmentSource);
    if (takeShared(context, key)) return true;

    // Common failure exit: deletes the stages compiled so far and the program if there is one, and
    // returns false so that callers can return its result directly.
    auto cleanup = [this](GLuint program) {
        for (GLuint s : shaders_)
            glDeleteShader(s);
        shaders_.clear();
        if (program != 0) glDeleteProgram(program);
        return false;
    };

    GLuint shader = 0;
    if (!compileStage(GL_VERTEX_SHADER, vertexSource, "Vertex Shader error: ", &shader))
        return cleanup(0);
    shaders_.push_back(shader);
    if (!compileStage(GL_FRAGMENT_SHADER, fragmentSource, "Fragment Shader error: ", &shader))
        return cleanup(0);
    shaders_.push_back(shader);

    const GLuint program = glCreateProgram();
    if (program == 0) return cleanup(0);
    for (GLuint s : shaders_)
        glAttachShader(program, s);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[1024] = {};
        GLsizei written = 0;
        glGetProgramInfoLog(program, sizeof log, &written, log);
        reportShaderError("Fragment Shader error: ",
                          std::string(log, static_cast<std::size_t>(written)));
        return cleanup(program);
    }
    // GL only marks an attached shader for deletion, so each is detached first and is freed now
    // rather than with the program.
    for (GLuint s : shaders_) {
        glDetachShader(program, s);
        glDeleteShader(s);
    }
    shaders_.clear();

    adopt(context, std::move(key), program);
    return true;
}

// On a match this object becomes one more holder of the entry. The location cache is emptied
// because locations belong to one particular program.
bool Program::takeShared(const void* context, const std::string& key) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (ProgramEntry& e : r.entries) {
        // The null test keeps retired entries, whose context is also null, from matching when no
        // context is current. glIsProgram comes last because it asks the current context, which
        // says something about this entry only once the contexts are known to be equal.
        if (context != nullptr && e.context == context && e.lookupText == key &&
            glIsProgram(e.program) == GL_TRUE) {
            ++e.useCount;
            entry_ = &e;
            program_ = e.program;
            locations_.clear();
            return true;
        }
    }
    return false;
}

// Registers a freshly linked program with this object as its first holder. The key must be the one
// takeShared() was asked for, or later compiles of the same sources will not find it.
void Program::adopt(const void* context, std::string key, GLuint program) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.entries.push_back({context, std::move(key), program, 1});
    entry_ = &r.entries.back();
    program_ = program;
    locations_.clear();
}

// Drops both the held program and any compile still pending, and leaves the object empty, so
// calling it again does nothing. With two holders the first call only lowers useCount from 2 to 1;
// the second removes the entry and may delete the program.
void Program::release() {
    if (entry_ != nullptr) {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (--entry_->useCount <= 0) {
            // Copied out because the entry is destroyed before the name is used for deletion.
            const GLuint name = entry_->program;
            // Under another context (or once the entry's context is retired) the name belongs to
            // someone else's object: drop it and let the program go with its context.
            const bool ours =
                entry_->context != nullptr && entry_->context == platform::currentGlContext();
            // Compares addresses, as entry_ points into this list; entry_ dangles from here until
            // it is cleared below.
            r.entries.remove_if([this](const ProgramEntry& e) { return &e == entry_; });
            if (ours && glIsProgram(name) == GL_TRUE) glDeleteProgram(name);
        }
    }
    entry_ = nullptr;
    program_ = 0;
    for (GLuint s : shaders_)
        glDeleteShader(s);
    shaders_.clear();
    locations_.clear();
    // A pending program is not in the registry yet, so this object is its only owner. Its name
    // means something only in the context it was started in.
    if (pendingProgram_ != 0 && pendingContext_ == platform::currentGlContext() &&
        glIsProgram(pendingProgram_) == GL_TRUE)
        glDeleteProgram(pendingProgram_);
    pendingProgram_ = 0;
    pendingKey_.clear();
    pendingContext_ = nullptr;
}

void retainProgramContext(const void* context) {
    if (context == nullptr) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.contextUses[context];
}

// With two instances in a context the first call lowers the count from 2 to 1 and returns; the
// second reaches 0 and retires the entries. Calls must pair with retainProgramContext(), since one
// too many would retire programs that another instance still shares.
void releaseProgramContext(const void* context) {
    if (context == nullptr) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.contextUses.find(context);
    if (it == r.contextUses.end() || --it->second > 0) return;
    r.contextUses.erase(it);
    // Entries still held belong to holders that outlived their instance; a later context with
    // the same handle value must not find them, and their holders must not delete by name.
    for (ProgramEntry& e : r.entries)
        if (e.context == context) e.context = nullptr;
}

GLint Program::location(const std::string& uniformName) {
    if (program_ == 0) return -1;
    auto it = locations_.find(uniformName);
    if (it != locations_.end()) return it->second;
    // A result of -1 is cached as well, so an unused uniform costs one GL query per program and
    // not one per frame.
    const GLint loc = glGetUniformLocation(program_, uniformName.c_str());
    locations_.emplace(uniformName, loc);
    return loc;
}

} // namespace fx

namespace fx {

bool parallelShaderCompile() {
    return GLEW_KHR_parallel_shader_compile || GLEW_ARB_parallel_shader_compile;
}

// Unlike compile(), this gives up the held program before looking at the sources, so even empty
// source leaves the object without one. Compile status is not queried per stage, because that
// query would wait for the compiler; a stage that fails shows up as a failed link in
// pollCompile().
Program::CompileState Program::startCompile(const std::string& vertexSource,
                                            const std::string& fragmentSource) {
    release();
    if (vertexSource.empty() || fragmentSource.empty()) return CompileState::Failed;
    const void* context = platform::currentGlContext();
    std::string key = makeLookupText(vertexSource, fragmentSource);
    if (takeShared(context, key)) return CompileState::Ready;

    const GLenum stages[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const std::string* sources[2] = {&vertexSource, &fragmentSource};
    const GLuint program = glCreateProgram();
    if (program == 0) return CompileState::Failed;
    for (int i = 0; i < 2; ++i) {
        const GLuint shader = glCreateShader(stages[i]);
        if (shader == 0) {
            pendingProgram_ = program;
            release();
            return CompileState::Failed;
        }
        const char* text = sources[i]->c_str();
        const GLint length = static_cast<GLint>(sources[i]->size());
        glShaderSource(shader, 1, &text, &length);
        glCompileShader(shader); // returns at once where the GL compiles in parallel
        glAttachShader(program, shader);
        shaders_.push_back(shader);
    }
    glLinkProgram(program); // links once the shaders are compiled, without waiting here
    pendingProgram_ = program;
    pendingKey_ = std::move(key);
    pendingContext_ = context;
    // Without parallel compilation this call already waits for the link and returns Ready or
    // Failed, never Pending.
    return pollCompile();
}

// Call it repeatedly until it stops returning Pending; the pending fields stay untouched until
// then. After a success further calls return Ready, while after a failure release() has emptied
// the object, so the next call returns Idle.
Program::CompileState Program::pollCompile() {
    if (pendingProgram_ == 0) return program_ != 0 ? CompileState::Ready : CompileState::Idle;
    if (parallelShaderCompile()) {
        GLint done = GL_FALSE;
        // Asked before the link status, which would block until the link is finished. The KHR and
        // ARB extensions use the same value for this query.
        glGetProgramiv(pendingProgram_, GL_COMPLETION_STATUS_KHR, &done);
        if (done != GL_TRUE) return CompileState::Pending;
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(pendingProgram_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        release(); // deletes the shaders and the unlinked program
        return CompileState::Failed;
    }
    const GLuint program = pendingProgram_;
    std::string key = std::move(pendingKey_);
    const void* context = pendingContext_;
    pendingProgram_ = 0;
    pendingKey_.clear();
    pendingContext_ = nullptr;
    for (GLuint shader : shaders_) {
        glDetachShader(program, shader);
        glDeleteShader(shader);
    }
    shaders_.clear();
    // Another instance may have finished the same sources meanwhile: share its program.
    if (takeShared(context, key)) {
        // The duplicate was never registered, so no other holder can be using it.
        glDeleteProgram(program);
        return CompileState::Ready;
    }
    adopt(context, std::move(key), program);
    return CompileState::Ready;
}

} // namespace fx

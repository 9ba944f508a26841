// Path helpers on POSIX calls.
#include "tools/render/Paths.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace fx::render {

// Takes paths apart as plain strings split at '/', and asks the system through stat and mkdir what
// exists or can be made.
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension, and neither
    // has "name." with nothing after its dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot + 1 == path.size())
        return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// stat follows symbolic links, so a link to a regular file counts as one.
bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeFolders(const std::string& path, std::string* error) {
    // Starting at 1 keeps a leading '/' from giving an empty prefix. "a/b" makes "a", then "a/b".
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot make folder \"" + prefix + "\": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST is also what mkdir gives when a file has that name, so only this check tells whether
    // the last element is a folder.
    if (!isFolder(path)) {
        *error = "cannot make folder \"" + path + "\": a file is in the way";
        return false;
    }
    return true;
}

} // namespace fx::render

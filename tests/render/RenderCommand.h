// Running quarn-render as a user does, in a temporary folder, and reading what it wrote.
#pragma once

#include "tools/render/Image.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fx::test {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    /// Every entry's name (files and folders, hidden ones too), sorted.
    std::vector<std::string> entries(const std::string& sub = "") const;

private:
    std::string path_;
};

struct CommandResult {
    int status = -1; ///< exit status; -1 when it did not exit normally (a crash)
    std::string out;
    std::string err;
};

/// Runs the built quarn-render with `arguments` in `folder`. `environment` entries replace or
/// add variables (an empty value removes one).
CommandResult runRender(const std::vector<std::string>& arguments, const std::string& folder,
                        const std::map<std::string, std::string>& environment = {});

/// As runRender, with standard error on a pseudo-terminal, as in an interactive shell; `err` is
/// everything the terminal received, carriage returns and escape sequences included.
CommandResult runRenderOnTerminal(const std::vector<std::string>& arguments,
                                  const std::string& folder);

/// As runRender, sending `signal` to the command once `waitFor` (a path in `folder`) exists.
CommandResult runRenderAndSignal(const std::vector<std::string>& arguments,
                                 const std::string& folder, int signal, const std::string& waitFor);

/// As runRender, sending `signal` to the command once `ready` answers true (asked every 50 ms).
CommandResult runRenderAndSignalWhen(const std::vector<std::string>& arguments,
                                     const std::string& folder, int signal,
                                     const std::function<bool()>& ready);

std::string renderCommandPath();

/// Straight RGBA PNG read through the renderer's own reader; fails the test when unreadable.
render::Image loadPng(const std::string& path);

std::string fileBytes(const std::string& path);

} // namespace fx::test

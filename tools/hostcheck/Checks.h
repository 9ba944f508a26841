// The battery's checks, each run in a child process of its own: what it needs and its body.
#pragma once

#include "tools/hostcheck/CheckSession.h"

#include <vector>

namespace fx::hostcheck {

/// Parameter types of the FFGL interface that hold text, not a number: file and text.
inline bool isTextType(FFUInt32 type) { return type == 18 || type == 100; }

/// Which plugins a check is for.
enum class CheckFor {
    Every,     ///< effects, sources and mixers
    Inputs,    ///< effects and mixers: skipped for a source
    TwoInputs, ///< mixers only
};

struct CheckDefinition {
    const char* name;    ///< the name on the result line and after --run-check
    const char* summary; ///< one line for --help and the report
    bool needsContext;   ///< false: runs with no GL context current, as a host scanning plugins
    CheckFor checkFor;
    Verdict (*run)(CheckSession& session);
};

/// In the order they run; the first one, "library", decides whether the others can run.
const std::vector<CheckDefinition>& batteryChecks();
const CheckDefinition* findCheck(const std::string& name);

// The bodies, by group.
Verdict checkLibrary(CheckSession& session);
Verdict checkListing(CheckSession& session);
Verdict checkLifecycle(CheckSession& session);
Verdict checkValues(CheckSession& session);
Verdict checkHostContract(CheckSession& session);
Verdict checkLeaks(CheckSession& session);
Verdict checkPaddedTexture(CheckSession& session);
Verdict checkTinyInput(CheckSession& session);
Verdict checkNoInput(CheckSession& session);
Verdict checkMixerInputs(CheckSession& session);

} // namespace fx::hostcheck

// ProcessLauncher.h - starts a helper program (a settings panel, a viewer) without a shell.
//
// Arguments go to the program as they are; nothing is ever parsed by a shell. The program runs on
// by itself; the launcher does not wait for it.
#pragma once

#include <string>
#include <vector>

namespace Platform::Desktop {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Starts arguments[0] (looked up in PATH) with the rest as its arguments. False when it could
    // not be started (not installed, not executable, empty arguments). Main thread.
    virtual bool launch(const std::vector<std::string>& arguments) = 0;
};

} // namespace Platform::Desktop

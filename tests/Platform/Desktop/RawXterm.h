// RawXterm.h - an xterm that stands for a desktop terminal in the paste tests.
#pragma once

#include "Platform/Desktop/TestProcess.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace TestSupport {

// An xterm on `display` in raw mode: the first `bytes` bytes typed or pasted into it go to `out` exactly
// (a line break included), then it exits. Stock xterm binds Ctrl+Shift+V to nothing; here it pastes the
// clipboard, as desktop terminals do out of the box.
inline TestProcess startRawXterm(const std::string& display, std::size_t bytes, const std::filesystem::path& out)
{
    const std::string script = "stty raw -echo; head -c " + std::to_string(bytes) + " > " + out.string();
    return TestProcess({ "xterm", "-fa", "DejaVuSansMono", "-fs", "10", "-xrm",
                           "XTerm*VT100.translations: #override Ctrl Shift <Key>V: insert-selection(CLIPBOARD)", "-e",
                           "sh", "-c", script },
        { { "DISPLAY", display } });
}

} // namespace TestSupport

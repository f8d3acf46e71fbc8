// RawXterm.h - an xterm that stands for a desktop terminal in the paste tests.
#pragma once

#include "Support/TestProcess.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace Tavrin::Testing {

enum class XtermKind {
    // As installed: Shift+Insert pastes PRIMARY, Ctrl+Shift+V reaches the program as ^V.
    stock,
    // The same program as uxterm starts it (class UXTerm), with the same default translations.
    uxterm,
    // Ctrl+Shift+V bound to paste the clipboard, as desktop terminals do out of the box.
    ctrlShiftVPastesClipboard,
};

// An xterm on `display` in raw mode: the first `bytes` bytes typed or pasted into it go to `out` exactly
// (a line break included), then it exits.
inline TestProcess startRawXterm(const std::string& display, std::size_t bytes, const std::filesystem::path& out,
    XtermKind kind = XtermKind::ctrlShiftVPastesClipboard)
{
    const std::string script = "stty raw -echo; head -c " + std::to_string(bytes) + " > " + out.string();
    std::vector<std::string> arguments { "xterm", "-fa", "DejaVuSansMono", "-fs", "10" };
    switch (kind) {
    case XtermKind::stock:
        break;
    case XtermKind::uxterm:
        arguments.insert(arguments.end(), { "-class", "UXTerm", "-u8" });
        break;
    case XtermKind::ctrlShiftVPastesClipboard:
        arguments.insert(arguments.end(),
            { "-xrm", "XTerm*VT100.translations: #override Ctrl Shift <Key>V: insert-selection(CLIPBOARD)" });
        break;
    }
    arguments.insert(arguments.end(), { "-e", "sh", "-c", script });
    return TestProcess(arguments, { { "DISPLAY", display } });
}

} // namespace Tavrin::Testing

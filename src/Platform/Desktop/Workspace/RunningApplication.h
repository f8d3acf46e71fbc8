// RunningApplication.h - an application as the window system shows it: its process and window.
#pragma once

#include <cstdint>
#include <string>

namespace Platform::Desktop {

struct RunningApplication {
    // From _NET_WM_PID; 0 when the window does not say.
    std::int64_t processIdentifier = 0;
    // The WM_CLASS class ("XTerm"), the stand-in for a bundle identifier; empty when unknown.
    std::string bundleIdentifier;
    // The WM_CLASS instance ("xterm").
    std::string instanceName;
    // The top-level window (an X11 window id); 0 when not known.
    std::uint64_t window = 0;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

} // namespace Platform::Desktop

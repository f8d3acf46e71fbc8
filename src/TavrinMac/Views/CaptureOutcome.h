// CaptureOutcome.h - how one key capture of the hotkey recorder ended: a candidate binding, or
// cancelled with Esc.
#pragma once

#include "TavrinMac/Desktop/HotkeyBinding.h"

namespace TavrinMac {

struct CaptureOutcome {
    enum class Kind { captured, cancelled };

    Kind kind = Kind::cancelled;
    // The candidate of `captured`; unused for `cancelled`.
    HotkeyBinding binding;

    static CaptureOutcome captured(HotkeyBinding binding) { return { Kind::captured, binding }; }
    static CaptureOutcome cancelled() { return { Kind::cancelled, {} }; }

    bool isCancelled() const { return kind == Kind::cancelled; }

    friend bool operator==(const CaptureOutcome& a, const CaptureOutcome& b)
    {
        return a.kind == b.kind && (a.kind == Kind::cancelled || a.binding == b.binding);
    }
};

} // namespace TavrinMac

// WindowOpener.h - the one action that opens the main window on a pane, for code that has no window of
// its own to open it from (the floating bar).
//
// One instance, owned by the application and passed to whoever needs it. Empty until the menu-bar
// label has run its task once; renewed every time that task runs. Main thread only.
#pragma once

#include "TavrinMac/Shell/MainPane.h"

#include <functional>

namespace TavrinMac {

class WindowOpener {
public:
    using Action = std::function<void(MainPane)>;

    // Replaces the action. Kept until replaced.
    void setOpen(Action action) { m_open = std::move(action); }
    bool isSet() const { return static_cast<bool>(m_open); }
    // Runs the action with `pane` when one is set; returns whether it ran.
    bool open(MainPane pane) const
    {
        if (!m_open)
            return false;
        m_open(pane);
        return true;
    }

private:
    Action m_open;
};

} // namespace TavrinMac

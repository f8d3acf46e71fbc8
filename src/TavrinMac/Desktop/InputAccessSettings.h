// InputAccessSettings.h - opens where the user can grant input access: the desktop's keyboard
// settings where we know them, else our own help page.
//
// Input access on Linux is the `input` group or a udev rule for /dev/uinput; no settings panel
// grants it, so the help page is always the last resort. Commands are fixed argument lists (the
// help page path is ours), never a shell string. Main thread.
#pragma once

#include <string>
#include <vector>

namespace Platform::Desktop {
class ProcessLauncher;
}

namespace TavrinMac {

class InputAccessSettings {
public:
    // `currentDesktop` is $XDG_CURRENT_DESKTOP (a colon-separated list such as "ubuntu:GNOME");
    // `helpPage` the path of the input-access help page.
    InputAccessSettings(Platform::Desktop::ProcessLauncher& launcher, std::string currentDesktop, std::string helpPage);

    // The commands to try, in order.
    std::vector<std::vector<std::string>> commands() const;
    // Starts the first command that can be started. False when none could.
    bool open();
    // Opens the help page alone (there is no prompt that grants input access). False when it could
    // not be started or there is none.
    bool openHelpPage();

private:
    Platform::Desktop::ProcessLauncher& m_launcher;
    std::string m_currentDesktop;
    std::string m_helpPage;
};

} // namespace TavrinMac

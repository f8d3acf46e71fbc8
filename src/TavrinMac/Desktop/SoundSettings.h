// SoundSettings.h - opens the desktop's sound settings, where an input device is chosen or unmuted:
// the desktop's own panel where we know it, else the PulseAudio volume control.
//
// Commands are fixed argument lists, never a shell string. Main thread.
#pragma once

#include <string>
#include <vector>

namespace Platform::Desktop {
class ProcessLauncher;
}

namespace TavrinMac {

class SoundSettings {
public:
    // `currentDesktop` is $XDG_CURRENT_DESKTOP (a colon-separated list such as "ubuntu:GNOME").
    SoundSettings(Platform::Desktop::ProcessLauncher& launcher, std::string currentDesktop);

    // The commands to try, in order.
    std::vector<std::vector<std::string>> commands() const;
    // Starts the first command that can be started. False when none could.
    bool open();

private:
    Platform::Desktop::ProcessLauncher& m_launcher;
    std::string m_currentDesktop;
};

} // namespace TavrinMac

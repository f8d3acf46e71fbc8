// DesktopSettingsPanel.h - the command that opens a panel of the desktop's own settings, chosen by
// $XDG_CURRENT_DESKTOP, and the starting of the first of several commands.
//
// Commands are fixed argument lists, never a shell string. Pure, apart from launchFirst().
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Platform::Desktop {
class ProcessLauncher;
}

namespace TavrinMac {

class DesktopSettingsPanel {
public:
    // `gnomePanel` of GNOME's settings (also under Unity), `kdePanel` of KDE's; none on other desktops.
    // `currentDesktop` is $XDG_CURRENT_DESKTOP: a colon-separated list such as "ubuntu:GNOME", in any case.
    static std::optional<std::vector<std::string>> command(
        const std::string& currentDesktop, const std::string& gnomePanel, const std::string& kdePanel);
    // Starts the first of `commands` that can be started. False when none could.
    static bool launchFirst(
        Platform::Desktop::ProcessLauncher& launcher, const std::vector<std::vector<std::string>>& commands);
};

} // namespace TavrinMac

// DesktopSettingsPanel.cpp - the desktop names of XDG_CURRENT_DESKTOP and their settings programs.
#include "TavrinMac/Desktop/DesktopSettingsPanel.h"

#include "Platform/Desktop/Session/ProcessLauncher.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

namespace TavrinMac {

namespace {

    bool namesDesktop(const std::string& list, std::string_view wanted)
    {
        std::stringstream stream(list);
        std::string entry;
        while (std::getline(stream, entry, ':')) {
            std::transform(entry.begin(), entry.end(), entry.begin(), [](unsigned char c) { return std::toupper(c); });
            if (entry == wanted)
                return true;
        }
        return false;
    }

} // namespace

std::optional<std::vector<std::string>> DesktopSettingsPanel::command(
    const std::string& currentDesktop, const std::string& gnomePanel, const std::string& kdePanel)
{
    if (namesDesktop(currentDesktop, "GNOME") || namesDesktop(currentDesktop, "UNITY"))
        return std::vector<std::string> { "gnome-control-center", gnomePanel };
    if (namesDesktop(currentDesktop, "KDE"))
        return std::vector<std::string> { "systemsettings", kdePanel };
    return std::nullopt;
}

bool DesktopSettingsPanel::launchFirst(
    Platform::Desktop::ProcessLauncher& launcher, const std::vector<std::vector<std::string>>& commands)
{
    for (const std::vector<std::string>& command : commands)
        if (launcher.launch(command))
            return true;
    return false;
}

} // namespace TavrinMac

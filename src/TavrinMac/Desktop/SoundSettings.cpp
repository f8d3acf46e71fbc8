// SoundSettings.cpp - sound panels by XDG_CURRENT_DESKTOP, then the volume control.
#include "TavrinMac/Desktop/SoundSettings.h"

#include "Platform/Desktop/ProcessLauncher.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace TavrinMac {

namespace {

    bool listsSoundDesktop(const std::string& list, std::string_view wanted)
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

SoundSettings::SoundSettings(Platform::Desktop::ProcessLauncher& launcher, std::string currentDesktop)
    : m_launcher(launcher)
    , m_currentDesktop(std::move(currentDesktop))
{
}

std::vector<std::vector<std::string>> SoundSettings::commands() const
{
    std::vector<std::vector<std::string>> commands;
    if (listsSoundDesktop(m_currentDesktop, "GNOME") || listsSoundDesktop(m_currentDesktop, "UNITY"))
        commands.push_back({ "gnome-control-center", "sound" });
    else if (listsSoundDesktop(m_currentDesktop, "KDE"))
        commands.push_back({ "systemsettings", "kcm_pulseaudio" });
    commands.push_back({ "pavucontrol", "--tab=4" });
    return commands;
}

bool SoundSettings::open()
{
    for (const std::vector<std::string>& command : commands())
        if (m_launcher.launch(command))
            return true;
    return false;
}

} // namespace TavrinMac

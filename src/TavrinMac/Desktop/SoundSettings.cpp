// SoundSettings.cpp - sound panels by XDG_CURRENT_DESKTOP, then the volume control.
#include "TavrinMac/Desktop/SoundSettings.h"

#include "Platform/Desktop/Session/ProcessLauncher.h"
#include "TavrinMac/Desktop/DesktopSettingsPanel.h"

namespace TavrinMac {

SoundSettings::SoundSettings(Platform::Desktop::ProcessLauncher& launcher, std::string currentDesktop)
    : m_launcher(launcher)
    , m_currentDesktop(std::move(currentDesktop))
{
}

std::vector<std::vector<std::string>> SoundSettings::commands() const
{
    std::vector<std::vector<std::string>> commands;
    if (auto panel = DesktopSettingsPanel::command(m_currentDesktop, "sound", "kcm_pulseaudio"))
        commands.push_back(std::move(*panel));
    commands.push_back({ "pavucontrol", "--tab=4" });
    return commands;
}

bool SoundSettings::open() { return DesktopSettingsPanel::launchFirst(m_launcher, commands()); }

} // namespace TavrinMac

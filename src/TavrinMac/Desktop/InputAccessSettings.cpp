// InputAccessSettings.cpp - desktop settings panels by XDG_CURRENT_DESKTOP, then the help page.
#include "TavrinMac/Desktop/InputAccessSettings.h"

#include "Platform/Desktop/Session/ProcessLauncher.h"
#include "TavrinMac/Desktop/DesktopSettingsPanel.h"

namespace TavrinMac {

InputAccessSettings::InputAccessSettings(
    Platform::Desktop::ProcessLauncher& launcher, std::string currentDesktop, std::string helpPage)
    : m_launcher(launcher)
    , m_currentDesktop(std::move(currentDesktop))
    , m_helpPage(std::move(helpPage))
{
}

std::vector<std::vector<std::string>> InputAccessSettings::commands() const
{
    std::vector<std::vector<std::string>> commands;
    if (auto panel = DesktopSettingsPanel::command(m_currentDesktop, "keyboard", "kcm_keys"))
        commands.push_back(std::move(*panel));
    if (!m_helpPage.empty())
        commands.push_back({ "xdg-open", m_helpPage });
    return commands;
}

bool InputAccessSettings::open() { return DesktopSettingsPanel::launchFirst(m_launcher, commands()); }

bool InputAccessSettings::openHelpPage()
{
    return !m_helpPage.empty() && m_launcher.launch({ "xdg-open", m_helpPage });
}

} // namespace TavrinMac

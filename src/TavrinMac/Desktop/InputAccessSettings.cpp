// InputAccessSettings.cpp - desktop settings panels by XDG_CURRENT_DESKTOP, then the help page.
#include "TavrinMac/Desktop/InputAccessSettings.h"

#include "Platform/Desktop/ProcessLauncher.h"

#include <algorithm>
#include <cctype>
#include <sstream>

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
    if (namesDesktop(m_currentDesktop, "GNOME") || namesDesktop(m_currentDesktop, "UNITY"))
        commands.push_back({ "gnome-control-center", "keyboard" });
    else if (namesDesktop(m_currentDesktop, "KDE"))
        commands.push_back({ "systemsettings", "kcm_keys" });
    if (!m_helpPage.empty())
        commands.push_back({ "xdg-open", m_helpPage });
    return commands;
}

bool InputAccessSettings::open()
{
    for (const std::vector<std::string>& command : commands())
        if (m_launcher.launch(command))
            return true;
    return false;
}

bool InputAccessSettings::openHelpPage()
{
    return !m_helpPage.empty() && m_launcher.launch({ "xdg-open", m_helpPage });
}

} // namespace TavrinMac

// ApplicationIcons.cpp - _NET_WM_ICON first, then the theme by WM_CLASS instance and class.
#include "TavrinMac/ShellQt/ApplicationIcons.h"

#include "Platform/Desktop/Workspace/RunningApplication.h"
#include "Platform/DesktopQt/X11WindowIcon.h"

#include <QPixmap>

namespace TavrinMac {

QIcon ApplicationIcons::icon(const Platform::Desktop::RunningApplication& application)
{
    // The done row shows it 24 pixels square, sharp on a doubled display.
    const QImage published = Platform::DesktopQt::X11WindowIcon::read(application.window, 48);
    if (!published.isNull())
        return QIcon(QPixmap::fromImage(published));
    for (const std::string& name : { application.instanceName, application.bundleIdentifier }) {
        // Theme names are plain file names; a window class is outside input.
        if (name.empty() || name.find('/') != std::string::npos || name.front() == '.')
            continue;
        const QString themed = QString::fromStdString(name).toLower();
        if (QIcon::hasThemeIcon(themed))
            return QIcon::fromTheme(themed);
    }
    return {};
}

} // namespace TavrinMac

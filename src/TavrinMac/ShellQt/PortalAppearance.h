// PortalAppearance.h - light or dark as the desktop says: the settings portal's colour scheme when it
// states one, else whether the application palette's window colour is dark. Followed live.
//
// Main thread; made after the QGuiApplication, on the session bus (or the bus a test gives).
#pragma once

#include "TavrinMac/Shell/Appearance.h"

#include <QDBusConnection>

#include <memory>

namespace TavrinMac {

class DesktopSettingsPortal;

class PortalAppearance final : public Appearance {
public:
    explicit PortalAppearance(const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~PortalAppearance() override;

    bool isDark() const override;
    void setOnChange(std::function<void()> callback) override { m_onChange = std::move(callback); }

private:
    void reread();

    std::unique_ptr<QObject> m_context;
    DesktopSettingsPortal* m_portal;
    bool m_isDark = false;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac

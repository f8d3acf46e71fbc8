// PortalAccessibilitySettings.h - the desktop's motion and contrast preferences through the settings
// portal, followed live: animations turned off mean Reduce Motion, high contrast (the portal's own
// "contrast" or GNOME's) means Increased Contrast. The desktop has no transparency setting, so Reduce
// Transparency stays off.
//
// Main thread; made after the QGuiApplication, on the session bus (or the bus a test gives).
#pragma once

#include "TavrinMac/Shell/AccessibilitySettings.h"

#include <QDBusConnection>

#include <memory>

class QObject;

namespace TavrinMac {

class DesktopSettingsPortal;

class PortalAccessibilitySettings final : public AccessibilitySettings {
public:
    explicit PortalAccessibilitySettings(const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~PortalAccessibilitySettings() override;

    bool reduceMotion() const override { return m_reduceMotion; }
    bool increasedContrast() const override { return m_increasedContrast; }
    bool reduceTransparency() const override { return false; }
    void setOnChange(std::function<void()> callback) override { m_onChange = std::move(callback); }

private:
    void reread();

    std::unique_ptr<QObject> m_context;
    DesktopSettingsPortal* m_portal;
    bool m_reduceMotion = false;
    bool m_increasedContrast = false;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac

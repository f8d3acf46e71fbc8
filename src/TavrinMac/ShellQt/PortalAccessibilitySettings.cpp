// PortalAccessibilitySettings.cpp - "enable-animations" and the contrast settings behind the portal.
#include "TavrinMac/ShellQt/PortalAccessibilitySettings.h"

#include "TavrinMac/ShellQt/DesktopSettingsPortal.h"

namespace TavrinMac {

namespace {

    // Derives two flags, reduced motion and increased contrast, from three portal namespaces. The
    // constructor reads them once; after that each portal change reads everything again, and the
    // callback runs only if a flag differs. m_context is both the portal's parent and the
    // connection's context object, so its destruction ends both.
    const QString freedesktopAppearance = QStringLiteral("org.freedesktop.appearance");
    const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
    const QString gnomeAccessibility = QStringLiteral("org.gnome.desktop.a11y.interface");

} // namespace

PortalAccessibilitySettings::PortalAccessibilitySettings(const QDBusConnection& bus)
    : m_context(std::make_unique<QObject>())
    , m_portal(new DesktopSettingsPortal(
          bus, { freedesktopAppearance, gnomeInterface, gnomeAccessibility }, m_context.get()))
{
    // No callback can be set yet, so the first values are stored silently.
    reread();
    QObject::connect(m_portal, &DesktopSettingsPortal::settingsChanged, m_context.get(), [this] { reread(); });
}

PortalAccessibilitySettings::~PortalAccessibilitySettings() = default;

void PortalAccessibilitySettings::reread()
{
    const std::optional<QVariant> animations = m_portal->value(gnomeInterface, QStringLiteral("enable-animations"));
    // An absent setting leaves motion on; only a value that is present and false reduces it.
    const bool reduceMotion = animations && !animations->toBool();
    const std::optional<QVariant> contrast = m_portal->value(freedesktopAppearance, QStringLiteral("contrast"));
    const std::optional<QVariant> highContrast = m_portal->value(gnomeAccessibility, QStringLiteral("high-contrast"));
    // Either source is enough: contrast 0 with high-contrast true gives true, and both absent
    // gives false.
    const bool increasedContrast = (contrast && contrast->toUInt() == 1) || (highContrast && highContrast->toBool());
    if (reduceMotion == m_reduceMotion && increasedContrast == m_increasedContrast)
        return;
    // Stored before the callback, which can then read the new values through the getters.
    m_reduceMotion = reduceMotion;
    m_increasedContrast = increasedContrast;
    if (m_onChange)
        m_onChange();
}

} // namespace TavrinMac

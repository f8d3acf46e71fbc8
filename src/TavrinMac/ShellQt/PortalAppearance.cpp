// PortalAppearance.cpp - "color-scheme" of org.freedesktop.appearance, with the palette as fallback.
#include "TavrinMac/ShellQt/PortalAppearance.h"

#include "TavrinMac/ShellQt/DesktopSettingsPortal.h"

#include <QGuiApplication>
#include <QPalette>

namespace TavrinMac {

namespace {

    // Settles light or dark by handing darkFrom() the portal's colour scheme and the palette's
    // darkness. Portal changes and palette changes both lead to reread(), which works the answer
    // out afresh and calls back only when it flips. Both connections end with m_context, which
    // also owns the portal.
    const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");

    std::optional<Appearance::PortalColorScheme> colorScheme(const DesktopSettingsPortal& portal)
    {
        const std::optional<QVariant> value = portal.value(appearanceNamespace, QStringLiteral("color-scheme"));
        // No value at all stays distinct from noPreference, which stands for a value that was read
        // but is neither 1 nor 2.
        if (!value)
            return std::nullopt;
        switch (value->toUInt()) {
        case 1:
            return Appearance::PortalColorScheme::preferDark;
        case 2:
            return Appearance::PortalColorScheme::preferLight;
        default:
            return Appearance::PortalColorScheme::noPreference;
        }
    }

    // Lightness runs from 0 to 255: a window grey of 240 counts as light, one of 32 as dark.
    bool paletteIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

} // namespace

PortalAppearance::PortalAppearance(const QDBusConnection& bus)
    : m_context(std::make_unique<QObject>())
    , m_portal(new DesktopSettingsPortal(bus, { appearanceNamespace }, m_context.get()))
{
    m_isDark = darkFrom(colorScheme(*m_portal), paletteIsDark());
    QObject::connect(m_portal, &DesktopSettingsPortal::settingsChanged, m_context.get(), [this] { reread(); });
    // The palette is an input too, so a change of it alone can flip the answer.
    QObject::connect(qGuiApp, &QGuiApplication::paletteChanged, m_context.get(), [this] { reread(); });
}

PortalAppearance::~PortalAppearance() = default;

bool PortalAppearance::isDark() const { return m_isDark; }

void PortalAppearance::reread()
{
    const bool dark = darkFrom(colorScheme(*m_portal), paletteIsDark());
    if (dark == m_isDark)
        return;
    m_isDark = dark;
    if (m_onChange)
        m_onChange();
}

} // namespace TavrinMac

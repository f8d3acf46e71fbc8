// DesignEnvironment.cpp - relays appearance, accessibility and grain changes to widgets.
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include "TavrinMac/Shell/AccessibilitySettings.h"
#include "TavrinMac/Shell/Appearance.h"
#include "TavrinMac/Shell/GrainTiles.h"
#include "TavrinMac/DesignQt/QtDesignTokens.h"

#include <QPointer>

namespace TavrinMac {

DesignEnvironment::DesignEnvironment(
    Appearance& appearance, AccessibilitySettings& accessibility, GrainTiles* tiles, QObject* parent)
    : QObject(parent)
    , m_appearance(appearance)
    , m_accessibility(accessibility)
    , m_tiles(tiles)
{
    QPointer<DesignEnvironment> self(this);
    m_appearance.setOnChange([self] {
        if (self)
            emit self->appearanceChanged();
    });
    m_accessibility.setOnChange([self] {
        if (self)
            emit self->accessibilityChanged();
    });
    if (m_tiles) {
        m_tiles->setOnChange([self] {
            if (self)
                emit self->grainTilesChanged();
        });
    }
}

bool DesignEnvironment::isDark() const { return m_appearance.isDark(); }
bool DesignEnvironment::reduceMotion() const { return m_accessibility.reduceMotion(); }
bool DesignEnvironment::increasedContrast() const { return m_accessibility.increasedContrast(); }
bool DesignEnvironment::showsGrain() const { return m_accessibility.showsGrain(); }

QColor DesignEnvironment::color(const DynamicColor& token, double opacity) const
{
    return QtDesignTokens::color(token, isDark(), opacity);
}

QFont DesignEnvironment::font(const FontToken& token) const { return QtDesignTokens::font(token); }

} // namespace TavrinMac

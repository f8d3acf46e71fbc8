// DesignEnvironment.cpp - relays appearance, accessibility and grain changes to widgets.
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include "TavrinMac/Shell/AccessibilitySettings.h"
#include "TavrinMac/Shell/Appearance.h"
#include "TavrinMac/Shell/GrainTiles.h"
#include "TavrinMac/DesignQt/QtDesignTokens.h"

#include <QPointer>
#include <QWidget>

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

void DesignEnvironment::follow(QObject& owner, const QString& role, std::function<void()> apply) const
{
    // The connection lives in a child of the owner, named after the role: it goes with the owner, and a
    // new style for the same role replaces it.
    const QString name = QStringLiteral("tavrinFollows:") + role;
    delete owner.findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    auto* link = new QObject(&owner);
    link->setObjectName(name);
    apply();
    connect(this, &DesignEnvironment::appearanceChanged, link, std::move(apply));
}

void DesignEnvironment::followStyleSheet(QWidget& widget, std::function<QString()> sheet) const
{
    follow(
        widget, QStringLiteral("styleSheet"), [&widget, sheet = std::move(sheet)] { widget.setStyleSheet(sheet()); });
}

} // namespace TavrinMac

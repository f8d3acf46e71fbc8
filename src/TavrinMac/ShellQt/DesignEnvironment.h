// DesignEnvironment.h - what every widget of the design system draws by: light or dark, the desktop's
// motion and contrast preferences, and the shared grain tiles; followed live.
//
// One instance for the application (or a test), made after the QApplication; main thread only. It
// becomes the one change callback of the Appearance, AccessibilitySettings and GrainTiles it is given,
// which must outlive it; widgets connect to its signals instead.
#pragma once

#include "TavrinMac/Design/DynamicColor.h"
#include "TavrinMac/Design/FontToken.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace TavrinMac {

class AccessibilitySettings;
class Appearance;
class GrainTiles;

class DesignEnvironment final : public QObject {
    Q_OBJECT

public:
    // `tiles` may be null: surfaces then show the plain paper colour.
    DesignEnvironment(
        Appearance& appearance, AccessibilitySettings& accessibility, GrainTiles* tiles, QObject* parent = nullptr);

    bool isDark() const;
    // Animations are turned off: components animate nothing and drop press movement and scaling.
    bool reduceMotion() const;
    bool increasedContrast() const;
    // Whether surfaces lay grain over the paper colour.
    bool showsGrain() const;
    const AccessibilitySettings& accessibility() const { return m_accessibility; }
    GrainTiles* grainTiles() const { return m_tiles; }

    // The token in the current appearance.
    QColor color(const DynamicColor& token, double opacity = 1) const;
    QFont font(const FontToken& token) const;

    // Runs `apply` now and again after each change of light or dark, for as long as `owner` lives: how a
    // widget that took token colours when it was made (a palette, a style sheet, a tinted symbol) keeps
    // them current. A later call for the same owner and `role` replaces the earlier one.
    void follow(QObject& owner, const QString& role, std::function<void()> apply) const;
    // The widget's style sheet, made by `sheet` from token colours now and after each change.
    void followStyleSheet(QWidget& widget, std::function<QString()> sheet) const;

signals:
    // Light or dark changed.
    void appearanceChanged();
    // Reduce Motion, contrast or transparency changed.
    void accessibilityChanged();
    // The grain cache gained or lost tiles.
    void grainTilesChanged();

private:
    Appearance& m_appearance;
    AccessibilitySettings& m_accessibility;
    GrainTiles* m_tiles;
};

} // namespace TavrinMac

// BarLabel.h - the drawn face of a bar button: a symbol with an optional caption under it, in its tint at
// rest and in ink while pressed, pressed down by 2 pixels, over an ink gradient while pressed.
//
// Main thread. The colour and the movement follow the press spring, or change at once under Reduce
// Motion (which also drops the movement); the gradient always comes and goes at once.
#pragma once

#include "TavrinMac/Design/DynamicColor.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace TavrinMac {

class DesignEnvironment;
class PressAnimation;

class BarLabel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int cellHeight = 64;
    static constexpr int spacing = 4;
    static constexpr double pressedOffset = 2;

    BarLabel(const DesignEnvironment& environment, QString icon, std::optional<QString> caption, DynamicColor tint,
        QWidget* parent = nullptr);

    const QString& icon() const { return m_icon; }
    const std::optional<QString>& caption() const { return m_caption; }
    const DynamicColor& tint() const { return m_tint; }
    void setIcon(QString icon);
    void setCaption(std::optional<QString> caption);
    void setTint(DynamicColor tint);

    bool isPressed() const;
    void setPressed(bool pressed);

    // Where the symbol and caption are now: moved down by this many pixels, in this colour.
    double contentOffset() const;
    QColor contentColor() const;
    // Whether the cell shows the pressed ink gradient.
    bool showsPressedGradient() const { return isPressed(); }
    // True while the press animation runs.
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int contentWidth() const;

    const DesignEnvironment& m_environment;
    QString m_icon;
    std::optional<QString> m_caption;
    DynamicColor m_tint;
    PressAnimation* m_press;
};

} // namespace TavrinMac

// PressableEffect.h - the graphics effect behind PressableStyle: draws its button scaled and dimmed by
// how far the press has gone, following the press spring.
//
// Main thread; owned by the button it draws.
#pragma once

#include <QGraphicsEffect>

class QAbstractButton;
class QVariantAnimation;

namespace TavrinMac {

class DesignEnvironment;

class PressableEffect final : public QGraphicsEffect {
    Q_OBJECT

public:
    PressableEffect(QAbstractButton& button, const DesignEnvironment& environment, double scale, double dim);

    bool isPressed() const { return m_isPressed; }
    // The scale and opacity the button is drawn at now.
    double currentScale() const;
    double currentOpacity() const;
    bool isAnimating() const;

protected:
    void draw(QPainter* painter) override;

private:
    void setPressed(bool pressed);

    const DesignEnvironment& m_environment;
    double m_scale;
    double m_dim;
    bool m_isPressed = false;
    // 0 at rest, 1 pressed; may overshoot while the spring runs.
    double m_progress = 0;
    QVariantAnimation* m_animation;
};

} // namespace TavrinMac

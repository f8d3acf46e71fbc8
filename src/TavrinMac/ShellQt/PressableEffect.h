// PressableEffect.h - the graphics effect behind PressableStyle: draws its button scaled and dimmed by
// how far the press has gone, following the press spring.
//
// Main thread; owned by the button it draws.
#pragma once

#include <QGraphicsEffect>

class QAbstractButton;
namespace TavrinMac {

class DesignEnvironment;
class PressAnimation;

class PressableEffect final : public QGraphicsEffect {
    Q_OBJECT

public:
    PressableEffect(QAbstractButton& button, const DesignEnvironment& environment, double scale, double dim);

    bool isPressed() const;
    // The scale and opacity the button is drawn at now.
    double currentScale() const;
    double currentOpacity() const;
    bool isAnimating() const;

protected:
    void draw(QPainter* painter) override;

private:
    const DesignEnvironment& m_environment;
    double m_scale;
    double m_dim;
    PressAnimation* m_press;
};

} // namespace TavrinMac

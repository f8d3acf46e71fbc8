// PressAnimation.h - how far a press has gone, following the press spring, or at once under Reduce Motion.
//
// Main thread; owned by the widget or effect it drives, which repaints on changed().
#pragma once

#include <QObject>

class QVariantAnimation;

namespace TavrinMac {

class DesignEnvironment;

class PressAnimation final : public QObject {
    Q_OBJECT

public:
    PressAnimation(const DesignEnvironment& environment, QObject* parent);

    bool isPressed() const { return m_isPressed; }
    // Starts the spring towards pressed or rest; nothing when already there or on the way.
    void setPressed(bool pressed);
    // 0 at rest, 1 pressed; may overshoot while the spring runs.
    double progress() const { return m_progress; }
    bool isAnimating() const;

signals:
    void changed();

private:
    const DesignEnvironment& m_environment;
    bool m_isPressed = false;
    double m_progress = 0;
    QVariantAnimation* m_animation;
};

} // namespace TavrinMac

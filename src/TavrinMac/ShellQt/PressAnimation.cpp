// PressAnimation.cpp - a QVariantAnimation on the press spring's easing and settling time.
#include "TavrinMac/ShellQt/PressAnimation.h"

#include "TavrinMac/Design/Motion.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/DesignQt/QtDesignTokens.h"

#include <QVariantAnimation>

namespace TavrinMac {

// Turns pressed and released into a progress value and emits changed() whenever it is updated. One
// animation is reused for both directions: setPressed() restarts it and its valueChanged signal
// feeds m_progress, while under Reduce Motion the progress jumps straight to its target.
PressAnimation::PressAnimation(const DesignEnvironment& environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setEasingCurve(QtDesignTokens::easing(Motion::press));
    m_animation->setDuration(static_cast<int>(QtDesignTokens::duration(Motion::press).count()));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        emit changed();
    });
}

void PressAnimation::setPressed(bool pressed)
{
    if (pressed == m_isPressed)
        return;
    m_isPressed = pressed;
    const double target = pressed ? 1 : 0;
    // Stopped first, so an earlier run cannot overwrite the progress set below.
    m_animation->stop();
    if (m_environment.reduceMotion()) {
        m_progress = target;
    } else {
        // Begins where the last run got to: a release at 0.6 goes from 0.6 to 0 without jumping to
        // 1 first.
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(target);
        m_animation->start();
    }
    // Under Reduce Motion no animation step follows, so this is the one signal that brings the
    // repaint.
    emit changed();
}

bool PressAnimation::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

} // namespace TavrinMac

// PressableEffect.cpp - scales and dims a pressed button, animated by the press spring.
#include "TavrinMac/ShellQt/PressableEffect.h"

#include "TavrinMac/Shell/Motion.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/QtDesignTokens.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVariantAnimation>

namespace TavrinMac {

PressableEffect::PressableEffect(
    QAbstractButton& button, const DesignEnvironment& environment, double scale, double dim)
    : QGraphicsEffect(&button)
    , m_environment(environment)
    , m_scale(scale)
    , m_dim(dim)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setEasingCurve(QtDesignTokens::easing(Motion::press));
    m_animation->setDuration(static_cast<int>(QtDesignTokens::duration(Motion::press).count()));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    connect(&button, &QAbstractButton::pressed, this, [this] { setPressed(true); });
    connect(&button, &QAbstractButton::released, this, [this] { setPressed(false); });
}

void PressableEffect::setPressed(bool pressed)
{
    if (pressed == m_isPressed)
        return;
    m_isPressed = pressed;
    const double target = pressed ? 1 : 0;
    m_animation->stop();
    if (m_environment.reduceMotion()) {
        m_progress = target;
    } else {
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(target);
        m_animation->start();
    }
    update();
}

bool PressableEffect::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

double PressableEffect::currentScale() const
{
    if (m_environment.reduceMotion())
        return 1;
    return 1 + (m_scale - 1) * m_progress;
}

// Under Reduce Motion the dimming stays: it is a change of look, not a movement.
double PressableEffect::currentOpacity() const { return 1 + (m_dim - 1) * std::clamp(m_progress, 0.0, 1.0); }

void PressableEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (picture.isNull())
        return;
    painter->save();
    painter->setOpacity(painter->opacity() * currentOpacity());
    const QSizeF size = picture.deviceIndependentSize();
    const QPointF centre = QPointF(offset) + QPointF(size.width() / 2, size.height() / 2);
    const double scale = currentScale();
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(offset, picture);
    painter->restore();
}

} // namespace TavrinMac

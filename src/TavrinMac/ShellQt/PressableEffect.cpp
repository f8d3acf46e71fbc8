// PressableEffect.cpp - scales and dims a pressed button, animated by the press spring.
#include "TavrinMac/ShellQt/PressableEffect.h"

#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/PressAnimation.h"

#include <QAbstractButton>
#include <QPainter>

namespace TavrinMac {

// Draws a button's picture shrunk and dimmed by how far its press has gone. The button's signals
// drive a PressAnimation, whose changed() schedules a redraw, and draw() then asks for the scale
// and opacity of that moment.
PressableEffect::PressableEffect(
    QAbstractButton& button, const DesignEnvironment& environment, double scale, double dim)
    : QGraphicsEffect(&button)
    , m_environment(environment)
    , m_scale(scale)
    , m_dim(dim)
    , m_press(new PressAnimation(environment, this))
{
    connect(m_press, &PressAnimation::changed, this, [this] { update(); });
    connect(&button, &QAbstractButton::pressed, this, [this] { m_press->setPressed(true); });
    connect(&button, &QAbstractButton::released, this, [this] { m_press->setPressed(false); });
}

bool PressableEffect::isPressed() const { return m_press->isPressed(); }

bool PressableEffect::isAnimating() const { return m_press->isAnimating(); }

double PressableEffect::currentScale() const
{
    if (m_environment.reduceMotion())
        return 1;
    // Goes from 1 at rest to m_scale when pressed: with 0.9, progress 0.5 gives 0.95. Progress is
    // not clamped here, so an overshoot to 1.1 gives 0.89.
    return 1 + (m_scale - 1) * m_press->progress();
}

// Under Reduce Motion the dimming stays: it is a change of look, not a movement.
double PressableEffect::currentOpacity() const { return 1 + (m_dim - 1) * std::clamp(m_press->progress(), 0.0, 1.0); }

void PressableEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (picture.isNull())
        return;
    painter->save();
    // Multiplied into the opacity the painter already has: 0.5 with a dimming of 0.8 draws at 0.4.
    painter->setOpacity(painter->opacity() * currentOpacity());
    // The size is in logical units, like the offset: 80 pixels at ratio 2 count as 40, which puts
    // the centre 20 from the offset.
    const QSizeF size = picture.deviceIndependentSize();
    const QPointF centre = QPointF(offset) + QPointF(size.width() / 2, size.height() / 2);
    const double scale = currentScale();
    // Moves the centre to the origin, scales, and moves it back; scaling alone would also shift
    // the button towards the origin.
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(offset, picture);
    painter->restore();
}

} // namespace TavrinMac

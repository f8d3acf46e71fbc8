// BarButton.cpp - a bar button's pressed look and its click.
#include "TavrinMac/ShellQt/BarButton.h"

#include "TavrinMac/ShellQt/BarLabel.h"

#include <QMouseEvent>

namespace TavrinMac {

BarButton::BarButton(const DesignEnvironment& environment, const QString& icon, const QString& label,
    std::optional<QString> caption, DynamicColor tint, QWidget* parent)
    : QAbstractButton(parent)
    , m_label(new BarLabel(environment, icon, std::move(caption), tint, this))
{
    setAccessibleName(label);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(BarLabel::cellHeight);
}

QSize BarButton::sizeHint() const { return m_label->sizeHint(); }
QSize BarButton::minimumSizeHint() const { return m_label->minimumSizeHint(); }

void BarButton::paintEvent(QPaintEvent*) { }

void BarButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    m_label->setGeometry(rect());
}

void BarButton::setPressed(bool pressed)
{
    if (pressed == m_isPressed)
        return;
    m_isPressed = pressed;
    m_label->setPressed(pressed);
    emit pressedChanged(pressed);
}

void BarButton::mousePressEvent(QMouseEvent* event)
{
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && hitButton(event->position().toPoint()))
        setPressed(true);
}

void BarButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The look ends wherever the pointer is let go; the button itself decides whether that was a click.
    if (event->button() == Qt::LeftButton)
        setPressed(false);
    QAbstractButton::mouseReleaseEvent(event);
}

bool BarButton::hitButton(const QPoint& position) const { return rect().contains(position); }

} // namespace TavrinMac

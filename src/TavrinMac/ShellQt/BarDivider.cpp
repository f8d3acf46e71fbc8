// BarDivider.cpp - two 1-pixel lines side by side.
#include "TavrinMac/ShellQt/BarDivider.h"

#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QPainter>

namespace TavrinMac {

BarDivider::BarDivider(const DesignEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
{
    setFixedWidth(barWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&environment, &DesignEnvironment::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void BarDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, 1, height()), m_environment.color(Palette::rule));
    painter.fillRect(QRect(1, 0, 1, height()), m_environment.color(Palette::ruleHighlight));
}

} // namespace TavrinMac

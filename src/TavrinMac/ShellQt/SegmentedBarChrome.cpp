// SegmentedBarChrome.cpp - the 64-pixel row and its double rule.
#include "TavrinMac/ShellQt/SegmentedBarChrome.h"

#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QHBoxLayout>
#include <QPainter>

namespace TavrinMac {

SegmentedBarChrome::SegmentedBarChrome(const DesignEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&environment, &DesignEnvironment::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void SegmentedBarChrome::addWidget(QWidget* widget) { m_row->addWidget(widget); }

void SegmentedBarChrome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), m_environment.color(Palette::rule));
    painter.fillRect(QRect(0, 1, width(), 1), m_environment.color(Palette::ruleHighlight));
}

} // namespace TavrinMac

// WaveformMeter.cpp - the meter's bars, their arch and their easing to a new level.
#include "TavrinMac/ShellQt/WaveformMeter.h"

#include "TavrinMac/Shell/LevelMeter.h"
#include "TavrinMac/Design/Motion.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/DesignQt/QtDesignTokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace TavrinMac {

WaveformMeter::WaveformMeter(const DesignEnvironment& environment, bool isActive, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_isActive(isActive)
    , m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_animation->setEasingCurve(QtDesignTokens::easing(Motion::quick));
    m_animation->setDuration(static_cast<int>(QtDesignTokens::duration(Motion::quick).count()));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toFloat();
        update();
    });
    connect(&environment, &DesignEnvironment::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void WaveformMeter::setActive(bool active)
{
    if (active == m_isActive)
        return;
    m_isActive = active;
    update();
}

void WaveformMeter::setLevel(float level)
{
    if (level == m_target)
        return;
    m_target = level;
    m_animation->stop();
    // Not visible: nothing to ease, the bars show the level when they appear.
    if (!isVisible()) {
        m_shown = level;
        return;
    }
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(level);
    m_animation->start();
}

int WaveformMeter::barCount() const { return LevelMeter::barCount(width()); }

std::vector<QRectF> WaveformMeter::barRects() const
{
    const int count = barCount();
    const double rowWidth = count * LevelMeter::barWidth + (count - 1) * LevelMeter::barSpacing;
    const double left = (width() - rowWidth) / 2.0;
    std::vector<QRectF> result;
    result.reserve(std::size_t(count));
    for (int index = 0; index < count; ++index) {
        const double barHeight = WaveformBar::height(m_shown, index, count);
        const double x = left + index * (LevelMeter::barWidth + LevelMeter::barSpacing);
        result.emplace_back(x, (height() - barHeight) / 2.0, LevelMeter::barWidth, barHeight);
    }
    return result;
}

void WaveformMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_environment.color(m_isActive ? Palette::recording : Palette::inkSecondary));
    painter.setClipRect(rect());
    for (const QRectF& bar : barRects())
        painter.drawRoundedRect(bar, 2, 2);
}

} // namespace TavrinMac

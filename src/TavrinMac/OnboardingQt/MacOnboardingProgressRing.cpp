// MacOnboardingProgressRing.cpp - drawing and animating the ring.
#include "TavrinMac/OnboardingQt/MacOnboardingProgressRing.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Onboarding/MacOnboardingView.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QPainter>
#include <QVariantAnimation>

namespace TavrinMac {

using namespace DesignTokenAliases;

MacOnboardingProgressRing::MacOnboardingProgressRing(const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
    , m_design(design)
    , m_animation(new QVariantAnimation(this))
{
    setFixedSize(side, side);
    setAccessibleName(PaneText::qt(Platform::Foundation::localized("Setup progress")));
    setAccessibleDescription(percentText());
    m_animation->setDuration(int(standardAnimation.duration.count()));
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_drawn = value.toDouble();
        update();
    });
    connect(&design, &DesignEnvironment::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void MacOnboardingProgressRing::setFraction(double fraction)
{
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    setAccessibleDescription(percentText());
    m_animation->stop();
    if (m_design.reduceMotion()) {
        m_drawn = fraction;
    } else {
        m_animation->setStartValue(m_drawn);
        m_animation->setEndValue(fraction);
        m_animation->start();
    }
    update();
}

QString MacOnboardingProgressRing::percentText() const
{
    return PaneText::qt(MacOnboardingView::progressText(m_fraction));
}

void MacOnboardingProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPen track(m_design.color(hairline), 2);
    track.setCapStyle(Qt::FlatCap);
    painter.setPen(track);
    painter.drawEllipse(circle);
    if (m_drawn > 0) {
        QPen arc(m_design.color(ink), 2);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        // Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
        painter.drawArc(circle, 90 * 16, -int(m_drawn * 360 * 16));
    }
    painter.setPen(m_design.color(inkTertiary));
    painter.setFont(m_design.font(captionFont));
    painter.drawText(rect(), Qt::AlignCenter, percentText());
}

} // namespace TavrinMac

// BarSpinner.cpp - eight ticks in a ring, the brightest one stepping round while the spinner is shown.
#include "TavrinMac/ShellQt/BarSpinner.h"

#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QPainter>
#include <QTimer>

#include <numbers>

namespace TavrinMac {

BarSpinner::BarSpinner(const DesignEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(1000 / tickCount);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % tickCount;
        update();
    });
}

bool BarSpinner::isSpinning() const { return m_timer->isActive(); }

QSize BarSpinner::sizeHint() const { return { diameter, diameter }; }

void BarSpinner::showEvent(QShowEvent*) { m_timer->start(); }
void BarSpinner::hideEvent(QHideEvent*) { m_timer->stop(); }

void BarSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double outer = diameter / 2.0;
    const double inner = outer * 0.5;
    for (int tick = 0; tick < tickCount; ++tick) {
        // The tick `phase` is brightest; those behind it fade.
        const int age = (m_phase - tick + tickCount) % tickCount;
        QPen pen(m_environment.color(Palette::inkSecondary, 1.0 - 0.8 * age / (tickCount - 1)));
        pen.setWidthF(2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const double angle = 2 * std::numbers::pi * tick / tickCount;
        painter.drawLine(QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
            QPointF(std::sin(angle) * outer, -std::cos(angle) * outer));
    }
}

} // namespace TavrinMac

// Keycap.cpp - measuring and drawing a cap.
#include "TavrinMac/OnboardingQt/Keycap.h"

#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace TavrinMac {

using namespace DesignTokenAliases;

namespace {
    // The edge shows this far below the face.
    constexpr int keycapEdgeDepth = 2;
    constexpr qreal keycapRadius = 8;
} // namespace

Keycap::Keycap(const DesignEnvironment& design, const QString& label, bool small, QWidget* parent)
    : QWidget(parent)
    , m_design(design)
    , m_label(label)
    , m_small(small)
{
    setFont(design.font(small ? bodyFont : titleFont));
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&design, &DesignEnvironment::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QSize Keycap::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int padding = m_small ? 12 : 16;
    const int minimum = m_small ? 32 : 48;
    return { std::max(minimum, metrics.horizontalAdvance(m_label) + 2 * padding),
        std::max(minimum, metrics.height()) + keycapEdgeDepth };
}

void Keycap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - keycapEdgeDepth);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_design.color(hairline));
    painter.drawRoundedRect(face.translated(0, keycapEdgeDepth), keycapRadius, keycapRadius);
    painter.setBrush(m_design.color(surface));
    painter.setPen(QPen(m_design.color(hairline), 1));
    painter.drawRoundedRect(face, keycapRadius, keycapRadius);
    painter.setPen(m_design.color(ink));
    painter.drawText(face, Qt::AlignCenter, m_label);
}

} // namespace TavrinMac

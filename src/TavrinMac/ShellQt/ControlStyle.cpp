// ControlStyle.cpp - the indicators and scroll bars in token colours.
#include "TavrinMac/ShellQt/ControlStyle.h"

#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace TavrinMac {

namespace {

    QStyle* styleNamed(const QString& name)
    {
        // Null lets QProxyStyle take Qt's default.
        return name.isEmpty() ? nullptr : QStyleFactory::create(name);
    }

} // namespace

ControlStyle::ControlStyle(const DesignEnvironment& design, const QString& baseStyle)
    : QProxyStyle(styleNamed(baseStyle))
    , m_design(&design)
{
}

void ControlStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (m_design && (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton)) {
        drawIndicator(element == PE_IndicatorRadioButton, *option, *painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ControlStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    if (m_design && control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            drawScrollBar(*bar, *painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void ControlStyle::drawIndicator(bool round, const QStyleOption& option, QPainter& painter) const
{
    const DesignEnvironment& design = *m_design;
    const bool enabled = option.state & State_Enabled;
    const bool marked = option.state & (State_On | State_NoChange);
    // The outline is muted ink, which stands 4.7:1 or more off paper and cards in both appearances;
    // ink when the pointer is over the box. Disabled boxes are drawn as quietly as disabled text.
    QColor outline = design.color(option.state & State_MouseOver ? Palette::ink : Palette::inkMuted);
    if (!enabled)
        outline = design.color(Palette::rule);
    const QColor fill = marked ? (enabled ? design.color(Palette::ink) : outline) : design.color(Palette::card);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(marked ? fill : outline, 1));
    painter.setBrush(option.state & State_Sunken && !marked ? design.color(Palette::rule) : fill);
    if (round)
        painter.drawEllipse(box);
    else
        painter.drawRoundedRect(box, 3, 3);

    const QColor mark = design.color(Palette::paper);
    if (round && marked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark);
        const double radius = box.width() / 5;
        painter.drawEllipse(box.center(), radius, radius);
    } else if (option.state & State_NoChange) {
        painter.setPen(QPen(mark, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
            QPointF(box.right() - box.width() * 0.28, box.center().y()));
    } else if (marked) {
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
        tick.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
        painter.setPen(QPen(mark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
    painter.restore();
}

void ControlStyle::drawScrollBar(const QStyleOptionSlider& bar, QPainter& painter, const QWidget* widget) const
{
    const DesignEnvironment& design = *m_design;
    const QStyle* style = proxy();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The groove is the paper; the thumb a rounded bar of muted ink on it (ink while held or under the
    // pointer), 4.7:1 or more in both appearances.
    painter.fillRect(bar.rect, design.color(Palette::paper));
    if (bar.subControls & SC_ScrollBarSlider) {
        const QRect slider = style->subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
        const bool active = bar.activeSubControls & SC_ScrollBarSlider && bar.state & (State_MouseOver | State_Sunken);
        const bool horizontal = bar.orientation == Qt::Horizontal;
        const QRectF thumb = QRectF(slider).adjusted(
            horizontal ? 1 : 3, horizontal ? 3 : 1, horizontal ? -1 : -3, horizontal ? -3 : -1);
        const double radius = (horizontal ? thumb.height() : thumb.width()) / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(bar.state & State_Enabled ? design.color(active ? Palette::inkSecondary : Palette::inkMuted)
                                                   : design.color(Palette::rule));
        painter.drawRoundedRect(thumb, radius, radius);
    }
    // The arrows, where the base style has buttons, in secondary ink on the paper.
    const std::pair<SubControl, PrimitiveElement> arrows[] = {
        { SC_ScrollBarSubLine, bar.orientation == Qt::Horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp },
        { SC_ScrollBarAddLine, bar.orientation == Qt::Horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown },
    };
    for (const auto& [part, arrow] : arrows) {
        const QRect area = style->subControlRect(CC_ScrollBar, &bar, part, widget);
        if (!(bar.subControls & part) || area.isEmpty())
            continue;
        QStyleOption arrowOption(bar);
        arrowOption.rect = area.adjusted(3, 3, -3, -3);
        const QColor tint = design.color(bar.state & State_Enabled ? Palette::inkSecondary : Palette::rule);
        arrowOption.palette.setColor(QPalette::ButtonText, tint);
        arrowOption.palette.setColor(QPalette::WindowText, tint);
        arrowOption.palette.setColor(QPalette::Text, tint);
        style->drawPrimitive(arrow, &arrowOption, &painter, widget);
    }
    painter.restore();
}

} // namespace TavrinMac

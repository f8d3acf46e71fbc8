// TrackProgressStyle.cpp - the thin progress track.
#include "TavrinMac/ViewsQt/TrackProgressStyle.h"

#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QPainter>
#include <QStyleOptionProgressBar>

#include <algorithm>

namespace TavrinMac {

// Draws a progress bar as one thin rounded track, with the done part painted over the left end of
// it. drawControl() takes over the progress bar elements and leaves all others to the proxied
// style; it gets the length of the done part from filledWidth(), while sizeFromContents() reserves
// the height. Colours are asked of the design environment on every draw, so no palette state is
// kept here.
TrackProgressStyle::TrackProgressStyle(const DesignEnvironment& design)
    : m_design(design)
{
}

int TrackProgressStyle::filledWidth(int width, int minimum, int maximum, int value)
{
    // Also catches a busy bar, whose minimum and maximum are both 0, before the division below.
    if (maximum <= minimum || width <= 0)
        return 0;
    // A value outside the range is clamped: with a range of 0 to 100 and a width of 200, 25 gives
    // 50 pixels, -1 gives 0 and 130 gives 200.
    const double fraction = std::clamp(double(value - minimum) / double(maximum - minimum), 0.0, 1.0);
    return int(fraction * width);
}

void TrackProgressStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (!bar
        || (element != CE_ProgressBar && element != CE_ProgressBarGroove && element != CE_ProgressBarContents
            && element != CE_ProgressBarLabel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Under a style sheet (the catalogue's cards have one) the bar comes here as its groove and contents
    // drawn one after the other, not as CE_ProgressBar: each draws its own part.
    const bool whole = element == CE_ProgressBar;
    // The label element ends here with nothing drawn, which keeps the percentage text off the bar.
    if (!whole && element != CE_ProgressBarGroove && element != CE_ProgressBarContents)
        return;
    const QRect area = bar->rect;
    const QRectF track(area.x(), area.center().y() - trackHeight / 2.0, area.width(), trackHeight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (whole || element == CE_ProgressBarGroove) {
        painter->setBrush(m_design.color(DesignTokenAliases::hairline));
        painter->drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    }
    const int filled = filledWidth(area.width(), bar->minimum, bar->maximum, bar->progress);
    if ((whole || element == CE_ProgressBarContents) && filled > 0) {
        painter->setBrush(m_design.color(DesignTokenAliases::ink));
        painter->drawRoundedRect(
            QRectF(track.x(), track.y(), filled, track.height()), trackHeight / 2.0, trackHeight / 2.0);
    }
    painter->restore();
}

QSize TrackProgressStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    // Two pixels of room above and below the track; the width is left as asked.
    if (type == CT_ProgressBar)
        return QSize(size.width(), trackHeight + 4);
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

} // namespace TavrinMac

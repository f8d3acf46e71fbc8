// ExpandedLineLabel.cpp - one centred line, truncated at its end or, for the live preview, at its head.
#include "TavrinMac/ShellQt/ExpandedLineLabel.h"

#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Design/TypeScale.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace TavrinMac {

ExpandedLineLabel::ExpandedLineLabel(const DesignEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_ink(Palette::inkSecondary)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&environment, &DesignEnvironment::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void ExpandedLineLabel::setText(const QString& text, DynamicColor ink)
{
    m_livePreview = false;
    m_first = text;
    m_second.clear();
    m_ink = ink;
    setAccessibleName(text);
    update();
}

void ExpandedLineLabel::setLivePreview(const QString& settled, const QString& tentative)
{
    m_livePreview = true;
    m_first = settled;
    m_second = tentative;
    setAccessibleName(settled + tentative);
    update();
}

QString ExpandedLineLabel::text() const { return m_first + m_second; }

QString ExpandedLineLabel::shownText() const
{
    if (wraps())
        return text();
    const QFontMetrics metrics(m_environment.font(TypeScale::body));
    return metrics.elidedText(text(), m_livePreview ? Qt::ElideLeft : Qt::ElideRight, width());
}

QFont ExpandedLineLabel::wrappedFont() const
{
    // The largest size, down from the body's, at which the text fits the widget on at most two lines.
    QFont font = m_environment.font(TypeScale::body);
    for (int pixels = QFontMetrics(font).height(); pixels >= minimumWrappedPixels; --pixels) {
        font.setPixelSize(pixels);
        if (wrappedHeight(font) <= height())
            return font;
    }
    font.setPixelSize(minimumWrappedPixels);
    return font;
}

int ExpandedLineLabel::wrappedHeight(const QFont& font) const
{
    const QFontMetrics metrics(font);
    const QRect needed = metrics.boundingRect(QRect(0, 0, width(), 10000), Qt::AlignHCenter | Qt::TextWordWrap, text());
    return needed.height() <= 2 * metrics.lineSpacing() + 1 ? needed.height() : 10000;
}

bool ExpandedLineLabel::fitsOnTwoLines() const { return wrappedHeight(wrappedFont()) <= height(); }

bool ExpandedLineLabel::wraps() const
{
    if (m_livePreview || width() <= 0)
        return false;
    const QFontMetrics metrics(m_environment.font(TypeScale::body));
    return metrics.horizontalAdvance(text()) > width() && height() > lineBand && fitsOnTwoLines();
}

QSize ExpandedLineLabel::sizeHint() const
{
    return { QFontMetrics(m_environment.font(TypeScale::body)).horizontalAdvance(text()),
        QFontMetrics(m_environment.font(TypeScale::body)).height() };
}

void ExpandedLineLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (wraps()) {
        painter.setFont(wrappedFont());
        painter.setPen(m_environment.color(m_ink));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text());
        return;
    }
    painter.setFont(m_environment.font(TypeScale::body));
    const QFontMetrics metrics(painter.font());
    const QString shown = shownText();
    const double left = (width() - metrics.horizontalAdvance(shown)) / 2.0;
    // A single line sits in the bottom band, over the main row.
    const int band = std::min(height(), lineBand);
    const double baseline = height() - band + (band + metrics.ascent() - metrics.descent()) / 2.0;
    if (!m_livePreview) {
        painter.setPen(m_environment.color(m_ink));
        painter.drawText(QPointF(left, baseline), shown);
        return;
    }
    // The tentative words keep their ink; whatever of the settled text survived the head cut keeps its own.
    const qsizetype tentative = std::min<qsizetype>(m_second.size(), shown.size());
    const QString head = shown.left(shown.size() - tentative);
    const QString tail = shown.right(tentative);
    painter.setPen(m_environment.color(Palette::inkSecondary));
    painter.drawText(QPointF(left, baseline), head);
    painter.setPen(m_environment.color(Palette::inkTertiary));
    painter.drawText(QPointF(left + metrics.horizontalAdvance(head), baseline), tail);
}

} // namespace TavrinMac

// LastTranscriptZoneView.cpp - head elision over QTextLayout, painting, and the copy on click.
#include "TavrinMac/App/LastTranscriptZoneView.h"

#include "TavrinMac/Shell/LastTranscriptZone.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Design/TypeScale.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"

#include <QPainter>
#include <QTextLayout>

namespace TavrinMac {

namespace {

    // The lines of `text` wrapped at word boundaries in `width`.
    QStringList wrappedLines(const QString& text, const QFont& font, int width)
    {
        QStringList lines;
        // Single line breaks stay line breaks.
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
            if (paragraph.isEmpty())
                lines << QString();
        }
        return lines;
    }

} // namespace

LastTranscriptZoneView::LastTranscriptZoneView(
    std::shared_ptr<LastTranscriptZone> zone, const DesignEnvironment& design, QWidget* parent)
    : QAbstractButton(parent)
    , m_zone(std::move(zone))
    , m_design(design)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("Last Transcription"));
    setFont(m_design.font(TypeScale::body));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    zoneChanged();
    connect(ChangeRelay::follow(*m_zone, this), &ChangeRelay::changed, this, &LastTranscriptZoneView::zoneChanged);
    connect(this, &QAbstractButton::clicked, this, [this] { m_zone->copyToClipboard(); });
}

void LastTranscriptZoneView::zoneChanged()
{
    setAccessibleDescription(QString::fromStdString(m_zone->accessibilityHint()));
    update();
}

QStringList LastTranscriptZoneView::headElidedLines(const QString& text, const QFont& font, int width, int maximumLines)
{
    const QStringList all = wrappedLines(text, font, width);
    if (all.size() <= maximumLines)
        return all;
    const QString ellipsis = QStringLiteral("…");
    // The smallest cut whose tail fits: fitting only grows as the cut moves right.
    qsizetype low = 1;
    qsizetype high = text.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (wrappedLines(ellipsis + text.mid(middle), font, width).size() <= maximumLines)
            high = middle;
        else
            low = middle + 1;
    }
    return wrappedLines(ellipsis + text.mid(low), font, width);
}

int LastTranscriptZoneView::textWidth(int width) const
{
    return std::max(1, width - 2 * horizontalPadding - symbolSize - 8);
}

QStringList LastTranscriptZoneView::displayedLines() const
{
    return headElidedLines(QString::fromStdString(m_zone->displayedText()), font(), textWidth(width()), 2);
}

int LastTranscriptZoneView::heightForWidth(int width) const
{
    const QStringList lines
        = headElidedLines(QString::fromStdString(m_zone->displayedText()), font(), textWidth(width), 2);
    const int textHeight = int(std::max<qsizetype>(1, lines.size())) * fontMetrics().lineSpacing();
    return std::max(textHeight, symbolSize) + 2 * verticalPadding;
}

QSize LastTranscriptZoneView::sizeHint() const { return { 320, heightForWidth(320) }; }

QSize LastTranscriptZoneView::minimumSizeHint() const { return { 120, heightForWidth(320) }; }

void LastTranscriptZoneView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_design.color(Palette::inkTertiary));
    const int lineHeight = fontMetrics().lineSpacing();
    int y = verticalPadding;
    for (const QString& line : displayedLines()) {
        painter.drawText(
            QRect(horizontalPadding, y, textWidth(width()), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
    const bool copied = m_zone->showCheckmark();
    const QPixmap symbol = SymbolIcons::pixmap(m_zone->symbolName(),
        m_design.color(copied ? Palette::successText : Palette::inkSecondary), symbolSize, devicePixelRatioF());
    painter.drawPixmap(
        QRect(width() - horizontalPadding - symbolSize, verticalPadding, symbolSize, symbolSize), symbol);
}

} // namespace TavrinMac

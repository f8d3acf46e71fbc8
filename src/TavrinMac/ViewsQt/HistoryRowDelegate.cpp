// HistoryRowDelegate.cpp - painting the history's headings, rows and dividers.
#include "TavrinMac/ViewsQt/HistoryRowDelegate.h"

#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ViewsQt/HistoryListModel.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;

namespace {
    constexpr int rowInset = 16;
    constexpr int headingHeight = 36;
    constexpr int dividerHeight = 1;
    constexpr int metaSpacing = 12;

    HistoryListModel::EntryKind entryKind(const QModelIndex& index)
    {
        return HistoryListModel::EntryKind(index.data(HistoryListModel::kindRole).toInt());
    }

    // The first two lines of `text` at `width`, the second elided when more follows.
    QStringList twoLines(const QString& text, const QFont& font, int width)
    {
        QStringList lines;
        QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font);
        layout.beginLayout();
        while (lines.size() < 2) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (lines.size() == 1 && line.textStart() + line.textLength() < text.size()) {
                const QFontMetrics metrics(font);
                lines.push_back(metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            } else {
                lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
            }
        }
        layout.endLayout();
        return lines;
    }
} // namespace

HistoryRowDelegate::HistoryRowDelegate(const DesignEnvironment& design, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_design(design)
{
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    switch (entryKind(index)) {
    case HistoryListModel::EntryKind::heading:
        return QSize(option.rect.width(), headingHeight);
    case HistoryListModel::EntryKind::divider:
        return QSize(option.rect.width(), dividerHeight);
    case HistoryListModel::EntryKind::row:
        break;
    }
    const QFontMetrics meta(m_design.font(metaFont));
    const QFontMetrics body(m_design.font(bodyFont));
    return QSize(option.rect.width(), rowInset * 2 + meta.height() + 4 + body.lineSpacing() * 2);
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect area = option.rect;
    switch (entryKind(index)) {
    case HistoryListModel::EntryKind::heading:
        painter->setFont(m_design.font(captionFont));
        painter->setPen(m_design.color(inkTertiary));
        painter->drawText(area.adjusted(rowInset, 0, -rowInset, -4), Qt::AlignLeft | Qt::AlignBottom,
            index.data(Qt::DisplayRole).toString());
        break;
    case HistoryListModel::EntryKind::divider:
        painter->fillRect(
            QRect(area.x() + rowInset, area.y(), area.width() - 2 * rowInset, dividerHeight), m_design.color(hairline));
        break;
    case HistoryListModel::EntryKind::row: {
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
            painter->fillRect(area, m_design.color(surface));
        const QRect content = area.adjusted(rowInset, rowInset, -rowInset, -rowInset);
        const QFont meta = m_design.font(metaFont);
        painter->setFont(meta);
        painter->setPen(m_design.color(inkTertiary));
        // The time, then the length; the badge at the far end for a moment after a copy.
        const QString time = index.data(HistoryListModel::timeRole).toString();
        painter->drawText(content, Qt::AlignLeft | Qt::AlignTop, time);
        painter->drawText(content.adjusted(QFontMetrics(meta).horizontalAdvance(time) + metaSpacing, 0, 0, 0),
            Qt::AlignLeft | Qt::AlignTop, index.data(HistoryListModel::durationRole).toString());
        if (index.data(HistoryListModel::copiedRole).toBool()) {
            painter->save();
            painter->setFont(m_design.font(captionFont));
            painter->setPen(m_design.color(successText));
            painter->drawText(content, Qt::AlignRight | Qt::AlignTop, PaneText::localizedText("COPIED"));
            painter->restore();
        }
        const QFont body = m_design.font(bodyFont);
        painter->setFont(body);
        const bool placeholder = index.data(HistoryListModel::placeholderRole).toBool();
        painter->setPen(m_design.color(placeholder ? inkTertiary : ink));
        const QFontMetrics bodyMetrics(body);
        int y = content.y() + QFontMetrics(meta).height() + 4;
        for (const QString& line : twoLines(index.data(Qt::DisplayRole).toString(), body, content.width())) {
            painter->drawText(QRect(content.x(), y, content.width(), bodyMetrics.lineSpacing()),
                Qt::AlignLeft | Qt::AlignVCenter, line);
            y += bodyMetrics.lineSpacing();
        }
        break;
    }
    }
    painter->restore();
}

} // namespace TavrinMac

// HistoryListModel.cpp - headings, rows and dividers of the history.
#include "TavrinMac/ViewsQt/HistoryListModel.h"

#include "TavrinMac/Views/MacHistoryView.h"
#include "TavrinMac/Views/TranscriptFormats.h"
#include "TavrinMac/ViewsQt/PaneText.h"

namespace TavrinMac {

HistoryListModel::HistoryListModel(MacHistoryView& history, const Platform::Locale::LocaleFormatter& formatter,
    std::function<Date()> now, QObject* parent)
    : QAbstractListModel(parent)
    , m_history(history)
    , m_formatter(formatter)
    , m_now(std::move(now))
{
    reload();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

HistoryListModel::EntryKind HistoryListModel::kind(int row) const
{
    return row >= 0 && std::size_t(row) < m_entries.size() ? m_entries[std::size_t(row)].kind : EntryKind::divider;
}

std::optional<Transcript> HistoryListModel::transcriptAt(int row) const
{
    if (row < 0 || std::size_t(row) >= m_entries.size())
        return std::nullopt;
    return m_entries[std::size_t(row)].transcript;
}

Qt::ItemFlags HistoryListModel::flags(const QModelIndex& index) const
{
    if (kind(index.row()) == EntryKind::row)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= m_entries.size())
        return {};
    const Entry& entry = m_entries[std::size_t(index.row())];
    if (role == kindRole)
        return int(entry.kind);
    switch (entry.kind) {
    case EntryKind::heading:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return PaneText::qt(m_history.sectionHeading(entry.day));
        return {};
    case EntryKind::divider:
        return {};
    case EntryKind::row:
        break;
    }
    const Transcript& transcript = *entry.transcript;
    const TranscriptFormats::Preview preview = TranscriptFormats::preview(transcript.text());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return PaneText::qt(preview.text);
    case placeholderRole:
        return preview.isPlaceholder;
    case timeRole:
        return PaneText::qt(TranscriptFormats::rowTime(m_formatter, transcript.createdAt(), m_now()));
    case durationRole:
        return PaneText::qt(TranscriptFormats::durationText(transcript.durationSeconds()));
    case copiedRole:
        return m_copied.contains(transcript.id());
    default:
        return {};
    }
}

void HistoryListModel::reload()
{
    beginResetModel();
    m_entries.clear();
    for (const MacHistoryView::DayGroup& group : m_history.groupedByDay()) {
        m_entries.push_back({ EntryKind::heading, group.day, std::nullopt });
        for (std::size_t item = 0; item < group.items.size(); ++item) {
            if (item > 0)
                m_entries.push_back({ EntryKind::divider, group.day, std::nullopt });
            m_entries.push_back({ EntryKind::row, group.day, group.items[item] });
        }
    }
    endResetModel();
}

void HistoryListModel::refreshRelativeTimes()
{
    if (!m_entries.empty())
        emit dataChanged(index(0), index(int(m_entries.size()) - 1), { timeRole });
}

void HistoryListModel::setCopied(const Platform::Foundation::Uuid& id, bool copied)
{
    if (copied ? !m_copied.insert(id).second : m_copied.erase(id) == 0)
        return;
    for (std::size_t row = 0; row < m_entries.size(); ++row)
        if (m_entries[row].transcript && m_entries[row].transcript->id() == id)
            emit dataChanged(index(int(row)), index(int(row)), { copiedRole });
}

} // namespace TavrinMac

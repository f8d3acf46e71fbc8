// HistoryListModel.h - the history as one list for a view: per day (newest first) its heading, then
// its dictations (newest first) with a divider between neighbours.
//
// Rebuilt from the pane's behaviour on reload() (after the store changed); refreshRelativeTimes()
// re-reads the rows of today, whose time reads "how long ago"; setCopied() shows a row's badge. Main
// thread only; the history, formatter and clock must outlive the model.
#pragma once

#include "Platform/Locale/LocaleFormatter.h"
#include "TavrinMac/Library/Transcript.h"

#include <QAbstractListModel>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace TavrinMac {

class MacHistoryView;

class HistoryListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using Date = Transcript::Date;
    enum class EntryKind { heading, row, divider };
    enum Role {
        kindRole = Qt::UserRole + 1,
        // A row's time and length, its preview and whether that is the placeholder.
        timeRole,
        durationRole,
        placeholderRole,
        // Whether the row shows its "COPIED" badge.
        copiedRole,
    };

    HistoryListModel(MacHistoryView& history, const Platform::Locale::LocaleFormatter& formatter,
        std::function<Date()> now, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    EntryKind kind(int row) const;
    // The dictation of a row entry; none for headings and dividers.
    std::optional<Transcript> transcriptAt(int row) const;

    void reload();
    void refreshRelativeTimes();
    // Shows or hides the "COPIED" badge of the dictation's row; kept across reloads.
    void setCopied(const Platform::Foundation::Uuid& id, bool copied);

private:
    struct Entry {
        EntryKind kind;
        Date day;
        std::optional<Transcript> transcript;
    };

    MacHistoryView& m_history;
    const Platform::Locale::LocaleFormatter& m_formatter;
    std::function<Date()> m_now;
    std::vector<Entry> m_entries;
    std::set<Platform::Foundation::Uuid> m_copied;
};

} // namespace TavrinMac

// HistoryPane.h - the history pane: "History" with its totals, the delete failure when there is one,
// the day-grouped list (or "No recordings yet") and, on a second page, the opened dictation's detail.
// A row's menu copies its dictation (the row shows "COPIED" for a moment) or deletes it once confirmed.
//
// Owns the pane's behaviour and its list model. The store's changes reach it through reload() (the
// application forwards the store's change callback); the rows of today re-read their relative time
// every minute. What shows follows the selection (the main window's when it hands one over): none
// shows the list; a listed transcript opens its detail, which stays open across reloads; one that is
// not listed (deleted elsewhere) opens an empty page with only the way back, and the selection is
// kept until that way back is taken. The newest pane made over a selection is the one it tells. Main
// thread only; the store, formatter, loop and clipboard must outlive the pane.
#pragma once

#include "TavrinMac/Views/MacHistoryView.h"
#include "TavrinMac/ViewsQt/MacTranscriptDetailView.h"

#include <QMenu>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace Platform::Async {
class MainLoop;
}
namespace Platform::Desktop {
class Pasteboard;
}

namespace TavrinMac {

class DesignEnvironment;
class HistoryListModel;
class TranscriptActions;

class HistoryPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int relativeTimeRefreshMilliseconds = 60'000;

    HistoryPane(MacHistoryView::Environment environment, Platform::Async::MainLoop& loop,
        Platform::Desktop::Pasteboard& pasteboard, const DesignEnvironment& design, QWidget* parent = nullptr);
    ~HistoryPane() override;

    MacHistoryView& history() const { return *m_history; }
    HistoryListModel& model() const { return *m_model; }
    QListView& listView() const { return *m_list; }
    // The open detail, null while the list or the empty page shows.
    MacTranscriptDetailView* detailView() const { return m_detail; }
    // True while the selection names a transcript that is not listed.
    bool showsMissingPage() const;
    QPushButton& missingPageBackButton() const { return *m_missingBack; }
    // Why nothing is listed, on the empty page: the store's read failure, empty while none.
    QString missingPageErrorText() const;
    QString subtitleText() const;
    // The delete failure shown above the list, empty while none.
    QString errorShown() const;
    bool showsEmptyState() const;
    QTimer& relativeTimeTimer() const { return *m_minuteTimer; }

    // Selects the list entry at `row` (a dictation; other entries do nothing), which opens its detail.
    void openRow(int row);
    // Pops up the menu of the list entry at `row` at `where` (global): "Copy", then "Delete". None for
    // headings and dividers.
    QMenu* openRowMenu(int row, QPoint where);
    // The open row menu and the open confirmation of a row's delete; null while none.
    QMenu* rowMenu() const { return m_rowMenu; }
    QMessageBox* rowConfirmation() const { return m_rowConfirmation; }

public slots:
    // The store changed: reads the records again.
    void reload();
    // Empties the selection and shows the list.
    void showList();

private:
    void refresh();
    void followSelection();
    void openDetail(const Transcript& transcript);
    void closeDetail();
    void deleteOpened();
    std::shared_ptr<TranscriptActions> rowActions(const Transcript& transcript);
    void rowActionsChanged(const std::shared_ptr<TranscriptActions>& actions);
    void forgetUnlistedRowActions();

    MacHistoryView::Environment m_environment;
    Platform::Async::MainLoop& m_loop;
    Platform::Desktop::Pasteboard& m_pasteboard;
    const DesignEnvironment& m_design;
    std::unique_ptr<MacHistoryView> m_history;
    HistoryListModel* m_model;
    QStackedWidget* m_stack;
    QLabel* m_subtitle;
    QLabel* m_error;
    QLabel* m_empty;
    QListView* m_list;
    QWidget* m_missingPage;
    QPushButton* m_missingBack;
    QLabel* m_missingError;
    QPointer<MacTranscriptDetailView> m_detail;
    QTimer* m_minuteTimer;
    // Each row's own copy badge and delete confirmation, made when its menu is first used.
    std::map<Platform::Foundation::Uuid, std::shared_ptr<TranscriptActions>> m_rowActions;
    QPointer<QMenu> m_rowMenu;
    QPointer<QMessageBox> m_rowConfirmation;
};

} // namespace TavrinMac

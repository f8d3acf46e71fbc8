// HistoryPaneTest.cpp - the history pane's widgets on a temporary store: the day-grouped list, the
// detail and a row's menu with copy and the confirmed delete, a delete whose save fails, and a
// selected record that went away elsewhere.
#include "TavrinMac/ViewsQt/HistoryPane.h"

#include "PaneTestRig.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Fakes/FakePasteboard.h"
#include "TavrinMac/Views/HistoryTestSupport.h"
#include "TavrinMac/Views/TranscriptActions.h"
#include "TavrinMac/ShellQt/BarLabel.h"
#include "TavrinMac/ViewsQt/HistoryListModel.h"
#include "TavrinMac/ViewsQt/MacTranscriptDetailView.h"

#include <QAbstractButton>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace TavrinMac;
using namespace TavrinMac::Testing;
using HistoryEntry = HistoryListModel::EntryKind;

namespace {

// Tests usually fill the store first and then call make(). The helpers below reach through
// `historyPane`, so they need make() to have run.
struct HistoryPaneRig : DesignRig, HistoryRig {
    Platform::Async::ManualLoop loop;
    Platform::Desktop::FakePasteboard pasteboard;
    std::unique_ptr<HistoryPane> historyPane;

    HistoryPaneRig()
        : HistoryRig(utc(2026, 3, 30, 12))
    {
    }
    // The order matters. The store's callback points at the pane, so it is cleared first; then the
    // pane goes while the store, pasteboard and loop it was given still exist. Last, events and
    // loop callbacks left over are run before the loop itself is destroyed.
    ~HistoryPaneRig()
    {
        store.setOnChange({});
        historyPane.reset();
        processPendingEvents();
        loop.runUntilIdle();
    }

    HistoryPane& make()
    {
        // The pane reads the time through the lambda, so a test that changes `now` moves the
        // pane's clock too.
        historyPane = std::make_unique<HistoryPane>(
            MacHistoryView::Environment { store, *formatter, [this] { return now; } }, loop, pasteboard, design);
        // Set after the pane exists, because the callback dereferences it. From here on a change
        // in the store reloads the pane without the test asking for it.
        store.setOnChange([this] { historyPane->reload(); });
        historyPane->resize(700, 500);
        historyPane->show();
        return *historyPane;
    }

    // Returns a model row, which is not the index of a recording, as headings and dividers take up
    // rows of their own. Those have no transcript and are skipped. Of several records with equal
    // text the first is found; -1 means that none is listed.
    int rowOf(const std::string& text) const
    {
        HistoryListModel& model = historyPane->model();
        for (int row = 0; row < model.rowCount(); ++row)
            if (auto transcript = model.transcriptAt(row); transcript && transcript->text() == text)
                return row;
        return -1;
    }

    void answerConfirmation(const QString& choice) { answer(historyPane->detailView()->confirmation(), choice); }

    // Chooses `text` in the menu of the row that shows `rowText`.
    void chooseInRowMenu(const std::string& rowText, const QString& text)
    {
        QMenu* menu = historyPane->openRowMenu(rowOf(rowText), QPoint(10, 10));
        // A failed ASSERT leaves just this helper, not the test that called it, and works only in
        // functions that return void. The same goes for FAIL and for answer().
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->text() == text) {
                action->trigger();
                processPendingEvents();
                // Leaves at once, because handling the events may have destroyed the menu and the
                // actions that the loop walks through.
                return;
            }
        FAIL() << "no entry " << text.toStdString();
    }

    bool showsCopied(const std::string& rowText) const
    {
        // The row is looked up anew on each call, since a reload can shift the row numbers.
        HistoryListModel& model = historyPane->model();
        return model.data(model.index(rowOf(rowText)), HistoryListModel::copiedRole).toBool();
    }

    // The box has to be open without blocking its opener: the button is clicked from the same
    // thread, after the call that asked for the deletion has returned. A null box means that no
    // question was asked.
    void answer(QMessageBox* box, const QString& choice)
    {
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), "Delete this recording?");
        for (QAbstractButton* button : box->buttons())
            if (button->text() == choice) {
                button->click();
                processPendingEvents();
                return;
            }
        FAIL() << "no button " << choice.toStdString();
    }
};

// Another connection in a read transaction: the store can write its journal but not commit.
class StoreReader {
public:
    explicit StoreReader(const std::filesystem::path& file)
    {
        sqlite3_open_v2(file.c_str(), &m_database, SQLITE_OPEN_READONLY, nullptr);
        // BEGIN alone takes no lock in SQLite. The SELECT starts the read and with it the shared
        // lock, which then lasts until the transaction ends and keeps a writer from committing.
        sqlite3_exec(m_database, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    }
    ~StoreReader()
    {
        // Ends the read transaction and so gives up the lock; saves made after this scope can
        // succeed.
        sqlite3_exec(m_database, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_database);
    }

private:
    sqlite3* m_database = nullptr;
};

} // namespace

TEST(HistoryPane, listsDaysNewestFirstWithHeadingsRowsAndDividersBetweenNeighbours)
{
    HistoryPaneRig rig;
    // Added from oldest to newest, so the reversed order expected below has to come from the pane.
    rig.add("february", utc(2026, 2, 14, 12));
    rig.add("yesterday", utc(2026, 3, 29, 9));
    rig.add("this morning", utc(2026, 3, 30, 7), 75.9);
    rig.add("just now", utc(2026, 3, 30, 11, 59));
    HistoryPane& pane = rig.make();
    const HistoryListModel& model = pane.model();

    std::vector<std::pair<HistoryEntry, QString>> entries;
    for (int row = 0; row < model.rowCount(); ++row)
        entries.emplace_back(model.kind(row), model.data(model.index(row)).toString());
    // A divider stands between two recordings of one day. There is none next to a heading, and a
    // day with a single recording has none at all.
    const std::vector<std::pair<HistoryEntry, QString>> expected {
        { HistoryEntry::heading, "TODAY" },
        { HistoryEntry::row, "just now" },
        { HistoryEntry::divider, "" },
        { HistoryEntry::row, "this morning" },
        { HistoryEntry::heading, "YESTERDAY" },
        { HistoryEntry::row, "yesterday" },
        { HistoryEntry::heading, "FEBRUARY 14, 2026" },
        { HistoryEntry::row, "february" },
    };
    EXPECT_EQ(entries, expected);
    // Row 3 is "this morning", after the heading, "just now" and the divider; its 75.9 seconds are
    // cut to 75.
    EXPECT_EQ(model.data(model.index(3), HistoryListModel::durationRole).toString(), "01:15");
    // One word each for "february" and "yesterday" and two each for the others make 6.
    EXPECT_EQ(pane.subtitleText(), "4 recordings · 6 words");
    EXPECT_FALSE(pane.showsEmptyState());

    // Today's times read how long ago and move on with the clock.
    const QString before = model.data(model.index(1), HistoryListModel::timeRole).toString();
    rig.now += std::chrono::minutes(30);
    // "just now" goes from 1 minute old to 31. The refresh is called directly, so the test need
    // not wait for the one-minute timer, whose settings are checked apart.
    pane.model().refreshRelativeTimes();
    EXPECT_NE(model.data(model.index(1), HistoryListModel::timeRole).toString(), before);
    EXPECT_EQ(pane.relativeTimeTimer().interval(), 60'000);
    EXPECT_TRUE(pane.relativeTimeTimer().isActive());
}

TEST(HistoryPane, anEmptyHistoryShowsItsTextAndNoTotals)
{
    HistoryPaneRig rig;
    HistoryPane& pane = rig.make();
    EXPECT_TRUE(pane.showsEmptyState());
    EXPECT_TRUE(pane.subtitleText().isEmpty());
    // isHidden() tells that the list itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(pane.listView().isHidden());
}

TEST(HistoryPane, theDetailCopiesTheRawTextAndDeletesOnlyAfterConfirmation)
{
    HistoryPaneRig rig;
    rig.add("keep me", utc(2026, 3, 30, 8));
    // Outer spaces and a blank line would change in a preview, so the body and the clipboard can
    // match only if both use the raw text.
    rig.add("  raw\n\ntext ", utc(2026, 3, 30, 9));
    HistoryPane& pane = rig.make();

    pane.openRow(rig.rowOf("  raw\n\ntext "));
    MacTranscriptDetailView* detail = pane.detailView();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->bodyText(), "  raw\n\ntext ");
    detail->copyButton().click();
    EXPECT_EQ(rig.pasteboard.string(), "  raw\n\ntext ");
    EXPECT_EQ(detail->copyCaption(), "Copied");
    EXPECT_EQ(detail->copyButton().barLabel().icon(), "checkmark");
    // The badge runs on the manual loop, so advancing it by the badge's duration ends it without a
    // real wait.
    rig.loop.advance(TranscriptActions::copiedBadgeDuration);
    EXPECT_EQ(detail->copyCaption(), "Copy");
    EXPECT_EQ(detail->copyButton().barLabel().icon(), "doc.on.doc");

    detail->deleteButton().click();
    rig.answerConfirmation("Cancel");
    EXPECT_EQ(pane.history().transcripts().size(), 2u) << "cancelling deletes nothing";
    // The same view object is still open, so cancelling did not rebuild the page.
    EXPECT_EQ(pane.detailView(), detail);

    detail->deleteButton().click();
    rig.answerConfirmation("Delete");
    // The pane has let go of the view, so `detail` must not be used from here on.
    EXPECT_EQ(pane.detailView(), nullptr) << "back to the list";
    EXPECT_EQ(rig.rowOf("  raw\n\ntext "), -1);
    EXPECT_NE(rig.rowOf("keep me"), -1);
    EXPECT_EQ(pane.subtitleText(), "1 recordings · 2 words");
    // A second store opened on the same file sees what was saved, not just what the first one
    // holds in memory.
    EXPECT_EQ(TranscriptStore(rig.file).allNewestFirst().size(), 1u);
}

TEST(HistoryPane, aDeleteWhoseSaveFailsKeepsTheRecordListedAndShowsTheError)
{
    HistoryPaneRig rig;
    rig.add("stays", utc(2026, 3, 30, 8));
    HistoryPane& pane = rig.make();
    pane.openRow(rig.rowOf("stays"));
    {
        // The reader lives through both the click and the answer, so the save is blocked when it
        // is tried. It is gone before the file is opened again below.
        StoreReader reader(rig.file);
        pane.detailView()->deleteButton().click();
        rig.answerConfirmation("Delete");
    }
    // The detail closes although the save failed; the error is then shown with the list, where the
    // record still stands.
    EXPECT_EQ(pane.detailView(), nullptr);
    EXPECT_NE(rig.rowOf("stays"), -1);
    EXPECT_TRUE(pane.errorShown().startsWith("Couldn't delete the recording: ")) << pane.errorShown().toStdString();
    EXPECT_EQ(TranscriptStore(rig.file).allNewestFirst().size(), 1u);

    // Opening a record again clears the old failure.
    pane.openRow(rig.rowOf("stays"));
    pane.showList();
    EXPECT_TRUE(pane.errorShown().isEmpty());
}

TEST(HistoryPane, aRowsMenuCopiesWithABadgeOfItsOwnAndDeletesOnlyAfterConfirmation)
{
    HistoryPaneRig rig;
    rig.add("keep me", utc(2026, 3, 30, 8));
    rig.add("  raw\n\ntext ", utc(2026, 3, 30, 9));
    HistoryPane& pane = rig.make();
    // Row 0 is the heading of the day.
    EXPECT_EQ(pane.openRowMenu(0, QPoint()), nullptr) << "a heading has no menu";
    QMenu* menu = pane.openRowMenu(rig.rowOf("keep me"), QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (const QAction* action : menu->actions())
        entries.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries, (QStringList { "Copy", "-", "Delete" }));

    // The badge shows on the copied row alone, 1.5 s from the first copy however often it is copied.
    rig.chooseInRowMenu("  raw\n\ntext ", "Copy");
    EXPECT_EQ(rig.pasteboard.string(), "  raw\n\ntext ");
    EXPECT_TRUE(rig.showsCopied("  raw\n\ntext "));
    EXPECT_FALSE(rig.showsCopied("keep me"));
    rig.loop.advance(std::chrono::seconds(1));
    rig.chooseInRowMenu("  raw\n\ntext ", "Copy");
    // 1 s and 500 ms make 1.5 s since the first copy. Had the second copy started the time afresh,
    // the badge would stay for another second.
    rig.loop.advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(rig.showsCopied("  raw\n\ntext "));
    pane.openRow(rig.rowOf("  raw\n\ntext "));
    EXPECT_EQ(pane.detailView()->copyCaption(), "Copy") << "the detail's badge is its own";
    pane.showList();

    // Delete asks first: cancelled, nothing goes; a failed save keeps the row and says why.
    rig.chooseInRowMenu("  raw\n\ntext ", "Delete");
    rig.answer(pane.rowConfirmation(), "Cancel");
    // Once answered, the question is no longer held by the pane, so the next Delete opens a new
    // one.
    EXPECT_EQ(pane.rowConfirmation(), nullptr);
    EXPECT_EQ(pane.history().transcripts().size(), 2u);
    {
        // Blocks the save as in the test above, this time for a deletion that starts from the
        // row's menu.
        StoreReader reader(rig.file);
        rig.chooseInRowMenu("  raw\n\ntext ", "Delete");
        rig.answer(pane.rowConfirmation(), "Delete");
    }
    EXPECT_NE(rig.rowOf("  raw\n\ntext "), -1);
    EXPECT_TRUE(pane.errorShown().startsWith("Couldn't delete the recording: ")) << pane.errorShown().toStdString();

    // Confirmed: the row goes and the totals drop.
    rig.chooseInRowMenu("  raw\n\ntext ", "Delete");
    rig.answer(pane.rowConfirmation(), "Delete");
    EXPECT_EQ(rig.rowOf("  raw\n\ntext "), -1);
    // The deletion that worked also took away the message left by the failed one.
    EXPECT_TRUE(pane.errorShown().isEmpty());
    EXPECT_EQ(pane.subtitleText(), "1 recordings · 2 words");
    EXPECT_EQ(TranscriptStore(rig.file).allNewestFirst().size(), 1u);
}

TEST(HistoryPane, aSelectedRecordDeletedElsewhereLeavesAnEmptyPageAndTheSelectionUntilTheWayBack)
{
    HistoryPaneRig rig;
    // Held by value, so the record and its id can still be used after the store has dropped it.
    const Transcript gone = rig.add("gone", utc(2026, 3, 30, 8));
    rig.add("kept", utc(2026, 3, 30, 9));
    HistoryPane& pane = rig.make();
    pane.openRow(rig.rowOf("gone"));
    ASSERT_NE(pane.detailView(), nullptr);

    // Goes straight to the store, past the pane. The callback set in make() reloads the pane
    // within this call, which is why no events need to be handled before the checks.
    rig.store.removeAndSave(gone);
    EXPECT_EQ(pane.detailView(), nullptr);
    EXPECT_TRUE(pane.showsMissingPage());
    // The selection still names the lost record; that is what sets the empty page apart from a
    // plain return to the list.
    EXPECT_EQ(pane.history().selectedTranscriptID(), gone.id());
    EXPECT_TRUE(pane.missingPageBackButton().isVisible());

    // Later reloads keep it so; the way back empties the selection and shows the list.
    rig.add("newer", utc(2026, 3, 30, 10));
    EXPECT_TRUE(pane.showsMissingPage());
    EXPECT_EQ(pane.history().selectedTranscriptID(), gone.id());
    pane.missingPageBackButton().click();
    EXPECT_FALSE(pane.showsMissingPage());
    EXPECT_EQ(pane.history().selectedTranscriptID(), std::nullopt);
    EXPECT_TRUE(pane.listView().isVisible());
    EXPECT_EQ(rig.rowOf("gone"), -1);

    // A listed record selected over the empty page opens its detail.
    pane.history().setSelectedTranscriptID(gone.id());
    EXPECT_TRUE(pane.showsMissingPage());
    pane.openRow(rig.rowOf("kept"));
    ASSERT_NE(pane.detailView(), nullptr);
    EXPECT_EQ(pane.detailView()->bodyText(), "kept");
    EXPECT_FALSE(pane.showsMissingPage());
}

TEST(HistoryPane, aStoreThatCannotBeReadWhileADetailIsOpenSaysSoOnTheEmptyPage)
{
    HistoryPaneRig rig;
    rig.add("unreadable", utc(2026, 3, 30, 8));
    HistoryPane& pane = rig.make();
    pane.openRow(rig.rowOf("unreadable"));
    {
        // The table is dropped over a connection of its own, which is closed before the pane reads
        // again.
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(rig.file.c_str(), &database), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(database, "DROP TABLE \"Transcript\"", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(database);
    }
    // The store did not make that change and so does not report it; the pane has to be told to
    // read again.
    pane.reload();
    // An ASSERT, because the message is dereferenced below.
    ASSERT_TRUE(pane.history().loadError());
    EXPECT_TRUE(pane.showsMissingPage());
    EXPECT_EQ(pane.missingPageErrorText(), QString::fromStdString(*pane.history().loadError()));
}

/*
 * Exercises copying and deleting one transcript, using a real store file, a fake pasteboard and a
 * clock moved by hand. The rig joins the actions to the history pane: both work over one store,
 * and a failed delete is passed to the pane as its error text. Deletes are checked in the pane and
 * again through a second store opened on the same file, which sees only what was really saved.
 */
#include "TavrinMac/Views/TranscriptActions.h"

#include "HistoryTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Fakes/FakePasteboard.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace TavrinMac;
using namespace TavrinMac::Testing;
using Platform::Desktop::FakePasteboard;

namespace {

struct ActionsRig : HistoryRig {
    Platform::Async::ManualLoop loop;
    FakePasteboard pasteboard;

    ActionsRig()
        : HistoryRig(utc(2026, 3, 30, 12))
    {
    }
    // Runs what is still queued while the pasteboard and store exist.
    ~ActionsRig() { loop.runUntilIdle(); }

    std::shared_ptr<TranscriptActions> actionsFor(const Transcript& transcript)
    {
        auto actions = TranscriptActions::create({ loop, pasteboard, store }, transcript);
        // The handler reaches the pane through the rig, so the rig must outlive any delete made
        // with these actions.
        actions->setOnDeleteFailed([this](const std::string& message) { pane->reportDeleteFailure(message); });
        return actions;
    }
};

// Another connection in a read transaction: the store can write its journal but not commit.
class ReaderLock {
public:
    explicit ReaderLock(const std::filesystem::path& file)
    {
        sqlite3_open_v2(file.c_str(), &m_database, SQLITE_OPEN_READONLY, nullptr);
        exec("BEGIN");
        // In SQLite a plain BEGIN takes no lock; the first read does, and the transaction holds it
        // until COMMIT. Without this query the store could commit freely.
        exec("SELECT count(*) FROM sqlite_master");
    }
    ~ReaderLock()
    {
        exec("COMMIT");
        sqlite3_close(m_database);
    }

private:
    void exec(const char* sql) { EXPECT_EQ(sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr), SQLITE_OK); }
    sqlite3* m_database = nullptr;
};

} // namespace

TEST(TranscriptActions, copyPutsTheRawTextOnTheClipboardAndASecondCopyDoesNotExtendTheBadge)
{
    ActionsRig rig;
    const Transcript transcript = rig.add("  first line\n\nsecond ", utc(2026, 3, 30, 11));
    auto actions = rig.actionsFor(transcript);
    int changes = 0;
    actions->setOnChange([&] { ++changes; });

    actions->copyTranscript();
    EXPECT_TRUE(actions->showCopied());
    EXPECT_EQ(rig.pasteboard.string(), "  first line\n\nsecond ");
    rig.loop.advance(1.0);
    // Replaces the clipboard text between the copies, so the next check proves that the second
    // copy writes again even though the badge is already showing.
    rig.pasteboard.externalWrite("something else");
    actions->copyTranscript();
    EXPECT_EQ(rig.pasteboard.string(), "  first line\n\nsecond ");
    EXPECT_EQ(rig.pasteboard.records.size(), 4u) << "clear, then set, twice";
    rig.loop.advance(0.499);
    EXPECT_TRUE(actions->showCopied());
    rig.loop.advance(0.001);
    EXPECT_FALSE(actions->showCopied()) << "1.5 s after the first copy";
    // One change when the badge appears and one when it goes; the second copy, made at 1.0 s, adds
    // none.
    EXPECT_EQ(changes, 2);

    // After the badge went, a copy shows it again for the full time.
    actions->copyTranscript();
    rig.loop.advance(1.499);
    EXPECT_TRUE(actions->showCopied());
    rig.loop.advance(0.001);
    EXPECT_FALSE(actions->showCopied());

    // A detail that goes away while the badge shows takes its timer with it; a new one starts clean.
    actions->copyTranscript();
    actions.reset();
    // Runs past the 1.5 s at which the dropped object's timer would have fired.
    rig.loop.advance(2.0);
    EXPECT_FALSE(rig.actionsFor(transcript)->showCopied());
}

TEST(TranscriptActions, deleteAsksFirstThenRemovesTheRecordAndTheTotalsDrop)
{
    ActionsRig rig;
    rig.add("one two", utc(2026, 3, 30, 9));
    const Transcript target = rig.add("three four five", utc(2026, 3, 30, 10));
    rig.add("six", utc(2026, 3, 30, 11));
    EXPECT_EQ(rig.pane->subtitle(), "3 recordings · 6 words");

    // The list is newest first, so index 1 is the 10 o'clock record with three words. Deleting it
    // takes the total from 2 + 3 + 1 = 6 words to 3.
    auto actions = rig.actionsFor(rig.pane->transcripts()[1]);
    actions->requestDelete();
    EXPECT_TRUE(actions->confirmDelete());
    actions->cancelDelete();
    EXPECT_FALSE(actions->confirmDelete());
    EXPECT_EQ(rig.pane->transcripts().size(), 3u);
    EXPECT_EQ(TranscriptStore(rig.file).allNewestFirst().size(), 3u) << "nothing reached the file";

    actions->requestDelete();
    EXPECT_TRUE(actions->deleteTranscript());
    EXPECT_FALSE(actions->confirmDelete());
    EXPECT_EQ(rig.pane->subtitle(), "2 recordings · 3 words");
    for (const Transcript& left : TranscriptStore(rig.file).allNewestFirst())
        EXPECT_NE(left.id(), target.id());
    EXPECT_FALSE(rig.pane->deleteError());
}

TEST(TranscriptActions, aDeleteWhoseSaveFailsKeepsTheRecordListedAndSaysWhy)
{
    ActionsRig rig;
    rig.add("stays", utc(2026, 3, 30, 10));
    auto actions = rig.actionsFor(rig.pane->transcripts()[0]);
    {
        // The lock lives only in this block, so the save and the second delete below meet a
        // writable file.
        ReaderLock reader(rig.file);
        actions->requestDelete();
        EXPECT_FALSE(actions->deleteTranscript());
    }
    ASSERT_EQ(rig.pane->transcripts().size(), 1u);
    EXPECT_EQ(rig.pane->transcripts()[0].text(), "stays");
    ASSERT_TRUE(rig.pane->deleteError());
    // rfind with position 0 tests for a prefix; the size check after it makes sure that a reason
    // follows.
    EXPECT_EQ(rig.pane->deleteError()->rfind("Couldn't delete the recording: ", 0), 0u) << *rig.pane->deleteError();
    EXPECT_GT(rig.pane->deleteError()->size(), std::string("Couldn't delete the recording: ").size());

    // Nothing is left pending: a later save writes nothing, and the file still holds the record.
    rig.store.save();
    EXPECT_EQ(TranscriptStore(rig.file).allNewestFirst().size(), 1u);
    // Once the store can be written, the delete goes through.
    EXPECT_TRUE(actions->deleteTranscript());
    EXPECT_TRUE(rig.pane->isEmpty());
}

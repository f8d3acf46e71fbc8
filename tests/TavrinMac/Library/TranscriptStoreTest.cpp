#include "TavrinMac/Library/TranscriptStore.h"

#include "Platform/Store/StoreError.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unordered_set>

using namespace TavrinMac;
using Platform::Foundation::Uuid;
using Platform::Store::StoreError;

namespace {

// An instant with nanoseconds, so an exact round trip is visible.
const Transcript::Date morning = Transcript::Date(std::chrono::nanoseconds(1'765'000'000'123'456'789LL));

std::vector<std::string> texts(const std::vector<Transcript>& transcripts)
{
    std::vector<std::string> result;
    for (const auto& transcript : transcripts)
        result.push_back(transcript.text());
    return result;
}

} // namespace

TEST(TranscriptStore, dictationsReopenWithEveryAttributeNewestFirst)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto file = folder.path() / "default.store";
    const Uuid importedId = Uuid::random();
    Uuid firstId, secondId;
    {
        TranscriptStore store(file);
        int changes = 0;
        store.setOnChange([&] { ++changes; });
        // Two dictations within the same instant.
        Transcript first = TranscriptStore::makeDictation("first dictation", morning, 1.5);
        Transcript second = TranscriptStore::makeDictation("second dictation", morning, 2.25);
        Transcript imported(importedId, "older, with every attribute", morning - std::chrono::hours(24), 0.125,
            std::string("de_AT"), std::string("import"), std::string("older.wav"));
        store.insert(first);
        store.insert(second);
        store.insert(imported);
        store.save();
        EXPECT_EQ(changes, 3);
        EXPECT_NE(first.id(), second.id());
        EXPECT_EQ(first.source(), "mac");
        EXPECT_FALSE(first.language());
        EXPECT_FALSE(first.audioFileName());
        firstId = first.id();
        secondId = second.id();
    }
    TranscriptStore reopened(file);
    const auto all = reopened.allNewestFirst();
    EXPECT_EQ(texts(all),
        (std::vector<std::string> { "second dictation", "first dictation", "older, with every attribute" }));
    EXPECT_EQ(all[0].id(), secondId);
    EXPECT_EQ(all[1].id(), firstId);
    EXPECT_EQ(all[1].createdAt(), morning);
    EXPECT_EQ(all[1].durationSeconds(), 1.5);
    EXPECT_EQ(all[1].source(), "mac");
    EXPECT_FALSE(all[1].language());
    EXPECT_FALSE(all[1].audioFileName());
    const Transcript& old = all[2];
    EXPECT_EQ(old.id(), importedId);
    EXPECT_EQ(old.createdAt(), morning - std::chrono::hours(24));
    EXPECT_EQ(old.durationSeconds(), 0.125);
    EXPECT_EQ(old.language(), "de_AT");
    EXPECT_EQ(old.source(), "import");
    EXPECT_EQ(old.audioFileName(), "older.wav");
}

TEST(TranscriptStore, deletingTheNewestMakesTheNextNewestFirst)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto file = folder.path() / "default.store";
    {
        TranscriptStore store(file);
        for (int i = 0; i < 3; ++i) {
            Transcript transcript = TranscriptStore::makeDictation(
                "dictation " + std::to_string(i), morning + std::chrono::seconds(i), 1.0);
            store.insert(transcript);
            store.save();
        }
        store.removeAndSave(store.allNewestFirst().front());
        EXPECT_EQ(texts(store.allNewestFirst()), (std::vector<std::string> { "dictation 1", "dictation 0" }));
    }
    EXPECT_EQ(
        texts(TranscriptStore(file).allNewestFirst()), (std::vector<std::string> { "dictation 1", "dictation 0" }));
}

TEST(TranscriptStore, identityIsTheStoredRecordNotItsValues)
{
    Tavrin::Testing::TemporaryFolder folder;
    TranscriptStore store(folder.path() / "default.store");
    Transcript a = TranscriptStore::makeDictation("same words", morning, 1.0);
    Transcript b = TranscriptStore::makeDictation("same words", morning, 1.0);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a);
    store.insert(a);
    store.insert(b);
    const auto first = store.allNewestFirst();
    const auto again = store.allNewestFirst();
    EXPECT_EQ(first[0], again[0]) << "the same record read twice";
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(first[1], a);
    std::unordered_set<Transcript> set(first.begin(), first.end());
    set.insert(again.begin(), again.end());
    EXPECT_EQ(set.size(), 2u);
}

TEST(TranscriptStore, aSecondRecordWithTheSameIdIsRejected)
{
    Tavrin::Testing::TemporaryFolder folder;
    TranscriptStore store(folder.path() / "default.store");
    Transcript original = TranscriptStore::makeDictation("original", morning, 1.0);
    store.insert(original);
    store.save();
    Transcript copy(original.id(), "it's a \"copy\"; DROP TABLE Transcript; 🎙️", morning, 2.0, std::nullopt,
        std::string("mac"), std::nullopt);
    EXPECT_THROW(store.insert(copy), StoreError);
    EXPECT_FALSE(copy.persistentModelID());
    Transcript quoted = TranscriptStore::makeDictation(copy.text(), morning, 2.0);
    store.insert(quoted);
    store.save();
    EXPECT_EQ(texts(store.allNewestFirst()), (std::vector<std::string> { copy.text(), "original" }));
}

TEST(TranscriptStoreDeathTest, anUnreadableStoreStopsStartUpWithTheErrorAndStaysUntouched)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto file = folder.path() / "default.store";
    const std::string garbage(2048, '\x13');
    std::ofstream(file, std::ios::binary) << garbage;
    EXPECT_THROW(TranscriptStore { file }, StoreError);
    EXPECT_DEATH(TranscriptStore::openOrStop(file), "Could not create ModelContainer: .*file is not a database");
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), garbage);
}

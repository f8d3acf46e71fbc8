/*
 * Tests the SQLite-backed store through its container and main context: records are inserted,
 * fetched in creation order, removed and saved, then read back through a second container on the
 * same file. Other tests prepare damaged, foreign or mismatched files with plain SQLite or stream
 * writes, and expect a StoreError of a given kind while the file's bytes stay unchanged.
 * Containers are closed by scope, which matters because unsaved changes are discarded at that
 * point and a file is compared or reopened afterwards.
 */
#include "Platform/Store/ModelContainer.h"
#include "Platform/Store/StoreError.h"

#include "Support/TemporaryFolder.h"
#include "Support/Files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>

using namespace Platform::Store;

namespace {

// The two flags after the type are optional and unique, in that order: tag may be absent, and key
// must not repeat. The version is a parameter so that a test can create a store that the default
// schema refuses.
StoreSchema notesSchema(std::string version = "1.0.0")
{
    return { std::move(version),
        { { "Note",
            { { "key", AttributeType::text, false, true }, { "body", AttributeType::text, false, false },
                { "created", AttributeType::integer, false, false }, { "weight", AttributeType::real, false, false },
                { "tag", AttributeType::text, true, false } } } } };
}

// The weight is a third of the time, so 20 gives 6.666..., which has no exact binary form.
// Comparing it by equality after reopening shows that reals are stored without rounding. Leaving
// out the tag gives an absent value.
std::vector<StoreValue> note(std::string key, std::string body, std::int64_t created, StoreValue tag = {})
{
    return { std::move(key), std::move(body), created, double(created) / 3.0, std::move(tag) };
}

// Reads the first value, which is key in the schema's order. A value that is not text would make
// std::get throw.
std::vector<std::string> keys(const std::vector<FetchedRecord>& records)
{
    std::vector<std::string> result;
    for (const auto& record : records)
        result.push_back(std::get<std::string>(record.values.at(0)));
    return result;
}

using Tavrin::Testing::fileText;

// A store of this schema's version written by another program: the Note table without type checks
// (no STRICT), made by `tableSql`, holding the rows of `rowsSql`.
void writeForeignStore(const std::filesystem::path& file, const std::string& tableSql, const std::string& rowsSql)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    // The recorded version equals the default of notesSchema(), so opening gets past the version
    // check and reaches the table or its rows.
    const std::string sql = "CREATE TABLE tavrin_store_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                            "INSERT INTO tavrin_store_metadata VALUES ('schemaVersion', '1.0.0');"
        + tableSql + ";" + rowsSql;
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
}

const FetchDescriptor newestFirst { "Note", "created", SortOrder::reverse };
const FetchDescriptor oldestFirst { "Note", "created", SortOrder::forward };

} // namespace

TEST(ModelContainer, savedRecordsSurviveReopeningAndListInEitherOrder)
{
    Tavrin::Testing::TemporaryFolder folder;
    // The "nested" folder does not exist yet, so opening the container has to create it.
    const auto file = folder.path() / "nested" / "notes.store";
    {
        ModelContainer container(notesSchema(), file);
        auto& context = container.mainContext();
        context.insert("Note", note("b", "second", 20, std::string("x")));
        context.insert("Note", note("a", "first", 10));
        context.insert("Note", note("c", "third, same time as second", 20));
        EXPECT_EQ(keys(context.fetch(newestFirst)), (std::vector<std::string> { "c", "b", "a" }))
            << "a fetch sees unsaved inserts; equal times list the later insert first";
        context.save();
        context.insert("Note", note("lost", "never saved", 30));
    }
    ModelContainer reopened(notesSchema(), file);
    auto& context = reopened.mainContext();
    const auto newest = context.fetch(newestFirst);
    EXPECT_EQ(keys(newest), (std::vector<std::string> { "c", "b", "a" })) << "unsaved changes are discarded";
    // Ties are reversed as well: b and c share time 20, and b, inserted first, now comes before c.
    EXPECT_EQ(keys(context.fetch(oldestFirst)), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(newest[1].values, note("b", "second", 20, std::string("x")));
    EXPECT_EQ(newest[2].values, note("a", "first", 10)) << "an absent optional stays absent";

    context.remove(newest[0].id);
    context.save();
    EXPECT_EQ(keys(context.fetch(newestFirst)), (std::vector<std::string> { "b", "a" }));
    // Removing a record that no longer exists, and saving after it, must not throw.
    context.remove(newest[0].id); // already gone
    context.save();

    sqlite3* raw = nullptr;
    // Looks at the file through SQLite itself, read-only, to check that the version was written
    // and not just remembered by the container.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        raw, "SELECT value FROM tavrin_store_metadata WHERE key = 'schemaVersion'", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // The text belongs to the statement, so it is compared before the statement is finalized.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "1.0.0");
    sqlite3_finalize(statement);
    sqlite3_close(raw);
}

TEST(ModelContainer, textRoundTripsExactlyWhateverItContains)
{
    Tavrin::Testing::TemporaryFolder folder;
    // The texts differ from one another because each also serves as the unique key. The explicit
    // length 10 counts 3 + 1 + 6 characters; without it the string would stop at the NUL and hold
    // just "nul".
    const std::vector<std::string> texts {
        "it's \"quoted\" -- not a comment",
        "'); DROP TABLE Note; --",
        "SELECT * FROM sqlite_master WHERE 1=1 OR ''=''",
        "emoji 👩‍💻🎙️ and accents: Grüße, 日本語",
        std::string("nul\0inside", 10),
        "line one\nline two\r\n\ttabbed ",
        "",
        "?1 ?2 :name @x $y",
    };
    const auto file = folder.path() / "texts.store";
    {
        ModelContainer container(notesSchema(), file);
        for (std::size_t i = 0; i < texts.size(); ++i)
            container.mainContext().insert("Note", note(texts[i], texts[i], std::int64_t(i), texts[i]));
        container.mainContext().save();
    }
    ModelContainer reopened(notesSchema(), file);
    // The loop index was stored as the creation time, so oldest first returns the records in the
    // order of the list.
    const auto records = reopened.mainContext().fetch(oldestFirst);
    ASSERT_EQ(records.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(records[i].values, note(texts[i], texts[i], std::int64_t(i), texts[i])) << i;
}

TEST(ModelContainer, aDuplicateUniqueValueIsRejectedAndTheFirstRecordKept)
{
    Tavrin::Testing::TemporaryFolder folder;
    ModelContainer container(notesSchema(), folder.path() / "dup.store");
    auto& context = container.mainContext();
    context.insert("Note", note("same", "first", 1));
    try {
        // The duplicate is refused by insert() itself, before a save. FAIL returns from the test,
        // so the code after the handler runs only when the error was thrown.
        context.insert("Note", note("same", "second", 2));
        FAIL() << "duplicate accepted";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::constraintViolation);
        EXPECT_NE(std::string(error.what()).find("UNIQUE"), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).find("second"), std::string::npos) << "no record content in errors";
    }
    // The rejected insert must leave the context usable: the first record can still be saved and
    // fetched.
    context.save();
    const auto records = context.fetch(oldestFirst);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::get<std::string>(records[0].values[1]), "first");
}

TEST(ModelContainer, unreadableFilesAreReportedAndNeverOverwritten)
{
    Tavrin::Testing::TemporaryFolder folder;
    // One kind of unreadable file: make writes it at the given path, and kind and message are what
    // opening it must report. The message is searched for as a part of the whole text.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        StoreError::Kind kind;
        const char* message;
    };
    const std::vector<Case> cases {
        { "garbage", [](const auto& file) { std::ofstream(file, std::ios::binary) << std::string(4096, 'x'); },
            StoreError::Kind::corrupt, "file is not a database" },
        { "damaged pages",
            [](const auto& file) {
                {
                    // This temporary container closes without a save, so the note is discarded and
                    // the 200 below are what reaches the file.
                    ModelContainer(notesSchema(), file).mainContext().insert("Note", note("k", "v", 1));
                }
                {
                    ModelContainer store(notesSchema(), file);
                    // 200 bodies of 500 characters come to 100000 bytes, so the table spreads over
                    // many pages and the second one is certainly in use.
                    for (int i = 0; i < 200; ++i)
                        store.mainContext().insert("Note", note(std::to_string(i), std::string(500, 'z'), i));
                    store.mainContext().save();
                }
                // Opened for reading and writing together, because out alone would empty the file.
                // The first page is left intact, so the file still looks like a database and the
                // damage must be found further in.
                std::fstream damage(file, std::ios::binary | std::ios::in | std::ios::out);
                damage.seekp(4096); // the header of the second page
                damage << std::string(64, '\x7f');
            },
            StoreError::Kind::corrupt, "" },
        { "another version", [](const auto& file) { ModelContainer(notesSchema("0.9.0"), file); },
            StoreError::Kind::schemaMismatch, "0.9.0" },
        { "foreign database",
            [](const auto& file) {
                sqlite3* raw = nullptr;
                sqlite3_open(file.c_str(), &raw);
                sqlite3_exec(raw, "CREATE TABLE other (x)", nullptr, nullptr, nullptr);
                sqlite3_close(raw);
            },
            StoreError::Kind::schemaMismatch, "another application" },
        { "a table without a column",
            [](const auto& file) {
                // Read as "weight" in double quotes, the missing column would be the text 'weight'.
                writeForeignStore(
                    file, "CREATE TABLE Note (key, body, created, tag)", "INSERT INTO Note VALUES ('k', 'v', 1, NULL)");
            },
            StoreError::Kind::schemaMismatch, "no column weight" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / (std::string(c.name) + ".store");
        // The snapshot is taken after the file has been made, so it holds the state that the
        // failed opening must preserve.
        c.make(file);
        const std::string before = fileText(file);
        try {
            ModelContainer container(notesSchema(), file);
            FAIL() << "opened";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << "names the file";
        }
        EXPECT_EQ(fileText(file), before);
    }
}

TEST(ModelContainer, aStoreThatCannotBeCreatedIsReported)
{
    Tavrin::Testing::TemporaryFolder folder;
    std::ofstream(folder.path() / "plain-file") << "x";
    // The parent of this path is a regular file, so no folder can be made there and the store
    // cannot be created.
    EXPECT_THROW(ModelContainer(notesSchema(), folder.path() / "plain-file" / "inside.store"), StoreError);
    std::filesystem::create_directories(folder.path() / "a-folder.store");
    try {
        ModelContainer(notesSchema(), folder.path() / "a-folder.store");
        FAIL() << "opened a folder";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::openFailed) << error.what();
    }
}

TEST(ModelContainer, storedValuesOfAnotherTypeEndInAStoreErrorAndTheFileStaysAsItWas)
{
    Tavrin::Testing::TemporaryFolder folder;
    // The key column has no type on purpose: SQLite would turn 7 into the text '7' in a TEXT
    // column, but here it stays a number. The typed columns keep 'yesterday' and 'heavy' as text,
    // because neither can be converted to a number.
    const std::string table = "CREATE TABLE Note (key, body TEXT, created INTEGER, weight REAL, tag TEXT)";
    const std::pair<const char*, const char*> damaged[] = {
        { "a text time", "INSERT INTO Note VALUES ('k', 'v', 'yesterday', 0.5, NULL)" },
        { "a missing weight", "INSERT INTO Note VALUES ('k', 'v', 1, NULL, NULL)" },
        { "a text weight", "INSERT INTO Note VALUES ('k', 'v', 1, 'heavy', NULL)" },
        { "a number where text belongs", "INSERT INTO Note VALUES (7, 'v', 1, 0.5, NULL)" },
    };
    for (const auto& [name, rows] : damaged) {
        SCOPED_TRACE(name);
        const auto file = folder.path() / (std::string(name) + ".store");
        writeForeignStore(file, table, rows);
        const std::string before = fileText(file);
        {
            // Opening is outside the try block because it has to succeed: the table has the
            // expected columns, and the wrong value is met when the rows are fetched. The scope
            // closes the container before the bytes are compared.
            ModelContainer container(notesSchema(), file);
            try {
                container.mainContext().fetch(newestFirst);
                ADD_FAILURE() << "fetched";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.kind(), StoreError::Kind::corrupt);
                EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
            }
        }
        EXPECT_EQ(fileText(file), before);
    }

    // A whole number where a real belongs is that number.
    const auto file = folder.path() / "whole.store";
    writeForeignStore(file, table, "INSERT INTO Note VALUES ('k', 'v', 1, 2, NULL)");
    ModelContainer container(notesSchema(), file);
    const auto records = container.mainContext().fetch(newestFirst);
    ASSERT_EQ(records.size(), 1u);
    // Values follow the schema's order, so index 3 is the weight. std::get<double> would throw if
    // the value had come back as an integer.
    EXPECT_EQ(std::get<double>(records[0].values[3]), 2.0);
}

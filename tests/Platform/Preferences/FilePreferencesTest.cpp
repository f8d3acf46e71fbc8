// FilePreferencesTest.cpp - the JSON preferences file: round trips, damaged files, atomic writes.
#include "Platform/Preferences/FilePreferences.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/Preferences/PreferencesFile.h"
#include "Support/TemporaryFolder.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <functional>

#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Platform::Foundation;
using namespace Platform::Preferences;
using Tavrin::Testing::TemporaryFolder;

namespace {

using Tavrin::Testing::fileText;

// Replaces what the file held. Binary mode keeps the bytes as given, and the stream closes on
// return, so a reader opened next sees the whole content. The parent folder must exist already.
void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream output(path, std::ios::binary);
    output << content;
}

// Directory iteration has no fixed order, so the names are sorted to compare equal to a literal
// list.
std::vector<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Collects log records for one test.
class LogCapture {
public:
    // The sink is shared by the whole process and holds a pointer to this object. Create the
    // capture before the preferences under test, or records logged while they load are missed.
    LogCapture()
    {
        m_previous = Logger::setSink([this](const LogRecord& record) { m_records.push_back(record); });
    }
    // Puts the earlier sink back; otherwise the logger would go on calling into a destroyed
    // object.
    ~LogCapture() { Logger::setSink(std::move(m_previous)); }
    const std::vector<LogRecord>& records() const { return m_records; }

private:
    Logger::Sink m_previous;
    std::vector<LogRecord> m_records;
};

} // namespace

TEST(FilePreferences, everyValueTypeSurvivesARoundTripThroughTheFile)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "Tavrin" / "preferences.json";
    const PreferenceList mixed { "ventriq", 3, 2.5, false, PreferenceValue(PreferenceList { "inner" }),
        PreferenceValue(PreferenceData { 0xff }) };
    // The file stores binary data as an object with a "$data" key. An ordinary map that has such a
    // key, or one that begins with more dollar signs, must still come back as the same map.
    const PreferenceMap nested {
        { "ventriq", "large-v3" },
        { "$data", "a map key that looks like the data tag" },
        { "$$x", PreferenceValue(PreferenceMap { { "deep", 1 } }) },
    };
    // Every byte value once, so zero bytes and bytes above 0x7f are covered too.
    PreferenceData bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    {
        // The inner scope ends this object before the reload, so the values read below can only
        // come from the file.
        FilePreferences preferences(file);
        preferences.setString("selectedLocaleIdentifier", "de_CH");
        preferences.setString("unicode", "Grüße \u2013 \xF0\x9F\x8E\x99");
        preferences.setFlag("paragraphBreaksEnabled", false);
        preferences.setInteger("hotkeyKeyCode", 49);
        // -2^63 has no positive counterpart in 64 bits, so code that reads the digits first and
        // negates afterwards would overflow.
        preferences.setInteger("big", std::numeric_limits<std::int64_t>::min());
        preferences.setDouble("ratio", 0.1);
        // Must not be written as a plain 3, which would come back as an integer.
        preferences.setDouble("whole", 3.0);
        preferences.setList("mixed", mixed);
        preferences.setMap("nested", nested);
        preferences.setData("replacementRules", bytes);
        preferences.setData("empty", {});
        preferences.flush();
        EXPECT_TRUE(preferences.lastWriteSucceeded());
    }
    FilePreferences reloaded(file);
    EXPECT_EQ(reloaded.string("selectedLocaleIdentifier"), "de_CH");
    EXPECT_EQ(reloaded.string("unicode"), "Grüße \u2013 \xF0\x9F\x8E\x99");
    EXPECT_EQ(reloaded.flag("paragraphBreaksEnabled"), false);
    EXPECT_EQ(reloaded.integer("hotkeyKeyCode"), 49);
    EXPECT_EQ(reloaded.integer("big"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(reloaded.number("ratio"), 0.1);
    EXPECT_EQ(reloaded.integer("whole"), std::nullopt) << "a double stays a double";
    EXPECT_EQ(reloaded.number("whole"), 3.0);
    EXPECT_EQ(reloaded.list("mixed"), mixed);
    EXPECT_EQ(reloaded.map("nested"), nested);
    EXPECT_EQ(reloaded.data("replacementRules"), bytes);
    // Empty data is a stored value: a missing key would give nullopt, which does not equal an
    // empty PreferenceData.
    EXPECT_EQ(reloaded.data("empty"), PreferenceData {});
    EXPECT_FALSE(reloaded.brokenFileKeptAside());
}

TEST(FilePreferences, aMissingFileGivesDefaultsAndIsCreatedWithTheFirstWrite)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "a" / "b" / "preferences.json";
    FilePreferences preferences(file);
    EXPECT_FALSE(preferences.contains("anything"));
    // Opening the preferences creates nothing on disk; neither "a" nor "b" was made by the test.
    EXPECT_FALSE(std::filesystem::exists(file));
    preferences.setFlag("keyClickEnabled", true);
    preferences.flush();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(PreferencesFile::decode(fileText(file))->at("keyClickEnabled"), PreferenceValue(true));
}

TEST(FilePreferences, writesReplaceTheFileByRenameAndLeaveNoTemporaryFiles)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "preferences.json";
    writeFile(file, R"({"old": 1})");
    // A second name for the old file: an in-place rewrite would change what it shows.
    const auto oldName = folder.path() / "old-copy";
    // A hard link shares the file's inode. A rename over preferences.json gives that name a new
    // inode and leaves this one with the old bytes.
    ASSERT_EQ(::link(file.c_str(), oldName.c_str()), 0);

    FilePreferences preferences(file);
    // Only the last value, 49, has to be on disk after the flush.
    for (int i = 0; i < 50; ++i)
        preferences.setInteger("counter", i);
    preferences.flush();

    EXPECT_EQ(fileText(oldName), R"({"old": 1})");
    auto onDisk = PreferencesFile::decode(fileText(file));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->at("counter"), PreferenceValue(49));
    // A key that was loaded but never set is carried over into the rewritten file.
    EXPECT_EQ(onDisk->at("old"), PreferenceValue(1));
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string> { "old-copy", "preferences.json" }));
    struct stat info { };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask 0077 covers the group and other permission bits, so a mode such as 0600 gives 0 and
    // 0644 does not.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the file is private to the user";
}

TEST(FilePreferences, aDamagedFileIsKeptAsideAndReadsFallBackToDefaults)
{
    // Valid JSON counts as damaged too when its top level is not an object, and so does an empty
    // file, unlike a missing one. In the UTF-8 case 0xC3 opens a two-byte sequence, but 0x28 is a
    // plain parenthesis and cannot continue it.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "not JSON", "{\"paragraphBreaksEnabled\": fals" },
        { "JSON but not an object", R"(["paragraphBreaksEnabled", false])" },
        { "a bare value", "true" },
        { "invalid UTF-8", "{\"key\": \"\xC3\x28\"}" },
        { "empty", "" },
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        TemporaryFolder folder;
        const auto file = folder.path() / "preferences.json";
        writeFile(file, content);
        LogCapture log;

        FilePreferences preferences(file);
        EXPECT_FALSE(preferences.contains("paragraphBreaksEnabled"));
        EXPECT_FALSE(preferences.contains("key"));
        ASSERT_TRUE(preferences.brokenFileKeptAside());
        EXPECT_EQ(fileText(*preferences.brokenFileKeptAside()), content) << "the damaged file is kept unchanged";
        EXPECT_TRUE(preferences.brokenFileKeptAside()->filename().string().starts_with("preferences.json.broken-"));
        // The damaged file is moved, not copied, so its old name is free for the next write.
        EXPECT_FALSE(std::filesystem::exists(file));
        ASSERT_FALSE(log.records().empty());
        EXPECT_EQ(log.records().back().level, LogLevel::warning);

        preferences.setFlag("paragraphBreaksEnabled", true);
        preferences.flush();
        // A second object reads the file afresh, which shows that saving works again after the
        // damage.
        EXPECT_EQ(FilePreferences(file).flag("paragraphBreaksEnabled"), true);
        EXPECT_TRUE(std::filesystem::exists(*preferences.brokenFileKeptAside()));
    }
}

TEST(FilePreferences, entriesThatCannotBeMappedAreSkippedAndWrongTypesReadAsAbsent)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "preferences.json";
    // 10000 nested lists, far beyond the limit of 64 checked below. A reader that recursed without
    // a limit could run out of stack here.
    std::string deep = "1";
    for (int i = 0; i < 10000; ++i)
        deep = "[" + deep + "]";
    writeFile(file,
        R"({
        "nothing": null,
        "badData": {"$data": "!!!"},
        "notData": {"$data": 5},
        "deep": )"
            + deep + R"(,
        "paragraphBreaksEnabled": "yes",
        "hotkeyKeyCode": 49.5,
        "huge": 18446744073709551615,
        "installedEngineIDs": ["ventriq", null, 3, {"x": 1}, "parakeetTDT"]
    })");
    FilePreferences preferences(file);
    // Entries that cannot be used do not make the file damaged: the top level is a valid object,
    // so the rest is still read.
    EXPECT_FALSE(preferences.brokenFileKeptAside());
    EXPECT_FALSE(preferences.contains("nothing"));
    EXPECT_FALSE(preferences.contains("badData"));
    EXPECT_FALSE(preferences.contains("notData"));
    // Only the part below the nesting limit is dropped; the outer lists stay.
    int depth = 0;
    // Each pass counts one list and steps into its first element. The innermost list kept has lost
    // its content and is empty; it is counted as well, then ends the loop.
    for (auto value = preferences.value("deep"); value && value->asList(); ++depth)
        value = value->asList()->empty() ? std::nullopt : std::optional(value->asList()->front());
    EXPECT_EQ(depth, 64);
    EXPECT_EQ(preferences.flag("paragraphBreaksEnabled"), std::nullopt);
    EXPECT_EQ(preferences.string("paragraphBreaksEnabled"), "yes");
    EXPECT_EQ(preferences.integer("hotkeyKeyCode"), std::nullopt);
    // 2^64 - 1 is above the int64 maximum, so it reads as absent here but still as a double,
    // rounded to 2^64.
    EXPECT_EQ(preferences.integer("huge"), std::nullopt);
    EXPECT_EQ(preferences.number("huge"), 18446744073709551615.0);
    EXPECT_EQ(preferences.list("installedEngineIDs")->size(), 4u) << "null elements are dropped";
    // Reading as strings also skips the 3 and the map, leaving two of the four elements.
    EXPECT_EQ(preferences.stringList("installedEngineIDs"), (std::vector<std::string> { "ventriq", "parakeetTDT" }));
}

TEST(FilePreferences, aFileThatCannotBeReadIsLeftUntouchedAndNeverWrittenOver)
{
    // make puts something unreadable at the preferences path; expectUnchanged checks that it is
    // still the same thing afterwards.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::function<void(const std::filesystem::path&)> expectUnchanged;
    };
    const std::vector<Case> cases {
        { "a folder in its place",
            [](const std::filesystem::path& file) {
                std::filesystem::create_directory(file);
                writeFile(file / "inside", "kept");
            },
            [](const std::filesystem::path& file) {
                EXPECT_TRUE(std::filesystem::is_directory(file));
                EXPECT_EQ(fileText(file / "inside"), "kept");
            } },
        // Reading this file fails with an I/O error whoever runs the test.
        { "a link to a file whose reads fail",
            [](const std::filesystem::path& file) { std::filesystem::create_symlink("/proc/self/mem", file); },
            [](const std::filesystem::path& file) {
                // is_symlink looks at the link itself. A write that renamed a new file over the
                // path would have replaced the link with a regular file.
                EXPECT_TRUE(std::filesystem::is_symlink(file));
                EXPECT_EQ(std::filesystem::read_symlink(file), "/proc/self/mem");
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto file = folder.path() / "preferences.json";
        c.make(file);
        LogCapture log;
        {
            // The scope ends before the checks, so a write made by the destructor would be noticed
            // as well.
            FilePreferences preferences(file);
            EXPECT_FALSE(preferences.brokenFileKeptAside());
            EXPECT_FALSE(preferences.contains("paragraphBreaksEnabled"));
            preferences.setFlag("paragraphBreaksEnabled", false);
            EXPECT_EQ(preferences.flag("paragraphBreaksEnabled"), false) << "changes live on in memory";
            preferences.flush();
            // The flush has to report failure: writing now would replace content that was never
            // read.
            EXPECT_FALSE(preferences.lastWriteSucceeded());
        }
        c.expectUnchanged(file);
        // Counts the folder's entries; a file set aside or a leftover temporary would make it 2.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "nothing set aside";
        ASSERT_FALSE(log.records().empty());
        // An unreadable file is logged as an error, a damaged one as a warning.
        EXPECT_EQ(log.records().front().level, LogLevel::error);
    }
}

TEST(FilePreferences, aFailedWriteIsLoggedAndKeepsTheValuesInMemory)
{
    TemporaryFolder folder;
    writeFile(folder.path() / "blocker", "a file where the folder should be");
    LogCapture log;
    // "blocker" is a regular file, so no folder of that name can be made. This fails for every
    // user, root included, which permission bits would not ensure.
    FilePreferences preferences(folder.path() / "blocker" / "preferences.json");
    preferences.setString("mainWindowPane", "history");
    preferences.flush();
    EXPECT_FALSE(preferences.lastWriteSucceeded());
    EXPECT_EQ(preferences.string("mainWindowPane"), "history");
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records().back().level, LogLevel::error);
    EXPECT_EQ(log.records().back().message.find("history"), std::string::npos) << "values never reach the log";
}

TEST(FilePreferences, textThatIsNotUtf8IsWrittenWithReplacementCharacters)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "preferences.json";
    {
        FilePreferences preferences(file);
        // Only the stray 0xC3 becomes U+FFFD (EF BF BD); the parenthesis after it is kept.
        preferences.setString("bad", "\xC3\x28");
        // 0xFF never occurs in UTF-8. Keys are repaired like values, so this entry is found under
        // its new name after a reload.
        preferences.setString("key\xFF", "ok");
        preferences.flush();
        EXPECT_TRUE(preferences.lastWriteSucceeded());
    }
    FilePreferences reloaded(file);
    EXPECT_FALSE(reloaded.brokenFileKeptAside());
    EXPECT_EQ(reloaded.string("bad"), "\xEF\xBF\xBD(");
    EXPECT_EQ(reloaded.string("key\xEF\xBF\xBD"), "ok");
}

TEST(FilePreferences, nonFiniteDoublesAreNotWritten)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "preferences.json";
    {
        // JSON has no NaN. There is no flush here, so the finite value must reach the file by the
        // time this object is destroyed.
        FilePreferences preferences(file);
        preferences.setDouble("nan", std::numeric_limits<double>::quiet_NaN());
        preferences.setDouble("finite", 1.5);
    }
    FilePreferences reloaded(file);
    EXPECT_FALSE(reloaded.contains("nan"));
    EXPECT_EQ(reloaded.number("finite"), 1.5);
}

TEST(PreferencesFile, base64MatchesTheStandardAlphabetAndRejectsMalformedText)
{
    // One, two and three bytes give two, one and no padding signs. FF FE FD splits into the
    // six-bit values 63, 63, 59, 61, and 63 is "/" in the standard alphabet.
    const std::vector<std::pair<std::string, std::string>> pairs {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "\xff\xfe\xfd", "//79" },
    };
    for (const auto& [plain, encoded] : pairs) {
        PreferenceData bytes(plain.begin(), plain.end());
        EXPECT_EQ(PreferencesFile::base64Encode(bytes), encoded);
        EXPECT_EQ(PreferencesFile::base64Decode(encoded), bytes);
    }
    // In order: length not a multiple of four; a single digit, whose 6 bits cannot fill a byte; a
    // digit after padding; a character outside the alphabet; padding first; and padding in the
    // middle.
    for (std::string bad : { "Zg=", "Z===", "Zg=a", "Zm9v!A==", "=Zm9", "Zg==Zg==" })
        EXPECT_EQ(PreferencesFile::base64Decode(bad), std::nullopt) << bad;
}

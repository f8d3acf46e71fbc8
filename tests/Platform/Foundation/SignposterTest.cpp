#include "Platform/Foundation/Signposter.h"

#include <gtest/gtest.h>

using namespace Platform::Foundation;

TEST(Signposter, recordingSignposterKeepsIntervalsInCallOrderWithDistinctIds)
{
    RecordingSignposter signposter;
    using Kind = RecordingSignposter::Entry::Kind;
    auto outer = signposter.beginInterval("transcribe");
    {
        SignpostInterval inner(signposter, "encode");
    }
    signposter.endInterval("transcribe", outer);
    auto entries = signposter.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (RecordingSignposter::Entry { Kind::begin, "transcribe", outer }));
    EXPECT_EQ(entries[1].kind, Kind::begin);
    EXPECT_EQ(entries[1].name, "encode");
    EXPECT_NE(entries[1].id, outer);
    EXPECT_EQ(entries[2], (RecordingSignposter::Entry { Kind::end, "encode", entries[1].id }));
    EXPECT_EQ(entries[3], (RecordingSignposter::Entry { Kind::end, "transcribe", outer }));
}

TEST(Signposter, logSignposterWritesBeginAndEndAtDebugLevel)
{
    std::vector<LogRecord> records;
    auto previous = Logger::setSink([&](const LogRecord& record) { records.push_back(record); });
    Logger::setMinimumLevel(LogLevel::debug);
    LogSignposter signposter("org.tavrin.test", "Signposts");
    auto id = signposter.beginInterval("decode");
    signposter.endInterval("decode", id);
    signposter.endInterval("decode", 999); // unknown id: logged without a length
    Logger::setMinimumLevel(LogLevel::info);
    Logger::setSink(std::move(previous));

    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) {
        EXPECT_EQ(record.level, LogLevel::debug);
        EXPECT_EQ(record.category, "Signposts");
    }
    EXPECT_EQ(records[0].message, "begin decode #" + std::to_string(id));
    EXPECT_TRUE(records[1].message.starts_with("end decode #" + std::to_string(id) + " ")) << records[1].message;
    EXPECT_TRUE(records[1].message.ends_with(" ms"));
    EXPECT_EQ(records[2].message, "end decode #999");
}

/*
 * Checks the engine's logging from filtering and text joining to delivery. Messages go to a
 * callback when one is installed and otherwise to the platform log, so the tests use LogCapture
 * for the first route and PlatformSinkRecorder for the second. Level and callback belong to one
 * shared logger, which is why tests that change them have to put them back. The remaining tests
 * check pure text results, such as number forms and timing columns.
 */
#include "CorvaneCore/Logging.h"
#include "Support/LogCapture.h"
#include "Platform/Foundation/Logger.h"
#include "CorvaneCore/ModelState.h"

#include <gtest/gtest.h>

#include <limits>

using CorvaneCore::Logging;
using Tavrin::Testing::LogCapture;
using Level = CorvaneCore::Logging::LogLevel;

namespace {

// Records what reaches the platform log while alive.
class PlatformSinkRecorder {
public:
    PlatformSinkRecorder()
    {
        // The sink captures this, so the recorder must stay in place while installed. The previous
        // sink is kept for the destructor to put back.
        m_previous = Platform::Foundation::Logger::setSink(
            [this](const Platform::Foundation::LogRecord& record) { records.push_back(record); });
        // Lowered to debug so that the platform's own filter does not hide a message the test
        // looks for.
        Platform::Foundation::Logger::setMinimumLevel(Platform::Foundation::LogLevel::debug);
    }
    ~PlatformSinkRecorder()
    {
        Platform::Foundation::Logger::setSink(std::move(m_previous));
        Platform::Foundation::Logger::setMinimumLevel(Platform::Foundation::LogLevel::info);
    }
    std::vector<Platform::Foundation::LogRecord> records;

private:
    Platform::Foundation::Logger::Sink m_previous;
};

} // namespace

TEST(Logging, eachLevelLetsThroughOnlyMessagesAtOrAboveIt)
{
    struct Case {
        Level level;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { Level::debug, { "d", "i", "e" } },
        { Level::info, { "i", "e" } },
        { Level::error, { "e" } },
        { Level::none, {} },
    };
    for (const auto& c : cases) {
        // A new capture in each round starts with no messages, so the cases do not add to each
        // other.
        LogCapture capture(c.level);
        Logging::debug("d");
        Logging::info("i");
        Logging::error("e");
        EXPECT_EQ(capture.messages(), c.expected) << static_cast<int>(c.level);
    }
}

TEST(Logging, joinsItemsTextFormsWithOneSpaceAndAddsNothingElse)
{
    LogCapture capture;
    Logging::info(1, "a", 2.5);
    // A call without items still sends a message, the empty string, which appears as the second
    // entry below.
    Logging::info();
    Logging::info(Logging::Separator { ", " }, "x", true, 3.0f);
    Logging::info("state:", CorvaneCore::ModelState::prewarming);
    // The float 3.0f keeps its ".0", the bool is spelled out, and the state prints its
    // description, "Specializing", rather than its enumerator name prewarming.
    EXPECT_EQ(capture.messages(), (std::vector<std::string> { "1 a 2.5", "", "x, true, 3.0", "state: Specializing" }));
}

TEST(Logging, describesNumbersByTheirShortestRoundTripText)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // The float and the double 0.1 hold different values, yet each gives "0.1" because that is the
    // shortest text that reads back as the same value in its own type. Negative zero keeps its
    // sign.
    const std::vector<Case> cases {
        { CorvaneCore::describe(3.0), "3.0" },
        { CorvaneCore::describe(0.1f), "0.1" },
        { CorvaneCore::describe(0.1), "0.1" },
        { CorvaneCore::describe(1e20), "1e+20" },
        { CorvaneCore::describe(-0.0), "-0.0" },
        { CorvaneCore::describe(std::numeric_limits<double>::infinity()), "inf" },
        { CorvaneCore::describe(-std::numeric_limits<float>::infinity()), "-inf" },
        { CorvaneCore::describe(std::numeric_limits<double>::quiet_NaN()), "nan" },
        { CorvaneCore::describe(std::int64_t { -42 }), "-42" },
        { CorvaneCore::describe(false), "false" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(Logging, aCallbackReceivesEachMessageOnceAndThePlatformLogNothing)
{
    // Declared outside the inner block so that it outlives the capture and sees both routes:
    // nothing while the callback is set, then one record after it is gone.
    PlatformSinkRecorder platform;
    {
        LogCapture capture(Level::debug);
        Logging::error("only to the host");
        EXPECT_EQ(capture.messages(), std::vector<std::string> { "only to the host" });
        EXPECT_TRUE(platform.records.empty());
    }
    // Without a callback the message goes to the platform log under the engine's subsystem.
    Logging::shared().setLogLevel(Level::info);
    Logging::info("to the platform");
    // Silences the logger again before the assertions, so a failed ASSERT that leaves the test
    // early does not leave the level at info.
    Logging::shared().setLogLevel(Level::none);
    ASSERT_EQ(platform.records.size(), 1u);
    EXPECT_EQ(platform.records[0].message, "to the platform");
    EXPECT_EQ(platform.records[0].subsystem, "org.tavrin.ventriq");
    EXPECT_EQ(platform.records[0].category, "Corvane");
    EXPECT_EQ(platform.records[0].level, Platform::Foundation::LogLevel::info);
}

TEST(Logging, filteredMessagesAreNeverFormatted)
{
    // Counts calls to description() through a pointer, so the count survives even if the logger
    // copies the object.
    struct Counting {
        int* calls;
        std::string description() const
        {
            ++*calls;
            return "x";
        }
    };
    int calls = 0;
    LogCapture capture(Level::info);
    Logging::debug(Counting { &calls });
    // The level test has to come before the text is built; otherwise a dropped debug message would
    // still pay for its formatting.
    EXPECT_EQ(calls, 0);
    Logging::info(Counting { &calls });
    EXPECT_EQ(calls, 1);
}

TEST(Logging, rawValuesOneToFourAreTheOnlyLevels)
{
    EXPECT_EQ(Logging::logLevelFromRawValue(1), Level::debug);
    EXPECT_EQ(Logging::logLevelFromRawValue(4), Level::none);
    EXPECT_EQ(Logging::logLevelFromRawValue(0), std::nullopt);
    EXPECT_EQ(Logging::logLevelFromRawValue(5), std::nullopt);
}

TEST(Logging, timingLinesRightAlignEveryColumn)
{
    // The first argument is in seconds and the last in milliseconds: 0.5 s is 500 ms, over 10 runs
    // that is 50 ms each, and 500 of 2000 is 25%.
    EXPECT_EQ(Logging::formatTimeWithPercentage(0.5, 10, 2000), "  500.00 ms /     10 runs (   50.00 ms/run) 25.00%");
    // Zero runs give 0.00 ms per run instead of a division by zero.
    EXPECT_EQ(Logging::formatTimeWithPercentage(0.5, 0, 2000), "  500.00 ms /      0 runs (    0.00 ms/run) 25.00%");
    // A zero whole-pipeline time still gives a line.
    EXPECT_EQ(Logging::formatTimeWithPercentage(0, 0, 0), "    0.00 ms /      0 runs (    0.00 ms/run)   nan%");
    // The percentage is divided without a guard: 0 of 0 gives nan, while 1000 ms of 0 gives inf.
    EXPECT_EQ(Logging::formatTimeWithPercentage(1, 1, 0), " 1000.00 ms /      1 runs ( 1000.00 ms/run)   inf%");
}

TEST(Logging, memoryUsageIsLoggedAtDebugWithTheResidentMegabytes)
{
    LogCapture capture(Level::debug);
    Logging::logMemoryUsage("after load");
    auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string prefix = "after load - Memory usage: ";
    ASSERT_TRUE(messages[0].starts_with(prefix) && messages[0].ends_with(" MB")) << messages[0];
    // The 3 is the length of " MB". Cutting off prefix and suffix leaves the bare figure, which
    // must consist of digits alone.
    const std::string figure = messages[0].substr(prefix.size(), messages[0].size() - prefix.size() - 3);
    EXPECT_FALSE(figure.empty());
    EXPECT_EQ(figure.find_first_not_of("0123456789"), std::string::npos) << figure;
    EXPECT_GT(Logging::memoryUsageMegabytes(), 0u);

    LogCapture quieter(Level::info);
    Logging::logMemoryUsage("hidden");
    EXPECT_TRUE(quieter.messages().empty());
}

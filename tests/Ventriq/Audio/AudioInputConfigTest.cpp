// AudioInputConfigTest.cpp - the channel mode's JSON form: one member named after the case, its payload
// under "_0", and the refusals of a form with no case or with both.
#include "Ventriq/Audio/AudioInputConfig.h"

#include <gtest/gtest.h>

using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;

using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;
using Ventriq::ChannelMode;

// Checks both directions from one table, so what is written can also be read back. The lists keep
// order and repeats: { 1, 1, 0 } stays [1,1,0].
TEST(ChannelMode, eachCaseIsOneMemberWithItsPayloadUnderUnderscoreZero)
{
    struct Case {
        const char* name;
        ChannelMode mode;
        const char* json;
    };
    // The last two rows differ by a little: an empty list writes "_0" as [], while sumChannels()
    // without a list leaves "_0" out. Merging them would lose the difference between no channels
    // chosen and all channels.
    const Case cases[] = {
        { "one channel", ChannelMode::specificChannel(1), R"({"specificChannel":{"_0":1}})" },
        { "chosen channels", ChannelMode::sumChannels(std::vector<std::int64_t> { 1, 1, 0 }),
            R"({"sumChannels":{"_0":[1,1,0]}})" },
        { "an empty list stays a list", ChannelMode::sumChannels(std::vector<std::int64_t> {}),
            R"({"sumChannels":{"_0":[]}})" },
        { "all channels", ChannelMode::sumChannels(), R"({"sumChannels":{}})" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Compares the exact text, so spacing counts as well as content.
        EXPECT_EQ(testCase.mode.toJson().dump(), testCase.json);
        EXPECT_EQ(ChannelMode::fromJson(Json::parse(testCase.json)), testCase.mode);
    }
    // A null list is no list; members that name no case are not counted.
    EXPECT_EQ(
        ChannelMode::fromJson(Json::parse(R"({"sumChannels":{"_0":null},"other":1})")), ChannelMode::sumChannels());
}

// The check on the number of cases comes before the payload. An unknown member such as
// "allChannels" counts as zero cases, and two known ones are too many; a lone "specificChannel"
// passes that check and then fails for want of "_0".
TEST(ChannelMode, aFormWithoutExactlyOneCaseOrWithoutTheChannelIndexIsRefused)
{
    struct Case {
        const char* name;
        const char* json;
        JsonCodingError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        { "both cases", R"({"specificChannel":{"_0":0},"sumChannels":{}})", JsonCodingError::Kind::typeMismatch,
            "Invalid number of keys found, expected one." },
        { "no case", R"({"allChannels":{}})", JsonCodingError::Kind::typeMismatch,
            "Invalid number of keys found, expected one." },
        { "no channel index", R"({"specificChannel":{}})", JsonCodingError::Kind::keyNotFound,
            "No value associated with key \"_0\"." },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            ChannelMode::fromJson(Json::parse(testCase.json));
            // Reached when nothing was thrown. It marks the test as failed without ending it, so
            // the remaining rows still run.
            ADD_FAILURE() << "decoded";
        } catch (const JsonCodingError& error) {
            EXPECT_EQ(error.kind(), testCase.kind);
            // Compares the characters; comparing the two char pointers would test addresses.
            EXPECT_STREQ(error.what(), testCase.message);
        }
    }
}

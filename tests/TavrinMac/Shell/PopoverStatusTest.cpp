#include "TavrinMac/Shell/PopoverStatus.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace TavrinMac;

TEST(PopoverStatus, elapsedTimeIsWholeMinutesAndSecondsWithoutAnUpperBound)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, const char*>> cases { { 0, "00:00" }, { 59.9, "00:59" }, { 3599, "59:59" },
        { 3600, "60:00" }, { 6000, "100:00" }, { nan, "00:00" }, { -5, "00:00" }, { -infinity, "00:00" },
        { 1e300, "10000000:00" }, { infinity, "10000000:00" } };
    for (auto [seconds, text] : cases)
        EXPECT_EQ(PopoverStatus::formatElapsed(seconds), text) << seconds;
}

TEST(PopoverStatus, contentFollowsTheSessionState)
{
    using Kind = PopoverStatus::Kind;
    const std::optional<std::string> newest = "newest record";
    EXPECT_EQ(PopoverStatus::forState(RecordingState::recording(), newest).kind, Kind::recordingRow);
    EXPECT_EQ(PopoverStatus::forState(RecordingState::processing(), newest).kind, Kind::transcribingRow);

    const PopoverStatus done = PopoverStatus::forState(RecordingState::done("delivered"), newest);
    EXPECT_EQ(done.kind, Kind::lastTranscript);
    EXPECT_EQ(done.transcript, "delivered") << "done shows the delivered text, not the store's newest";

    const PopoverStatus idle = PopoverStatus::forState(RecordingState::idle(), newest);
    EXPECT_EQ(idle.kind, Kind::lastTranscript);
    EXPECT_EQ(idle.transcript, "newest record");
    EXPECT_EQ(PopoverStatus::forState(RecordingState::idle(), std::nullopt).kind, Kind::nothing);

    const PopoverStatus missing
        = PopoverStatus::forState(RecordingState::error(RecordingError::modelMissing()), newest);
    EXPECT_EQ(missing.kind, Kind::errorBlock);
    EXPECT_EQ(missing.errorMessage, "No speech model installed");
    EXPECT_TRUE(missing.showsModelCatalogButton);

    const PopoverStatus noText
        = PopoverStatus::forState(RecordingState::error(RecordingError::noTextRecognized()), newest);
    EXPECT_EQ(noText.errorMessage, "No text was recognized — the dictation was not saved");
    EXPECT_FALSE(noText.showsModelCatalogButton);
}

#include "Support/TemporaryFolder.h"
#include "Support/Files.h"
#include "Ventriq/Writers/WriteJSON.h"
#include "Ventriq/Writers/WriteSRT.h"
#include "Ventriq/Writers/WriteVTT.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

using Tavrin::Testing::TemporaryFolder;
using Ventriq::TranscriptionResult;
using Ventriq::TranscriptionSegment;
using Ventriq::WordTiming;

namespace {

using Tavrin::Testing::fileText;

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TranscriptionSegment segment(float start, float end, std::string text, std::optional<std::vector<WordTiming>> words)
{
    TranscriptionSegment made;
    made.start = start;
    made.end = end;
    made.text = std::move(text);
    made.tokens = { 1, 2 };
    made.words = std::move(words);
    return made;
}

// Two segments: the first with word timings, the second, an hour in, without.
std::shared_ptr<TranscriptionResult> twoSegments()
{
    std::vector<WordTiming> words { { " Hello", { 1 }, 0.0f, 0.8f, 0.9f }, { " world.", { 2 }, 0.8f, 2.5f, 0.8f } };
    return std::make_shared<TranscriptionResult>(" Hello world. Later.",
        std::vector {
            segment(0.0f, 2.5f, " Hello world.", words), segment(3601.0f, 3602.25f, " Later.", std::nullopt) },
        "en");
}

} // namespace

TEST(ResultWriters, subtitleCuesFollowWordsWhereSegmentsHaveThem)
{
    TemporaryFolder folder;
    auto result = twoSegments();

    Ventriq::WriteSRT srt(folder.path().string());
    auto srtOutcome = srt.writeResult(*result, "talk");
    ASSERT_TRUE(srtOutcome.isSuccess());
    EXPECT_EQ(fileText(folder.path() / "talk.srt"),
        "1\n00:00:00,000 --> 00:00:00,800\n Hello\n\n"
        "2\n00:00:00,800 --> 00:00:02,500\n world.\n\n"
        "3\n01:00:01,000 --> 01:00:02,250\n Later.\n\n");
    EXPECT_EQ(srtOutcome.value(), "file://" + (folder.path() / "talk.srt").string());

    Ventriq::WriteVTT vtt(folder.path().string());
    ASSERT_TRUE(vtt.writeResult(*result, "talk").isSuccess());
    EXPECT_EQ(fileText(folder.path() / "talk.vtt"),
        "WEBVTT\n\n"
        "00:00.000 --> 00:00.800\n Hello\n\n"
        "00:00.800 --> 00:02.500\n world.\n\n"
        "01:00:01.000 --> 01:00:02.250\n Later.\n\n");
}

TEST(ResultWriters, emptyResultsAndEmptyWordListsWriteTheirPlainForms)
{
    TemporaryFolder folder;
    TranscriptionResult empty;
    ASSERT_TRUE(Ventriq::WriteSRT(folder.path().string()).writeResult(empty, "empty").isSuccess());
    ASSERT_TRUE(Ventriq::WriteVTT(folder.path().string()).writeResult(empty, "empty").isSuccess());
    ASSERT_TRUE(Ventriq::WriteJSON(folder.path().string()).writeResult(empty, "empty").isSuccess());
    EXPECT_EQ(fileText(folder.path() / "empty.srt"), "");
    EXPECT_EQ(fileText(folder.path() / "empty.vtt"), "WEBVTT\n\n");
    EXPECT_EQ(CorvaneCore::Json::parse(fileText(folder.path() / "empty.json"))["segments"].size(), 0u);

    TranscriptionResult noWords("", { segment(0.0f, 2.5f, " Hello.", std::vector<WordTiming> {}) });
    ASSERT_TRUE(Ventriq::WriteSRT(folder.path().string()).writeResult(noWords, "cue").isSuccess());
    EXPECT_EQ(fileText(folder.path() / "cue.srt"), "1\n00:00:00,000 --> 00:00:02,500\n Hello.\n\n");
}

TEST(ResultWriters, timestampsCarryHoursWhenForcedOrNeeded)
{
    Ventriq::WriteSRT writer("/");
    EXPECT_EQ(writer.formatTimestamp(3725.5f, true, ","), "01:02:05,500");
    EXPECT_EQ(writer.formatTimestamp(65.25f, false, "."), "01:05.250");
    EXPECT_EQ(writer.formatTimestamp(7201.0f, false, "."), "02:00:01.000");
    EXPECT_EQ(writer.formatTimestamp(0.0f, true, ","), "00:00:00,000");
    EXPECT_EQ(writer.vttCue(0.0f, 2.5f, " Hello."), "00:00.000 --> 00:02.500\n Hello.\n\n");
    EXPECT_EQ(writer.srtCue(1, 0.0f, 2.5f, " Hello."), "1\n00:00:00,000 --> 00:00:02,500\n Hello.\n\n");
}

TEST(ResultWriters, jsonIsPrettyPrintedAndReadsBackAsTheSameResult)
{
    TemporaryFolder folder;
    auto result = twoSegments();
    result->setText(" a/b");
    auto outcome = Ventriq::WriteJSON(folder.path().string()).writeResult(*result, "talk");
    ASSERT_TRUE(outcome.isSuccess());
    EXPECT_TRUE(outcome.value().ends_with("/talk.json"));
    const std::string text = fileText(folder.path() / "talk.json");
    EXPECT_TRUE(text.starts_with("{\n  \"text\" : \" a\\/b\",\n  \"segments\" : [\n    {\n      \"id\" : 0,\n"))
        << text;
    EXPECT_TRUE(text.ends_with(",\n  \"seekTime\" : null\n}")) << text;
    EXPECT_NE(text.find("\"tokenLogProbs\" : [],\n"), std::string::npos);

    auto decoded = TranscriptionResult::fromJson(CorvaneCore::Json::parse(text));
    EXPECT_EQ(decoded->text(), " a/b");
    EXPECT_EQ(decoded->segments(), result->segments());
}

TEST(ResultWriters, aNumberThatIsNotFiniteFailsTheJsonWriteAndLeavesNoFile)
{
    TemporaryFolder folder;
    auto result = twoSegments();
    ASSERT_TRUE(Ventriq::WriteJSON(folder.path().string()).writeResult(*result, "talk").isSuccess());
    const std::string before = fileText(folder.path() / "talk.json");

    result->modifySegments([](std::vector<TranscriptionSegment>& segments) {
        segments[0].compressionRatio = std::numeric_limits<float>::infinity();
    });
    auto outcome = Ventriq::WriteJSON(folder.path().string()).writeResult(*result, "talk");
    ASSERT_FALSE(outcome.isSuccess());
    EXPECT_THROW(std::rethrow_exception(outcome.error()), CorvaneCore::JsonCodingError);
    EXPECT_EQ(fileText(folder.path() / "talk.json"), before);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "talk.json" });

    // The subtitle writers never read the scores.
    EXPECT_TRUE(Ventriq::WriteSRT(folder.path().string()).writeResult(*result, "talk").isSuccess());
    EXPECT_TRUE(Ventriq::WriteVTT(folder.path().string()).writeResult(*result, "talk").isSuccess());
}

TEST(ResultWriters, aFolderThatTakesNoFilesIsAnErrorNotASuccess)
{
    auto result = twoSegments();
    const std::vector<std::string> folders { "/proc", "/nonexistent-tavrin-folder/below" };
    for (const auto& folder : folders) {
        auto json = Ventriq::WriteJSON(folder).writeResult(*result, "talk");
        auto srt = Ventriq::WriteSRT(folder).writeResult(*result, "talk");
        auto vtt = Ventriq::WriteVTT(folder).writeResult(*result, "talk");
        for (const auto* outcome : { &json, &srt, &vtt }) {
            ASSERT_FALSE(outcome->isSuccess()) << folder;
            EXPECT_THROW(std::rethrow_exception(outcome->error()), std::system_error) << folder;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/talk.json"));
}

TEST(ResultWriters, fileUrlsEscapeCharactersOutsidePaths)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "my talks");
    auto outcome = Ventriq::WriteVTT((folder.path() / "my talks").string()).writeResult(*twoSegments(), "talk");
    ASSERT_TRUE(outcome.isSuccess());
    EXPECT_TRUE(outcome.value().ends_with("/my%20talks/talk.vtt")) << outcome.value();
    EXPECT_TRUE(outcome.value().starts_with("file:///"));
}

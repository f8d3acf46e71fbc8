/*
 * Checks transcription results: their JSON form, the words and log lines drawn from their
 * segments, and the timing report. Results are built from small made-up segments and either fresh
 * or fixed timings, then encoded, decoded or printed, with expected texts compared character by
 * character. The shared result class and its plain value counterpart differ in how they treat a
 * missing seek time. Log output is caught by a capture object that has to exist before the logging
 * call and whose level decides what gets through.
 */
#include "Ventriq/Results/TranscriptionResult.h"
#include "Support/LogCapture.h"
#include "Ventriq/Results/TranscriptionResultStruct.h"
#include "Ventriq/Results/TranscriptionState.h"

#include <gtest/gtest.h>

using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;

using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;
using Tavrin::Testing::LogCapture;
using Ventriq::TranscriptionResult;
using Ventriq::TranscriptionSegment;
using Ventriq::TranscriptionTimings;
using Ventriq::WordTiming;

namespace {

// Builds a segment with just the fields these tests look at. All tokens get the same id because
// only their number matters, for the token total in the report. Leaving out words gives nullopt,
// meaning no word timings, which isn't the same as an empty list.
TranscriptionSegment segment(std::int64_t id, float start, float end, std::string text, std::size_t tokenCount,
    std::optional<std::vector<WordTiming>> words = std::nullopt)
{
    TranscriptionSegment made;
    made.id = id;
    made.start = start;
    made.end = end;
    made.text = std::move(text);
    made.tokens.assign(tokenCount, 50);
    made.words = std::move(words);
    return made;
}

// Uses the real encoding of default timings, so JSON texts put together by hand stay complete when
// a timing field is added.
std::string freshTimingsJson() { return TranscriptionTimings {}.toJson().dump(); }

} // namespace

// An unset seek time is written as null, not left out, because decoding insists on the key; a
// result without one could otherwise not be read back.
TEST(TranscriptionResult, encodesItsFiveFieldsInOrderWithANullSeekTime)
{
    TranscriptionResult result(" Hi", { segment(0, 0.0f, 1.5f, " Hi", 2) }, "en");
    Json json = result.toJson();
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "text", "segments", "language", "timings", "seekTime" }));
    EXPECT_TRUE(json["seekTime"].is_null());

    auto decoded = TranscriptionResult::fromJson(json);
    EXPECT_EQ(decoded->text(), " Hi");
    EXPECT_EQ(decoded->segments(), result.segments());
    EXPECT_EQ(decoded->language(), "en");
    EXPECT_EQ(decoded->seekTime(), std::nullopt);

    // Checks the other branch of the optional: a set value is written as a number and survives the
    // round trip.
    result.setSeekTime(2.5f);
    EXPECT_EQ(TranscriptionResult::fromJson(result.toJson())->seekTime(), 2.5f);
}

// The two types part ways on the same text. The class throws keyNotFound, while the struct reads
// nullopt and, when encoded again, leaves the key out instead of writing null.
TEST(TranscriptionResult, aMissingSeekTimeIsRejectedWhileTheValueTwinAcceptsIt)
{
    const std::string withoutSeek
        = R"({"text":"a","segments":[],"language":"en","timings":)" + freshTimingsJson() + "}";
    try {
        TranscriptionResult::fromJson(Json::parse(withoutSeek));
        FAIL() << "seekTime is required";
    } catch (const JsonCodingError& error) {
        EXPECT_EQ(error.kind(), JsonCodingError::Kind::keyNotFound);
    }
    auto plain = Ventriq::TranscriptionResultStruct::fromJson(Json::parse(withoutSeek));
    EXPECT_EQ(plain.seekTime, std::nullopt);
    EXPECT_FALSE(plain.toJson().contains("seekTime"));

    // seekTime is present here, so the exception can only come from the empty timings object: its
    // fields are required as well.
    const std::string missingTimingsKey = R"({"text":"a","segments":[],"language":"en","timings":{},"seekTime":null})";
    EXPECT_THROW(TranscriptionResult::fromJson(Json::parse(missingTimingsKey)), JsonCodingError);
}

// The middle segment has no word list and must be passed over without ending the walk, so the
// third segment's word still follows the first's.
TEST(TranscriptionResult, allWordsJoinsTheWordsOfSegmentsThatHaveThem)
{
    WordTiming hello { " Hello", { 1 }, 0.0f, 0.5f, 0.9f };
    WordTiming world { " world", { 2 }, 0.5f, 1.0f, 0.8f };
    TranscriptionResult result("",
        { segment(0, 0, 1, "", 1, std::vector { hello }), segment(1, 1, 2, "", 1),
            segment(2, 2, 3, "", 1, std::vector { world }) });
    EXPECT_EQ(result.allWords(), (std::vector<WordTiming> { hello, world }));
    EXPECT_TRUE(TranscriptionResult().allWords().empty());
}

TEST(TranscriptionResult, logsOneDebugLinePerSegment)
{
    // Segment lines are logged at debug level, so the capture has to let that level through.
    LogCapture capture(CorvaneCore::Logging::LogLevel::debug);
    TranscriptionResult result("", { segment(0, 0.0f, 1.005f, " One.", 1), segment(1, 12.5f, 14.0f, " Two.", 1) });
    result.logSegments();
    // The double space is the format's own space followed by the text's leading one. 1.005f prints
    // as 1.00, not 1.01, because the nearest float lies just below 1.005.
    EXPECT_EQ(capture.messages(),
        (std::vector<std::string> { "[Segment 0] [0.00 --> 1.00]  One.", "[Segment 1] [12.50 --> 14.00]  Two." }));

    // At info level the same call yields nothing, since debug lines are filtered out.
    LogCapture infoOnly(CorvaneCore::Logging::LogLevel::info);
    result.logSegments();
    EXPECT_TRUE(infoOnly.messages().empty());
}

TEST(TranscriptionResult, reportsTheTimingsOfAFreshResultWithoutDividingByZeroRuns)
{
    LogCapture capture(CorvaneCore::Logging::LogLevel::info);
    TranscriptionResult().logTimings();
    // Audio loading, matrix setup and prefill show a fixed 1 run, while the other stages take
    // their counts from the timings. The average per window and the tokens per second are 0/0 and
    // so nan. The speed factor is inf because it divides the audio length by a duration of zero.
    // The spacing counts too, as the text is compared exactly.
    const std::string expected = "---- Transcription Timings ----\n"
                                 "Audio Load:              0.00 ms /      1 runs (    0.00 ms/run)   nan%\n"
                                 "Audio Processing:        0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "Mels:                    0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "Encoding:                0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "Matrices Init:           0.00 ms /      1 runs (    0.00 ms/run)   nan%\n"
                                 "Prefill:                 0.00 ms /      1 runs (    0.00 ms/run)   nan%\n"
                                 "Decoding:                0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "Non-inference:           0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "- Logit Filtering:       0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "- Sampling:              0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "- Kv Caching:            0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "- Word Timestamps:       0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "- Windowing:             0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "Fallbacks:               0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "Decoding Full Loop:      0.00 ms /      0 runs (    0.00 ms/run)   nan%\n"
                                 "-------------------------------\n"
                                 "Model Load Time:               0.00 seconds\n"
                                 "- Prewarm:                     0.00 seconds\n"
                                 "- Encoder:                     0.00 seconds\n"
                                 "- Decoder:                     0.00 seconds\n"
                                 "- Tokenizer:                   0.00 seconds\n"
                                 "Inference Duration (Global):   0.00 seconds\n"
                                 "- Decoding Loop (Avg/window):  nan seconds\n"
                                 "- Audio Windows:               0.00\n"
                                 "Time to first token:           0.00 seconds\n"
                                 "Total Tokens:                  0\n"
                                 "Tokens per Second:             nan tok/s\n"
                                 "Real Time Factor:              0.000\n"
                                 "Speed Factor:                  inf\n"
                                 "Fallbacks:                     0.0";
    // The whole report must arrive as one message; logging it line by line would give a longer
    // list and fail.
    EXPECT_EQ(capture.messages(), std::vector<std::string> { expected });
}

// Feeds round numbers through the report so that each printed figure can be worked out by hand.
// Percentages are shares of the 2.0 second fullPipeline, not of the 1.5 second decoding loop,
// which itself shows as 75%.
TEST(TranscriptionResult, reportsMeasuredTimingsAgainstTheLongerPipelineDuration)
{
    // The load times add up to modelLoading: 1.25 + 2 + 1 + 0.25 = 4.5. Stage times are in seconds
    // here and printed in milliseconds.
    TranscriptionTimings timings { .pipelineStart = 100,
        .firstTokenTime = 100.75,
        .inputAudioSeconds = 10,
        .modelLoading = 4.5,
        .prewarmLoadTime = 1.25,
        .encoderLoadTime = 2,
        .decoderLoadTime = 1,
        .tokenizerLoadTime = 0.25,
        .audioLoading = 0.1,
        .audioProcessing = 0.2,
        .logmels = 0.05,
        .encoding = 0.3,
        .prefill = 0.02,
        .decodingInit = 0.01,
        .decodingLoop = 1.5,
        .decodingPredictions = 1.0,
        .decodingFiltering = 0.1,
        .decodingSampling = 0.2,
        .decodingFallback = 0.25,
        .decodingWindowing = 0.08,
        .decodingKvCaching = 0.05,
        .decodingWordTimestamps = 0.03,
        .decodingNonPrediction = 0.4,
        .totalAudioProcessingRuns = 2,
        .totalLogmelRuns = 2,
        .totalEncodingRuns = 2,
        .totalDecodingLoops = 40,
        .totalKVUpdateRuns = 40,
        .totalTimestampAlignmentRuns = 2,
        .totalDecodingFallbacks = 3,
        .totalDecodingWindows = 2,
        .fullPipeline = 2.0 };
    // The segments carry 3 and 5 tokens, which is where the report's total of 8 comes from.
    TranscriptionResult result("", { segment(0, 0, 1, "", 3), segment(1, 1, 2, "", 5) }, "en", timings);
    // Encoding takes 300 ms in 2 runs, so 150 ms per run and 300 / 2000 = 15%. Windowing excludes
    // the word timestamps listed above it: 80 - 30 = 50 ms. The first token comes at 100.75 - 100
    // = 0.75 s, and the loop average is 1.5 s over 2 windows. Tokens per second is the 40 decoding
    // loops over 2.0 s, giving 20, and doesn't use the 8 segment tokens. The last factors are 2 /
    // 10 = 0.2 and its inverse, 10 / 2 = 5.
    const std::string expected = "---- Transcription Timings ----\n"
                                 "Audio Load:            100.00 ms /      1 runs (  100.00 ms/run)  5.00%\n"
                                 "Audio Processing:      200.00 ms /      2 runs (  100.00 ms/run) 10.00%\n"
                                 "Mels:                   50.00 ms /      2 runs (   25.00 ms/run)  2.50%\n"
                                 "Encoding:              300.00 ms /      2 runs (  150.00 ms/run) 15.00%\n"
                                 "Matrices Init:          10.00 ms /      1 runs (   10.00 ms/run)  0.50%\n"
                                 "Prefill:                20.00 ms /      1 runs (   20.00 ms/run)  1.00%\n"
                                 "Decoding:             1000.00 ms /     40 runs (   25.00 ms/run) 50.00%\n"
                                 "Non-inference:         400.00 ms /     40 runs (   10.00 ms/run) 20.00%\n"
                                 "- Logit Filtering:     100.00 ms /     40 runs (    2.50 ms/run)  5.00%\n"
                                 "- Sampling:            200.00 ms /     40 runs (    5.00 ms/run) 10.00%\n"
                                 "- Kv Caching:           50.00 ms /     40 runs (    1.25 ms/run)  2.50%\n"
                                 "- Word Timestamps:      30.00 ms /      2 runs (   15.00 ms/run)  1.50%\n"
                                 "- Windowing:            50.00 ms /      2 runs (   25.00 ms/run)  2.50%\n"
                                 "Fallbacks:             250.00 ms /      3 runs (   83.33 ms/run) 12.50%\n"
                                 "Decoding Full Loop:   1500.00 ms /     40 runs (   37.50 ms/run) 75.00%\n"
                                 "-------------------------------\n"
                                 "Model Load Time:               4.50 seconds\n"
                                 "- Prewarm:                     1.25 seconds\n"
                                 "- Encoder:                     2.00 seconds\n"
                                 "- Decoder:                     1.00 seconds\n"
                                 "- Tokenizer:                   0.25 seconds\n"
                                 "Inference Duration (Global):   2.00 seconds\n"
                                 "- Decoding Loop (Avg/window):  0.75 seconds\n"
                                 "- Audio Windows:               2.00\n"
                                 "Time to first token:           0.75 seconds\n"
                                 "Total Tokens:                  8\n"
                                 "Tokens per Second:             20.00 tok/s\n"
                                 "Real Time Factor:              0.200\n"
                                 "Speed Factor:                  5.000\n"
                                 "Fallbacks:                     3.0";
    EXPECT_EQ(result.timingReport(), expected);

    // The report isn't an error message, so a capture that takes only errors must stay empty.
    LogCapture errorsOnly(CorvaneCore::Logging::LogLevel::error);
    result.logTimings();
    EXPECT_TRUE(errorsOnly.messages().empty());
}

// Pins the derived figures before anything has run. Callers have to expect infinity and NaN here,
// because these methods don't guard their divisions.
TEST(TranscriptionResult, aFreshTimingsValueGivesTheDocumentedDerivedFigures)
{
    TranscriptionTimings fresh;
    // A factor of exactly 0 next to an infinite speed factor shows that the default audio length
    // isn't zero; with a zero length both would be NaN.
    EXPECT_EQ(fresh.realTimeFactor(), 0.0);
    EXPECT_TRUE(std::isinf(fresh.speedFactor()));
    EXPECT_TRUE(std::isnan(fresh.tokensPerSecond()));
    // Both time points must start out equal, or a run that produced no token would report a
    // meaningless delay.
    EXPECT_EQ(fresh.firstTokenTime - fresh.pipelineStart, 0.0);

    TranscriptionTimings decoded = TranscriptionTimings::fromJson(fresh.toJson());
    // Walks the table of member pointers, so a field added to that table is compared without a
    // change here; the name in the message tells which one failed.
    for (const auto& field : TranscriptionTimings::fields())
        EXPECT_EQ(decoded.*field.member, fresh.*field.member) << field.name;
    // The fixed key count makes adding or removing an encoded field a deliberate change, since the
    // loop above wouldn't notice one that is missing from the table.
    EXPECT_EQ(fresh.toJson().size(), 34u);
}

// description is called without its namespace and is found through that of its argument. The
// wording is compared exactly, so changing a text means changing it here too.
TEST(TranscriptionState, describesEachStateInWords)
{
    EXPECT_EQ(description(Ventriq::TranscriptionState::convertingAudio), "Converting Audio");
    EXPECT_EQ(description(Ventriq::TranscriptionState::transcribing), "Transcribing");
    EXPECT_EQ(description(Ventriq::TranscriptionState::finished), "Finished");
}

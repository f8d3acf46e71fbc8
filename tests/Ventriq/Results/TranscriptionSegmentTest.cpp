/*
 * Checks that TranscriptionSegment and its nested WordTiming list survive JSON encoding and
 * decoding, that bad JSON is refused with the right kind of error, and that equality and hashing
 * agree. Each test starts from the same filled-in segment, built without words, and changes just
 * the part it is about. The optional word list has two distinct states, absent and empty, and the
 * JSON, equality and hash tests each keep them apart.
 */
#include "Ventriq/Results/TranscriptionSegment.h"

#include <gtest/gtest.h>

using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;

using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;
using Ventriq::TranscriptionSegment;
using Ventriq::WordTiming;

namespace {

TranscriptionSegment sample()
{
    TranscriptionSegment segment;
    segment.id = 3;
    segment.seek = 480'000;
    segment.start = 30.0f;
    segment.end = 32.5f;
    segment.text = " Hello/world";
    segment.tokens = { 50364, 2425 };
    // One map per token, in token order, each keyed by the token id it scores.
    segment.tokenLogProbs = { { { 50364, -0.25f } }, { { 2425, -1.5f } } };
    segment.temperature = 0.2f;
    segment.avgLogprob = -0.875f;
    segment.compressionRatio = 1.25f;
    segment.noSpeechProb = 0.1f;
    return segment;
}

} // namespace

TEST(TranscriptionSegment, roundTripsThroughJsonWithIdKeyedLogProbabilities)
{
    TranscriptionSegment segment = sample();
    segment.words = std::vector<WordTiming> { { " Hello", { 2425 }, 30.0f, 31.0f, 0.75f } };
    Json json = segment.toJson();
    EXPECT_EQ(json["tokenLogProbs"].dump(), R"([{"50364":-0.25},{"2425":-1.5}])");
    // A float 0.2 widened to double would print as 0.20000000298..., so the value has to be
    // written in the short form that belongs to its float precision.
    EXPECT_EQ(json["temperature"].dump(), "0.2");
    EXPECT_EQ(TranscriptionSegment::fromJson(json), segment);
    EXPECT_FLOAT_EQ(segment.duration(), 2.5f);
}

TEST(TranscriptionSegment, absentWordsAreLeftOutAndAnEmptyListIsWritten)
{
    TranscriptionSegment segment = sample();
    EXPECT_FALSE(segment.toJson().contains("words"));
    segment.words = std::vector<WordTiming> {};
    EXPECT_EQ(segment.toJson()["words"].dump(), "[]");

    // An explicit null decodes like a missing key, although the encoder itself leaves the key out.
    Json withNull = sample().toJson();
    withNull["words"] = nullptr;
    EXPECT_EQ(TranscriptionSegment::fromJson(withNull).words, std::nullopt);
}

TEST(TranscriptionSegment, decodingRejectsMissingKeysAndWrongTypes)
{
    struct Case {
        const char* key;
        Json value;
        JsonCodingError::Kind kind;
    };
    // A null value in a case means that the key is erased, not that null is stored under it. The
    // id cases separate two errors: text is the wrong type, while 2.5 is a number that no integer
    // id can hold.
    const std::vector<Case> cases {
        { "seek", Json(), JsonCodingError::Kind::keyNotFound },
        { "id", Json("3"), JsonCodingError::Kind::typeMismatch },
        { "id", Json(2.5), JsonCodingError::Kind::dataCorrupted },
        { "start", Json(true), JsonCodingError::Kind::typeMismatch },
        { "tokenLogProbs", Json::parse(R"([{"x":1}])"), JsonCodingError::Kind::typeMismatch },
    };
    for (const auto& c : cases) {
        Json json = sample().toJson();
        if (c.value.is_null())
            json.erase(c.key);
        else
            json[c.key] = c.value;
        try {
            TranscriptionSegment::fromJson(json);
            // Reached only when decoding did not throw. The failure is non-fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << c.key;
        } catch (const JsonCodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.key;
        }
    }
}

TEST(TranscriptionSegment, equalValuesHashAlikeAndTheSignOfZeroDoesNotMatter)
{
    // 0.0f and -0.0f compare equal but have different bits, so a hash taken over the raw bits
    // would break the rule that equal values hash alike.
    WordTiming positive { " a", { 1 }, 0.0f, 1.0f, 0.5f };
    WordTiming negative { " a", { 1 }, -0.0f, 1.0f, 0.5f };
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(std::hash<WordTiming> {}(positive), std::hash<WordTiming> {}(negative));

    TranscriptionSegment withWords = sample();
    withWords.words = std::vector<WordTiming> { positive };
    TranscriptionSegment sameWords = sample();
    sameWords.words = std::vector<WordTiming> { negative };
    EXPECT_EQ(withWords, sameWords);
    EXPECT_EQ(std::hash<TranscriptionSegment> {}(withWords), std::hash<TranscriptionSegment> {}(sameWords));

    TranscriptionSegment noWords = sample();
    TranscriptionSegment emptyWords = sample();
    emptyWords.words = std::vector<WordTiming> {};
    EXPECT_NE(noWords, emptyWords);
    EXPECT_NE(std::hash<TranscriptionSegment> {}(noWords), std::hash<TranscriptionSegment> {}(emptyWords));
}

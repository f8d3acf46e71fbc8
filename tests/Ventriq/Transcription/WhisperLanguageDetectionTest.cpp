// WhisperLanguageDetectionTest.cpp - naming the language of the first window with fake stages.
#include "Ventriq/Transcription/WhisperLanguageDetection.h"

#include "Ventriq/Fakes/FakeStages.h"
#include "Ventriq/Fakes/FakeTextDecoder.h"
#include "Ventriq/Fakes/FakeWhisperTokenizer.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

namespace {

// Calls `detectLanguage` with fake stages and checks both its answer and the error given for each
// way it can fail. A rig starts out able to succeed, with a multilingual decoder that has a
// tokenizer; a test changes what it needs and then calls `detect`, which hands over the stages as
// they are at that moment.
struct DetectionRig {
    DetectionRig()
    {
        decoder.setTokenizer(tokenizer);
        decoder.setIsModelMultilingual(true);
    }

    std::pair<std::string, std::map<std::string, float>> detect(std::vector<float> samples)
    {
        return Ventriq::detectLanguage(samples, mel, encoder, decoder, tokenizer);
    }

    std::shared_ptr<Ventriq::WhisperTokenizer> tokenizer = std::make_shared<Ventriq::Fakes::FakeWhisperTokenizer>();
    Ventriq::Fakes::FakeFeatureExtractor mel;
    Ventriq::Fakes::FakeAudioEncoder encoder;
    Ventriq::Fakes::FakeTextDecoder decoder;
};

TEST(WhisperLanguageDetection, answersTheDecodersLanguageAndProbabilities)
{
    DetectionRig rig;
    const auto [language, probabilities] = rig.detect(std::vector<float>(16000, 0.1f));
    EXPECT_EQ(language, "de");
    // The value -0.1 lies outside 0 to 1, so callers cannot treat these numbers as plain
    // probabilities.
    EXPECT_EQ(probabilities, (std::map<std::string, float> { { "de", -0.1f } }));
    EXPECT_EQ(rig.decoder.detections(), 1u);
}

TEST(WhisperLanguageDetection, failuresCarryTheirOwnTexts)
{
    struct Case {
        const char* name;
        // Breaks one thing in a fresh rig before detection runs; the case without samples leaves
        // the rig alone.
        std::function<void(DetectionRig&)> arrange;
        std::vector<float> samples;
        Ventriq::WhisperError expected;
    };
    const std::vector<float> second(16000, 0.1f);
    const std::vector<Case> cases {
        { "English-only model", [](DetectionRig& rig) { rig.decoder.setIsModelMultilingual(false); }, second,
            Ventriq::WhisperError::decodingFailed("Language detection not supported for this model") },
        { "no tokenizer", [](DetectionRig& rig) { rig.tokenizer = nullptr; }, second,
            Ventriq::WhisperError::tokenizerUnavailable("Tokenizer is unavailable") },
        { "no samples", [](DetectionRig&) {}, {}, Ventriq::WhisperError::transcriptionFailed("Audio samples are nil") },
        { "no mel", [](DetectionRig& rig) { rig.mel.answersNothing = true; }, second,
            Ventriq::WhisperError::transcriptionFailed("Mel output is nil") },
        { "no embeddings", [](DetectionRig& rig) { rig.encoder.answersNothing = true; }, second,
            Ventriq::WhisperError::transcriptionFailed("Encoder output is nil") },
        { "detection fails",
            [](DetectionRig& rig) {
                rig.decoder.detectScript = [](std::size_t) -> Ventriq::DecodingResult {
                    // The script throws a different error from the expected one: the caller should
                    // see the general decoding failure, not the decoder's own.
                    throw Ventriq::WhisperError::modelsUnavailable("Failed to read logits size from model");
                };
            },
            second, Ventriq::WhisperError::decodingFailed("Language detection failed") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps one case's broken stage out of the next.
        DetectionRig rig;
        c.arrange(rig);
        try {
            rig.detect(c.samples);
            // Reached only if detection returns. It records a failure without ending the test, so
            // the remaining cases still run; an exception of another type would pass the catch and
            // end it.
            ADD_FAILURE() << "expected " << c.expected.what();
        } catch (const Ventriq::WhisperError& error) {
            EXPECT_EQ(error, c.expected);
        }
    }
}

} // namespace

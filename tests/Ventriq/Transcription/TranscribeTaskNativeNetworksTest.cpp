// TranscribeTaskNativeNetworksTest.cpp - a whole transcription with the native networks of the
// tiny-random variant: repeatable at temperature 0, and a cancelled run stops within one decoder step.
#include "Ventriq/Transcription/TranscribeTask.h"

#include "AudioCommon/Tokenizers/PretrainedTokenizer.h"
#include "Platform/Async/CancellationError.h"
#include "Support/TemporaryFolder.h"
#include "Support/WavFile.h"
#include "Ventriq/Stages/AudioEncoder.h"
#include "Ventriq/Stages/FeatureExtractor.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"
#include "Ventriq/Segments/SegmentSeeker.h"
#include "Ventriq/Decoding/TextDecoder.h"
#include "Ventriq/Tokenizer/WhisperTokenizerWrapper.h"
#include "Support/WhisperVocabularyFixture.h"

#include <gtest/gtest.h>

namespace {

using Platform::ModelRuntime::MLComputeUnits;

// The variant folder and tokenizer are made once for the whole run.
class TinyRandomWhisper {
public:
    // The steps depend on each other: the variant folder has to be made before the three networks
    // are loaded from it, and the tokenizer files written before `fromFolder` reads them. An
    // exception from a step here leaves no shared model, so the calling test fails.
    TinyRandomWhisper()
    {
        Ventriq::Networks::registerWhisperArchitectures();
        Ventriq::Networks::WhisperVariantFolder::make(
            Tavrin::Testing::fixturePath("whisper/tiny-random"), m_folder.path() / "variant");
        Tavrin::Testing::writeWhisperTokenizer(
            m_folder.path() / "tokenizer", Tavrin::Testing::WhisperLayout::multilingual);
        tokenizer = std::make_shared<Ventriq::WhisperTokenizerWrapper>(
            AudioCommon::PretrainedTokenizer::fromFolder(m_folder.path() / "tokenizer"));
        mel->loadModel(m_folder.path() / "variant" / "MelSpectrogram.mlmodelc", MLComputeUnits::cpuOnly, false);
        encoder->loadModel(m_folder.path() / "variant" / "AudioEncoder.mlmodelc", MLComputeUnits::cpuOnly, false);
        decoder->loadModel(m_folder.path() / "variant" / "TextDecoder.mlmodelc", MLComputeUnits::cpuOnly, false);
        decoder->setTokenizer(tokenizer);
        decoder->setIsModelMultilingual(true);
        const auto wav = Tavrin::Testing::readWavFile(Tavrin::Testing::fixturePath("speech/dictation-16k.wav"));
        // Scales 16-bit samples to floats from -1 up to just under 1: 16384 becomes 0.5 and -32768
        // becomes -1.0.
        for (auto sample : wav.firstChannel())
            audio.push_back(static_cast<float>(sample) / 32768.0f);
    }

    // Each call gives a new task with its own segment seeker, but the networks, decoder and
    // tokenizer are the same objects every time. State left in them by one run is therefore there
    // when the next begins, which the repeatability test would notice.
    std::shared_ptr<Ventriq::TranscribeTask> makeTask() const
    {
        return std::make_shared<Ventriq::TranscribeTask>(Ventriq::TranscriptionTimings {}, nullptr, nullptr, encoder,
            mel, std::make_shared<Ventriq::SegmentSeeker>(), decoder, tokenizer);
    }

    // The local static is built on the first call, so the networks load once and later tests reuse
    // them.
    static const TinyRandomWhisper& shared()
    {
        static const TinyRandomWhisper model;
        return model;
    }

private:
    // Declared ahead of the tokenizer and stages because members are destroyed in reverse order:
    // the folder goes last, after this object has released what was loaded from it.
    Tavrin::Testing::TemporaryFolder m_folder;

public:
    std::shared_ptr<Ventriq::WhisperTokenizer> tokenizer;
    std::shared_ptr<Ventriq::FeatureExtractor> mel = std::make_shared<Ventriq::FeatureExtractor>();
    std::shared_ptr<Ventriq::AudioEncoder> encoder = std::make_shared<Ventriq::AudioEncoder>();
    std::shared_ptr<Ventriq::TextDecoder> decoder = std::make_shared<Ventriq::TextDecoder>();
    std::vector<float> audio;
};

Ventriq::DecodingOptions greedyOptions()
{
    // One attempt at temperature 0: random weights would otherwise fall back to sampled temperatures.
    return Ventriq::DecodingOptions({ .language = "en", .temperatureFallbackCount = 0, .withoutTimestamps = true });
}

// Joins the tokens of all segments in order. Segment borders are lost, so two results split
// differently but with equal tokens compare as equal; no segments gives an empty vector.
std::vector<std::int64_t> allTokens(const Ventriq::TranscriptionResult& result)
{
    std::vector<std::int64_t> tokens;
    for (const auto& segment : result.segments())
        tokens.insert(tokens.end(), segment.tokens.begin(), segment.tokens.end());
    return tokens;
}

TEST(TranscribeTaskNativeNetworks, transcribingTheSameAudioTwiceAtTemperatureZeroGivesTheSameTokens)
{
    const auto& model = TinyRandomWhisper::shared();
    const auto first = model.makeTask()->run(model.audio, greedyOptions());
    const auto second = model.makeTask()->run(model.audio, greedyOptions());

    const auto tokens = allTokens(*first);
    // Two empty results would also be equal, so at least five tokens are required before the
    // comparison means anything.
    ASSERT_GT(tokens.size(), 4u);
    EXPECT_EQ(tokens, allTokens(*second));
    EXPECT_EQ(first->text(), second->text());
    EXPECT_EQ(first->timings().totalEncodingRuns, 1);
    EXPECT_GT(first->timings().totalDecodingLoops, 4);
}

TEST(TranscribeTaskNativeNetworks, aCancelledTranscriptionStopsWithinOneDecoderStep)
{
    const auto& model = TinyRandomWhisper::shared();
    std::stop_source source;
    int steps = 0;
    // The empty optional gives no answer of its own, leaving the stop token as the thing that ends
    // the run.
    auto callback = [&](const Ventriq::TranscriptionProgress&) {
        ++steps;
        // The counter keeps rising after the request, so a fourth step would leave it at 4 and
        // fail the last check.
        if (steps == 3)
            source.request_stop();
        return std::optional<bool>();
    };

    EXPECT_THROW(model.makeTask()->run(model.audio, greedyOptions(), callback, source.get_token()),
        Platform::Async::CancellationError);
    // The step during which the stop was requested was the last one to run.
    EXPECT_EQ(steps, 3);
}

} // namespace

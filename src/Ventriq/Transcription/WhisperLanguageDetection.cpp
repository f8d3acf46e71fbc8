// WhisperLanguageDetection.cpp - mel, encoder and one decoder step over the first window.
#include "Ventriq/Transcription/WhisperLanguageDetection.h"

#include "Platform/Async/CancellationError.h"
#include "Ventriq/Stages/AudioEncoding.h"
#include "Ventriq/Tokenizer/Constants.h"
#include "Ventriq/Stages/FeatureExtracting.h"
#include "Ventriq/Decoding/Sampling/GreedyTokenSampler.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Decoding/TextDecoding.h"
#include "Ventriq/Transcription/TranscribeTask.h"
#include "Ventriq/Results/WhisperError.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

using CorvaneCore::Logging;

namespace Ventriq {

// Both preconditions are checked before any model work. The stages then run in strict order, each
// consuming the output of the one before, and a null output stops the chain with its own message.
std::pair<std::string, std::map<std::string, float>> detectLanguage(std::span<const float> audioArray,
    FeatureExtracting& featureExtractor, AudioEncoding& audioEncoder, TextDecoding& textDecoder,
    const std::shared_ptr<WhisperTokenizer>& tokenizer, std::stop_token cancellation)
{
    if (!textDecoder.isModelMultilingual())
        throw WhisperError::decodingFailed("Language detection not supported for this model");
    if (!tokenizer)
        throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");

    DecodingOptions options;
    options.verbose = Logging::shared().logLevel() != Logging::LogLevel::none;
    const SpecialTokens& special = tokenizer->specialTokens();
    // The prompt holds the start token alone, so no language token is given to the decoder in
    // advance.
    auto inputs = textDecoder.prepareDecoderInputs({ special.startOfTranscriptToken });

    // The feature extractor decides the window length, since its input must match; the constant
    // only stands in when it reports none.
    const std::int64_t windowLength = featureExtractor.windowSamples().value_or(Constants::defaultWindowSamples);
    // Start 0 is out of range only for an empty array, which gives null. With a 480,000-sample
    // window, 80,000 samples would be followed by 400,000 zeros.
    auto audio = TranscribeTask::fitToWindow(audioArray, 0, windowLength);
    if (!audio)
        throw WhisperError::transcriptionFailed("Audio samples are nil");
    auto mel = featureExtractor.logMelSpectrogram(std::move(audio), cancellation);
    if (!mel)
        throw WhisperError::transcriptionFailed("Mel output is nil");
    auto encoderOutput = audioEncoder.encodeFeatures(std::move(mel), cancellation);
    if (!encoderOutput)
        throw WhisperError::transcriptionFailed("Encoder output is nil");

    // The sampler and the detection call below are given the same temperature, 0; keep the two in
    // step.
    GreedyTokenSampler sampler(_Float16(0), special.endToken, options);
    DecodingResult result;
    try {
        result = textDecoder.detectLanguage(encoderOutput, *inputs, sampler, options, _Float16(0), cancellation);
    } catch (const Platform::Async::CancellationError&) {
        // Rethrown as it is, so a caller can tell a cancelled run from a failed detection.
        throw;
    } catch (const std::exception&) {
        throw WhisperError::decodingFailed("Language detection failed");
    }
    return { result.language, result.languageProbs };
}

} // namespace Ventriq

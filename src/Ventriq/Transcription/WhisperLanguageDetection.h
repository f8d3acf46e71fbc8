// WhisperLanguageDetection.h - the language spoken in the first window of a 16 kHz sample array.
//
// The facade's entry point runs this once its models are loaded. It blocks on the models: call it
// from a worker thread. Only the first window of samples takes part; shorter audio is padded.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <utility>

namespace Ventriq {

class AudioEncoding;
class FeatureExtracting;
class TextDecoding;
class WhisperTokenizer;

// The detected language code and the decoder's language log-probabilities. Throws WhisperError:
// decodingFailed "Language detection not supported for this model" for a model that is not
// multilingual; tokenizerUnavailable "Tokenizer is unavailable"; transcriptionFailed "Audio samples are
// nil" (no samples), "Mel output is nil", "Encoder output is nil"; decodingFailed "Language detection
// failed" when the decoder's detection fails (its own error is dropped). The stages' other errors and
// CancellationError pass unchanged.
std::pair<std::string, std::map<std::string, float>> detectLanguage(std::span<const float> audioArray,
    FeatureExtracting& featureExtractor, AudioEncoding& audioEncoder, TextDecoding& textDecoder,
    const std::shared_ptr<WhisperTokenizer>& tokenizer, std::stop_token cancellation = {});

} // namespace Ventriq

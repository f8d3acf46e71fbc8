// TextDecoder.cpp - the decoder stage's fields, sizes, prediction, filter list and language detection.
#include "Ventriq/Decoding/TextDecoder.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/Timing.h"
#include "Platform/Async/WorkQueue.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Ventriq/Tokenizer/Constants.h"
#include "Ventriq/Decoding/LogitsFilters/LanguageLogitsFilter.h"
#include "CorvaneCore/Logging.h"
#include "CorvaneCore/ModelUtilities.h"
#include "Ventriq/Decoding/LogitsFilters/SuppressBlankFilter.h"
#include "Ventriq/Decoding/LogitsFilters/SuppressTokensFilter.h"
#include "Ventriq/Decoding/TextDecoderInput.h"
#include "Ventriq/Decoding/LogitsFilters/TimestampRulesFilter.h"
#include "Ventriq/Decoding/Sampling/TokenSampling.h"
#include "Ventriq/Results/WhisperError.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

#include <chrono>
#include <cmath>

using CorvaneCore::EarlyStopActor;
using CorvaneCore::Logging;

namespace Ventriq {

using Platform::Async::elapsedSeconds;
using Platform::ModelRuntime::MLMultiArray;

namespace {

    // Runs the text decoder model for one step, builds the list of logits filters for a decoding
    // run, and detects the spoken language. Detection feeds the start token alone to the model,
    // masks the logits with a cached language filter, lets the caller's sampler choose, and turns
    // the chosen token into a language code. The tokenizer, prefill model, filters and flags are
    // shared state behind one mutex, which accessors hold just long enough to copy or replace a
    // value. Sizes are read from the loaded model's input and output descriptions.
    std::string trimmedLanguage(const std::string& text)
    {
        const auto delimiters = Constants::tokenDelimiterCharacters;
        const auto first = text.find_first_not_of(delimiters);
        // Text that is empty or made only of delimiters gives an empty string; without this test,
        // substr would throw on npos.
        if (first == std::string::npos)
            return {};
        const auto last = text.find_last_not_of(delimiters);
        // Both positions are inclusive, hence the + 1.
        return text.substr(first, last - first + 1);
    }

} // namespace

TextDecoder::TextDecoder()
    : m_earlyStopActor(std::make_shared<EarlyStopActor>())
{
}

TextDecoder::~TextDecoder() = default;

std::shared_ptr<WhisperTokenizer> TextDecoder::tokenizer() const
{
    // The pointer is copied under the lock, so the caller's tokenizer stays alive even if another
    // thread replaces it right afterwards.
    std::lock_guard lock(m_mutex);
    return m_tokenizer;
}

void TextDecoder::setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer)
{
    std::lock_guard lock(m_mutex);
    m_tokenizer = std::move(tokenizer);
}

std::shared_ptr<WhisperMLModel> TextDecoder::prefillData() const
{
    std::lock_guard lock(m_mutex);
    return m_prefillData;
}

void TextDecoder::setPrefillData(std::shared_ptr<WhisperMLModel> prefillData)
{
    std::lock_guard lock(m_mutex);
    m_prefillData = std::move(prefillData);
}

bool TextDecoder::isModelMultilingual() const
{
    std::lock_guard lock(m_mutex);
    return m_isModelMultilingual;
}

void TextDecoder::setIsModelMultilingual(bool multilingual)
{
    std::lock_guard lock(m_mutex);
    m_isModelMultilingual = multilingual;
}

std::vector<std::shared_ptr<LogitsFiltering>> TextDecoder::logitsFilters() const
{
    // Returns a copy of the list, so a caller can walk or extend it without the lock. The filter
    // objects themselves are still shared.
    std::lock_guard lock(m_mutex);
    return m_logitsFilters;
}

void TextDecoder::setLogitsFilters(std::vector<std::shared_ptr<LogitsFiltering>> filters)
{
    std::lock_guard lock(m_mutex);
    m_logitsFilters = std::move(filters);
}

void TextDecoder::setProgressQueue(std::shared_ptr<Platform::Async::WorkQueue> queue)
{
    std::lock_guard lock(m_mutex);
    m_progressQueue = std::move(queue);
}

std::shared_ptr<LanguageLogitsFilter> TextDecoder::languageLogitsFilter() const
{
    std::lock_guard lock(m_mutex);
    return m_languageLogitsFilter;
}

bool TextDecoder::supportsWordTimestamps() const
{
    // Word timestamps need the alignment weights, so the presence of that output in the model
    // decides the answer; its size does not matter.
    return CorvaneCore::ModelUtilities::outputDimension(model().get(), "alignment_heads_weights", 0).has_value();
}

std::optional<std::int64_t> TextDecoder::logitsSize() const
{
    // The logits have shape [1, 1, V], so dimension 2 is the vocabulary size.
    return CorvaneCore::ModelUtilities::outputDimension(model().get(), "logits", 2);
}

std::optional<std::int64_t> TextDecoder::kvCacheEmbedDim() const
{
    return CorvaneCore::ModelUtilities::inputDimension(model().get(), "key_cache", 1);
}

std::optional<std::int64_t> TextDecoder::kvCacheMaxSequenceLength() const
{
    return CorvaneCore::ModelUtilities::inputDimension(model().get(), "key_cache", 3);
}

std::optional<std::int64_t> TextDecoder::encoderOutputDim() const
{
    return CorvaneCore::ModelUtilities::inputDimension(model().get(), "encoder_output_embeds", 3);
}

std::optional<std::int64_t> TextDecoder::embedSize() const
{
    return CorvaneCore::ModelUtilities::inputDimension(model().get(), "encoder_output_embeds", 1);
}

void TextDecoder::unloadModel()
{
    // The base class unloads before the lock is taken, so the mutex is not held during that call.
    WhisperMLModel::unloadModel();
    std::lock_guard lock(m_mutex);
    m_prefillData = nullptr;
    // The filter was built with the unloaded model's logits size. Clearing it makes the next
    // language detection build one for the model then in use.
    m_languageLogitsFilter = nullptr;
}

TextDecoderMLMultiArrayOutputType TextDecoder::predictLogits(
    const TextDecoderInput& input, std::stop_token cancellation)
{
    // Fetched once, so the null test and the prediction act on the same model. With no model the
    // result is empty, which detectLanguage reports as a decoding failure.
    const auto current = model();
    if (!current)
        return {};
    // The only cancellation check in this step; a stop requested once the prediction has begun is
    // not noticed here.
    Platform::Async::throwIfCancelled(cancellation);
    const auto output = current->prediction(input);
    // An absent output, or one that is not an array, becomes null instead of an error. Callers
    // must test each array before use, since a model may lack the alignment weights.
    auto read = [&output](std::string_view name) -> SharedArray {
        const auto* value = output.featureValue(name);
        if (!value || !value->multiArrayValue())
            return nullptr;
        return std::make_shared<MLMultiArray>(*value->multiArrayValue());
    };
    return { read("logits"),
        DecodingCache { read("key_cache_updates"), read("value_cache_updates"), read("alignment_heads_weights") } };
}

std::vector<std::shared_ptr<LogitsFiltering>> TextDecoder::makeLogitsFilters(const DecodingOptions& options,
    std::int64_t prefilledCacheSize, std::int64_t initialPromptLength, const WhisperTokenizer& tokenizer) const
{
    (void)prefilledCacheSize;
    const SpecialTokens& special = tokenizer.specialTokens();
    // Starts from a copy of the configured filters, so the additions below last for this run only
    // and come after the configured ones.
    std::vector<std::shared_ptr<LogitsFiltering>> filters = logitsFilters();
    if (options.suppressBlank) {
        // The blank test acts when the token list is exactly as long as its sample beginning; the list
        // always holds the whole prompt, so the first sampled position is the prompt's length.
        filters.push_back(std::make_shared<SuppressBlankFilter>(special, initialPromptLength));
    }
    if (!options.supressTokens.empty()) {
        std::vector<std::int64_t> suppressed;
        for (auto token : options.supressTokens) {
            // Special tokens are dropped from the caller's list, so suppression cannot block them.
            // With specialTokenBegin at 100, a list of 7 and 100 keeps only 7.
            if (token < special.specialTokenBegin)
                suppressed.push_back(token);
        }
        filters.push_back(std::make_shared<SuppressTokensFilter>(std::move(suppressed)));
    }
    if (!options.withoutTimestamps) {
        std::optional<std::int64_t> maxInitialTimestampIndex;
        // Converts seconds to a step index, 0.02 s per step: 1.0 s becomes 50. The finiteness test
        // keeps NaN and infinity away from the integer cast, and the index then stays unset.
        if (options.maxInitialTimestamp && std::isfinite(*options.maxInitialTimestamp / 0.02f))
            maxInitialTimestampIndex = static_cast<std::int64_t>(std::trunc(*options.maxInitialTimestamp / 0.02f));
        // Added last: when the filters run in list order, the comparison of timestamps with text
        // sees logits in which suppressed tokens are already masked.
        filters.push_back(std::make_shared<TimestampRulesFilter>(
            special, initialPromptLength, maxInitialTimestampIndex, isModelMultilingual()));
    }
    return filters;
}

DecodingResult TextDecoder::detectLanguage(const SharedArray& encoderOutput, DecodingInputsType& inputs,
    TokenSampling& sampler, const DecodingOptions&, _Float16, std::stop_token cancellation)
{
    // Fetched before the locked block below, because this accessor takes the same mutex.
    const auto tokenizer = this->tokenizer();
    if (!tokenizer)
        throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    const auto logitsDim = logitsSize();
    if (!logitsDim)
        throw WhisperError::modelsUnavailable("Failed to read logits size from model");

    const SpecialTokens& special = tokenizer->specialTokens();
    const std::vector<std::int64_t> tokens { special.startOfTranscriptToken };
    // The 0 pairs with the start token, so both lists have equal length and one index serves both
    // after sampling.
    const std::vector<float> logProbs { 0 };
    std::shared_ptr<LanguageLogitsFilter> filter;
    {
        std::lock_guard lock(m_mutex);
        // Built on first use and then reused. The local pointer keeps the filter alive if
        // unloadModel clears the member during this call.
        if (!m_languageLogitsFilter)
            m_languageLogitsFilter
                = std::make_shared<LanguageLogitsFilter>(tokenizer->allLanguageTokens(), *logitsDim, 0);
        filter = m_languageLogitsFilter;
    }

    // The model sees the start token at cache length 0, as at the beginning of a transcript. These
    // are written into the caller's arrays, so the inputs are changed when this returns.
    inputs.inputIds()->setFloatValue(0, static_cast<float>(special.startOfTranscriptToken));
    inputs.cacheLength()->setFloatValue(0, 0);
    const auto predictionStart = std::chrono::steady_clock::now();
    Logging::debug("Detecting language...");
    if (!encoderOutput)
        throw WhisperError::prepareDecoderInputsFailed("Input must be MLMultiArray");
    // The caches and masks are taken from the concrete type, so any other implementation of the
    // interface is refused.
    auto* record = dynamic_cast<DecodingInputs*>(&inputs);
    if (!record)
        throw WhisperError::prepareDecoderInputsFailed("DecodingInputsType must be DecodingInputs");

    const TextDecoderInput input(record->inputIds(), record->cacheLength(), record->keyCache(), record->valueCache(),
        record->kvCacheUpdateMask(), encoderOutput, record->decoderKeyPaddingMask());
    auto output = predictLogits(input, cancellation);
    if (!output.logits) {
        Logging::error("Unable to decode logits");
        throw WhisperError::decodingLogitsFailed("Unable to decode logits from the model output");
    }
    TranscriptionTimings timings;
    timings.decodingPredictions = elapsedSeconds(predictionStart);

    // Must run before sampling. Its returned reference is ignored, so the sampler sees the masking
    // only through changes made to this array. The time spent here counts in neither timing.
    filter->filterLogits(*output.logits, tokens);
    const auto samplingStart = std::chrono::steady_clock::now();
    const SamplingResult sampled = sampler.update(tokens, *output.logits, logProbs);
    timings.decodingSampling = elapsedSeconds(samplingStart);

    DecodingResult result;
    const auto& languageTokens = tokenizer->allLanguageTokens();
    for (std::size_t i = 0; i < sampled.tokens.size(); ++i) {
        // The start token is carried in the sampled list too, so the list is filtered for language
        // tokens. A sampler that adds one token per step leaves at most one entry.
        if (languageTokens.count(sampled.tokens[i]) > 0)
            result.languageProbs[trimmedLanguage(tokenizer->decode({ sampled.tokens[i] }))] = sampled.logProbs.at(i);
    }
    const std::string detected = trimmedLanguage(tokenizer->decode({ sampled.tokens.back() }));
    // The fallback changes only the language; languageProbs keeps what was sampled, so it may have
    // no entry for "en".
    if (Constants::languageCodes().count(detected) == 0) {
        Logging::error("Detected language", detected, "is not supported, defaulting to", "en");
        result.language = "en";
    } else {
        Logging::debug("Detected language:", detected);
        result.language = detected;
    }
    result.timings = timings;
    return result;
}

} // namespace Ventriq

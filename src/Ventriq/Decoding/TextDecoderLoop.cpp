// TextDecoderLoop.cpp - the token loop of one window: forced prompt, sampling, cache advance, stop
// tests, progress, and the window's result with its fallback decision.
#include "Ventriq/Decoding/TextDecoder.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/Timing.h"
#include "Platform/Async/WorkQueue.h"
#include "Platform/Foundation/Invariant.h"
#include "Ventriq/Tokenizer/Constants.h"
#include "Ventriq/Decoding/Sampling/GreedyTokenSampler.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Decoding/LogitsFilters/LogitsFiltering.h"
#include "CorvaneCore/SupportUtilities.h"
#include "Ventriq/Decoding/TextDecoderInput.h"
#include "Ventriq/Decoding/TextUtilities.h"
#include "Ventriq/Decoding/Sampling/TokenSampling.h"
#include "Ventriq/Results/WhisperError.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

using CorvaneCore::EarlyStopActor;
using CorvaneCore::Logging;
using CorvaneCore::roundToDecimals;

namespace Ventriq {

using Platform::Async::elapsedSeconds;
using Platform::ModelRuntime::MLMultiArray;

namespace {

    // The loop never keeps more tokens than the decoder's text context allows.
    constexpr std::int64_t maxLoopTokens = 223;

    using LoopClock = std::chrono::steady_clock;

    // Wall-clock moment in seconds since the platform's reference date. The system clock can be
    // adjusted while running, so step durations are taken from the steady LoopClock instead.
    double absoluteTimeNow()
    {
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double>(sinceEpoch - Platform::Async::referenceDateOffset).count();
    }

    // Trims delimiter characters from both ends only; those inside the text stay. Text made of
    // nothing but delimiters gives an empty string.
    std::string withoutTokenDelimiters(const std::string& text)
    {
        const auto delimiters = Constants::tokenDelimiterCharacters;
        const auto first = text.find_first_not_of(delimiters);
        if (first == std::string::npos)
            return {};
        const auto last = text.find_last_not_of(delimiters);
        return text.substr(first, last - first + 1);
    }

    // softmax(logits)[token], computed in double over the raw (unfiltered) logits.
    float probabilityOf(const MLMultiArray& logits, std::int64_t token)
    {
        // Elements are reached through the last dimension's stride, since the array may be padded
        // and its values need not lie next to each other.
        const auto values = logits.float16Values();
        const std::int64_t count = logits.shape().back();
        const std::int64_t stride = logits.strides().back();
        // An id outside the vocabulary gives 0 instead of reading past the array.
        if (token < 0 || token >= count)
            return 0;
        double maximum = -std::numeric_limits<double>::infinity();
        for (std::int64_t i = 0; i < count; ++i)
            maximum = std::max(maximum, static_cast<double>(values[i * stride]));
        // Without a finite maximum, as when all logits are minus infinity, the shift below would
        // produce NaN, so the answer is 0.
        if (!std::isfinite(maximum))
            return 0;
        // Subtracting the maximum keeps exp() in range: two logits of 1000 would both overflow to
        // infinity, but shifted they are 0 and 0, giving 1 / (1 + 1) = 0.5. The largest term is
        // exactly 1, so the sum cannot be zero.
        double sum = 0;
        for (std::int64_t i = 0; i < count; ++i)
            sum += std::exp(static_cast<double>(values[i * stride]) - maximum);
        return static_cast<float>(std::exp(static_cast<double>(values[token * stride]) - maximum) / sum);
    }

    // Keeps, in order, the ids below specialTokenBegin; that id and the ones above it, timestamps
    // included when they lie there, are dropped.
    std::vector<std::int64_t> textTokensOf(const std::vector<std::int64_t>& tokens, std::int64_t specialTokenBegin)
    {
        std::vector<std::int64_t> text;
        std::copy_if(tokens.begin(), tokens.end(), std::back_inserter(text),
            [specialTokenBegin](std::int64_t token) { return token < specialTokenBegin; });
        return text;
    }

    // Plain mean that needs at least one value, since an empty list would divide 0 by 0. The lists
    // in decodeText() start with one entry per prompt token, and the prompt is checked to be
    // non-empty.
    float averageOf(const std::vector<float>& values)
    {
        return std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
    }

} // namespace

void TextDecoder::logDecoderInputs(const DecodingInputs& inputs, std::int64_t prefilledCacheSize)
{
    // Leaves before any formatting, because this is called from inside the token loop. The inputs
    // are only read.
    if (Logging::shared().logLevel() != Logging::LogLevel::debug)
        return;
    const auto shapeOf = [](const std::shared_ptr<MLMultiArray>& array) {
        return array ? MLMultiArray::describeShape(array->shape()) : std::string("none");
    };
    Logging::debug("--------------- DECODER INPUTS DEBUG ---------------");
    char cacheLength[48];
    std::snprintf(cacheLength, sizeof cacheLength, "Cache Length: %2.0f", inputs.cacheLength()->floatValue(0));
    Logging::debug(std::string(cacheLength));
    Logging::debug("Key Cache " + shapeOf(inputs.keyCache()) + " | Val Cache " + shapeOf(inputs.valueCache())
        + " | Align Cache " + shapeOf(inputs.alignmentWeights()) + " | Update Mask "
        + shapeOf(inputs.kvCacheUpdateMask()) + " | Decoder Mask " + shapeOf(inputs.decoderKeyPaddingMask()));
    Logging::debug("Update Mask | Decoder Mask | Position");
    const auto& update = inputs.kvCacheUpdateMask();
    const auto& padding = inputs.decoderKeyPaddingMask();
    // A missing mask counts as 0 rows, so the loop below never dereferences null. With 3 prefilled
    // positions and full-size masks, 7 rows are printed.
    const std::int64_t rows
        = std::min<std::int64_t>({ prefilledCacheSize + 4, 224, static_cast<std::int64_t>(update ? update->count() : 0),
            static_cast<std::int64_t>(padding ? padding->count() : 0) });
    for (std::int64_t i = 0; i < rows; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%11.0f | %12.0f | %d", update->floatValue(static_cast<std::size_t>(i)),
            padding->floatValue(static_cast<std::size_t>(i)), static_cast<int>(i));
        Logging::debug(std::string(line));
    }
}

DecodingResult TextDecoder::decodeText(const SharedArray& encoderOutput, DecodingInputsType& inputs,
    TokenSampling& sampler, const DecodingOptions& options, ProgressCallback callback, std::stop_token cancellation)
{
    const auto tokenizer = this->tokenizer();
    if (!tokenizer)
        throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    const SpecialTokens& special = tokenizer->specialTokens();

    // The cache length on entry is both the number of positions already filled and the index of
    // the first step, so the caller must have set it to match the cache contents.
    const auto prefilled = static_cast<std::int64_t>(inputs.cacheLength()->floatValue(0));
    const std::vector<std::int64_t> prompt = inputs.initialPrompt();
    TAVRIN_INVARIANT(!prompt.empty(), "TextDecoder::decodeText: the prompt is empty");
    const auto promptLength = static_cast<std::int64_t>(prompt.size());
    std::vector<std::int64_t> tokens = prompt;
    // tokens and logProbs stay parallel throughout. Forced tokens get 0, which pulls averages
    // toward 0: three zeros with -0.5 and -0.7 average -0.24, not -0.6.
    std::vector<float> logProbs(prompt.size(), 0.0f);
    // Matters when the prefill already covers the whole prompt: the first step then has no token
    // to force and feeds the last prompt token.
    std::int64_t nextToken = prompt.back();
    float nextLogProb = 0;

    const auto filters = makeLogitsFilters(options, prefilled, promptLength, *tokenizer);
    // If the prefilled length already reaches this bound, the loop does not run and the result is
    // built from the prompt alone.
    const std::int64_t loopBound = std::min(options.sampleLength, maxLoopTokens);
    // Predictions inside the forced prompt are thrown away; the first kept one decides the
    // first-token test and may end the window.
    const std::int64_t firstSampledIndex = std::max(prefilled, promptLength - 1);
    // The value -1 for a missing token matches no step. Like an index below the prefilled length,
    // it leaves the no-speech probability at 0.
    const auto startOfTranscript = std::find(prompt.begin(), prompt.end(), special.startOfTranscriptToken);
    const std::int64_t startOfTranscriptIndex
        = startOfTranscript == prompt.end() ? -1 : startOfTranscript - prompt.begin();
    Logging::debug("Running main loop for a maximum of", loopBound, "iterations, starting at index", prefilled);

    std::shared_ptr<Platform::Async::WorkQueue> progressQueue;
    {
        // The queue pointer is copied under the lock, which is then released, so the mutex is not
        // held during predictions or callbacks and the window keeps one queue to its end.
        std::lock_guard lock(m_mutex);
        progressQueue = m_progressQueue;
    }
    // A fresh id for each window keeps a late callback from an earlier window from stopping this
    // one.
    EarlyStopActor::Registration earlyStop(*m_earlyStopActor, Platform::Foundation::Uuid::random());
    const std::weak_ptr<EarlyStopActor> weakActor = m_earlyStopActor;

    TranscriptionTimings timings;
    bool isFirstTokenLogProbTooLow = false;
    bool alignmentSeen = false;
    float noSpeechProb = 0;

    // t is the cache position of the token fed in this step; the prediction made here belongs to
    // position t + 1.
    for (std::int64_t t = prefilled; t < loopBound; ++t) {
        const auto stepStart = LoopClock::now();
        if (t < promptLength) {
            const bool lastPromptToken = t == promptLength - 1;
            // Example: a prompt of 4 tokens ends in a timestamp. If step 2 predicted another
            // timestamp, step 3 keeps that prediction and writes it into tokens[3]; otherwise
            // tokens[3] is forced. When the loop starts at this position, nextToken is still the
            // prompt's last token, so the replacement changes nothing.
            if (lastPromptToken && tokens[t] >= special.timeTokenBegin && nextToken >= special.timeTokenBegin) {
                // The model's own first timestamp replaces the forced one.
                tokens[t] = nextToken;
                Logging::debug("Skipping prompt tokenIndex:", t);
            } else {
                nextToken = tokens[t];
                Logging::debug("Forcing prompt tokenIndex:", t);
            }
        }

        // The step needs the concrete record, because it writes the token and position into the
        // record's own arrays, which the model input below then shares.
        auto* record = dynamic_cast<DecodingInputs*>(&inputs);
        if (!record)
            throw WhisperError::prepareDecoderInputsFailed("DecodingInputsType must be DecodingInputs");
        record->inputIds()->setFloatValue(0, static_cast<float>(nextToken));
        record->cacheLength()->setFloatValue(0, static_cast<float>(t));
        // Limits the dump to the first four steps of the window.
        if (t <= prefilled + 3)
            logDecoderInputs(*record, prefilled);

        const auto predictionStart = LoopClock::now();
        if (!encoderOutput)
            throw WhisperError::prepareDecoderInputsFailed("Input must be MLMultiArray");
        const TextDecoderInput input(record->inputIds(), record->cacheLength(), record->keyCache(),
            record->valueCache(), record->kvCacheUpdateMask(), encoderOutput, record->decoderKeyPaddingMask());
        auto output = predictLogits(input, cancellation);
        // Logits are null when no model was loaded, so this is also where decoding without a model
        // ends.
        if (!output.logits)
            throw WhisperError::decodingLogitsFailed("Unable to decode logits");
        const double predictionTime = elapsedSeconds(predictionStart);
        const auto afterPrediction = LoopClock::now();

        // Must come before the filters, which work on these same logits; the probability is meant
        // to reflect the model's unfiltered output.
        if (t == startOfTranscriptIndex)
            noSpeechProb = probabilityOf(*output.logits, special.noSpeechToken);

        for (const auto& filter : filters)
            filter->filterLogits(*output.logits, tokens);
        const double filteringTime = elapsedSeconds(afterPrediction);

        const auto samplingStart = LoopClock::now();
        // Only the last token and log-probability of the sampler's answer are used here; the loop
        // decides below whether to append them.
        const SamplingResult sampled = sampler.update(tokens, *output.logits, logProbs);
        nextToken = sampled.tokens.back();
        nextLogProb = sampled.logProbs.back();
        Logging::debug("Predicted next tokenIndex:", t + 1);
        const double samplingTime = elapsedSeconds(samplingStart);

        // Tested at one step only. With a prompt of 4 and nothing prefilled, that is t = 3, whose
        // prediction is the first one kept. A value equal to the threshold passes, and an unset
        // threshold skips the test.
        if (t == firstSampledIndex && options.firstTokenLogProbThreshold
            && nextLogProb < *options.firstTokenLogProbThreshold)
            isFirstTokenLogProbTooLow = true;

        // The last prompt token's step already yields a kept token: for a prompt of 4, predictions
        // of steps 0 to 2 are dropped and step 3 is the first sampled.
        const bool isSampled = t >= promptLength - 1;
        // An end of text predicted inside the prompt is ignored, since the next forced token
        // replaces it. The size limit is tested before appending, so a list of 222 may still grow
        // to 223 and the following step stops.
        const bool stop = (isSampled && sampled.completed) || isFirstTokenLogProbTooLow
            || static_cast<std::int64_t>(tokens.size()) >= maxLoopTokens;
        timings.decodingPredictions += predictionTime;
        timings.decodingFiltering += filteringTime;
        timings.decodingSampling += samplingTime;
        // The stopping step leaves before the append, the cache advance and the progress report,
        // but its time and loop count are still recorded.
        if (stop) {
            // Measured from the end of the prediction, so it overlaps the filtering, sampling and
            // caching times; adding them together would count time twice.
            timings.decodingNonPrediction += elapsedSeconds(afterPrediction);
            timings.decodingLoop += elapsedSeconds(stepStart);
            timings.totalDecodingLoops += 1;
            break;
        }
        if (isSampled) {
            tokens.push_back(nextToken);
            logProbs.push_back(nextLogProb);
        }

        // Checked only once another step may follow; a stopping step does not need its cache
        // columns.
        if (!output.cache || !output.cache->keyCache || !output.cache->valueCache)
            throw WhisperError::decodingFailed("Invalid model output");
        const auto cacheStart = LoopClock::now();
        advanceCache(*record, *output.cache, t);
        // One step with an alignment row is enough to hand the alignment weights on with the
        // result; otherwise the result carries null there.
        alignmentSeen = alignmentSeen || output.cache->alignmentWeights != nullptr;
        timings.decodingKvCaching += elapsedSeconds(cacheStart);
        timings.totalKVUpdateRuns += 1;

        if (callback) {
            TranscriptionProgress progress;
            // Leaving out special tokens affects the displayed text only; the token list, average
            // and compression ratio below cover the full list, prompt included.
            const auto shown = options.skipSpecialTokens ? textTokensOf(tokens, special.specialTokenBegin) : tokens;
            progress.text = tokenizer->decode(shown);
            progress.tokens = tokens;
            progress.avgLogprob = averageOf(logProbs);
            progress.compressionRatio = TextUtilities::compressionRatio(tokens);
            progress.timings = timings;
            const auto id = earlyStop.id();
            // Everything is captured by value, because a queued report may run after this function
            // has returned and its locals are gone.
            auto report = [weakActor, callback, progress = std::move(progress), id, isSampled] {
                const auto actor = weakActor.lock();
                if (!actor)
                    return;
                const std::optional<bool> answer = callback(progress);
                // Only an explicit false asks for a stop; an empty answer continues. During the
                // prompt steps a false is ignored, so the forced prompt is always fed in full.
                if (answer == false && isSampled) {
                    Logging::debug("Early stopping");
                    actor->set(true, id);
                }
            };
            // Without a queue the report runs right here, so a stop request is seen by the flag
            // check at the end of this same step.
            if (progressQueue)
                progressQueue->submit(std::move(report), Platform::Async::WorkPriority::background);
            else
                report();
        }

        timings.decodingNonPrediction += elapsedSeconds(afterPrediction);
        timings.decodingLoop += elapsedSeconds(stepStart);
        if (t == firstSampledIndex) {
            timings.firstTokenTime = absoluteTimeNow();
            Logging::debug("Found first token at:", timings.firstTokenTime);
        }
        timings.totalDecodingLoops += 1;
        // Read after the append and the cache advance, so a window stopped by the callback keeps
        // the token sampled in this step.
        if (m_earlyStopActor->get(earlyStop.id()))
            break;
    }

    // Ends the window's registration. A missing flag is only logged, as the decoded tokens are
    // still usable.
    if (!earlyStop.finish())
        Logging::error("Early stop flag not found for window:", earlyStop.id().uuidString());

    DecodingResult result;
    // The result refers to the inputs' own cache arrays, so reusing those inputs for another
    // window also affects what this result shows.
    if (auto* record = dynamic_cast<DecodingInputs*>(&inputs))
        result.cache = DecodingCache { record->keyCache(), record->valueCache(),
            alignmentSeen ? record->alignmentWeights() : nullptr };

    const SamplingResult final = sampler.finalize(tokens, logProbs);
    // Cuts away any earlier text placed before the start of transcript. For example, 2 context
    // tokens, start, 2 prompt tokens, 2 words and end give first = 2 and last = 7, hence 6 tokens.
    // Without a start token the cut begins at 0.
    const auto start = std::find(final.tokens.begin(), final.tokens.end(), special.startOfTranscriptToken);
    const std::size_t first = start == final.tokens.end() ? 0 : static_cast<std::size_t>(start - final.tokens.begin());
    // The search begins at the start token, so an end token within earlier context cannot cut the
    // result short. If none is found, the last token closes the range.
    const auto end
        = std::find(final.tokens.begin() + static_cast<std::ptrdiff_t>(first), final.tokens.end(), special.endToken);
    const std::size_t last
        = end == final.tokens.end() ? final.tokens.size() - 1 : static_cast<std::size_t>(end - final.tokens.begin());
    result.tokens.assign(final.tokens.begin() + static_cast<std::ptrdiff_t>(first),
        final.tokens.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    // Cut with the same bounds as the tokens, so index i means the same token in both lists; the
    // loop and the language lookup below rely on that.
    const std::vector<float> segmentLogProbs(final.logProbs.begin() + static_cast<std::ptrdiff_t>(first),
        final.logProbs.begin() + static_cast<std::ptrdiff_t>(last) + 1);

    // Forced tokens from the start of transcript onward still count with their 0, while any
    // context before it no longer does.
    result.avgLogProb = averageOf(segmentLogProbs);
    for (std::size_t i = 0; i < result.tokens.size(); ++i)
        result.tokenLogProbs.push_back({ { result.tokens[i], segmentLogProbs[i] } });
    // Uses text tokens only, unlike the progress reports, so this final ratio can differ from the
    // last one reported.
    result.compressionRatio = TextUtilities::compressionRatio(textTokensOf(result.tokens, special.specialTokenBegin));
    // Rounding removes the error of a 16-bit temperature: 0.2 is stored as about 0.19995 and comes
    // back as 0.2.
    if (const auto* greedy = dynamic_cast<const GreedyTokenSampler*>(&sampler))
        result.temperature = roundToDecimals(static_cast<float>(greedy->temperature()), 3);
    else
        result.temperature = options.temperature;

    // A requested language is reported as given, without looking at the tokens; its 0 is a fixed
    // log-probability, not a measured one.
    if (options.language) {
        result.language = *options.language;
        result.languageProbs = { { *options.language, 0.0f } };
    } else {
        const auto& languageTokens = tokenizer->allLanguageTokens();
        const auto found = std::find_if(result.tokens.begin(), result.tokens.end(),
            [&languageTokens](std::int64_t token) { return languageTokens.count(token) > 0; });
        if (found == result.tokens.end()) {
            result.language = "en";
            result.languageProbs = { { "en", 0.0f } };
        } else {
            // The name comes from the first language token in the result. If that token was forced
            // by the prompt, its log-probability here is the 0 set at the start.
            result.language = withoutTokenDelimiters(tokenizer->decode({ *found }));
            result.languageProbs = { { result.language, segmentLogProbs[found - result.tokens.begin()] } };
        }
    }

    // Decodes the whole range, special tokens included; skipSpecialTokens is not consulted here.
    result.text = tokenizer->decode(result.tokens);
    result.noSpeechProb = noSpeechProb;
    Logging::debug("Completed window with", result.tokens.size(), "tokens");
    result.timings = timings;
    // Comes last because it weighs the finished measures of the window: the first-token flag,
    // no-speech probability, compression ratio and average log-probability.
    result.fallback = DecodingFallback::make(
        options, isFirstTokenLogProbTooLow, noSpeechProb, result.compressionRatio, result.avgLogProb);
    return result;
}

} // namespace Ventriq

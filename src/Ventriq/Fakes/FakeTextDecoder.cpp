// FakeTextDecoder.cpp - the scripted decoder.
#include "Ventriq/Fakes/FakeTextDecoder.h"

#include "Platform/Async/CancellationError.h"
#include "Ventriq/Decoding/Sampling/GreedyTokenSampler.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

namespace Ventriq::Fakes {

// Plays a decoder from fixed or scripted answers while keeping a log that other threads may read.
// A decode notes the sampler's temperature and the prepared inputs, runs its steps, reports
// progress if asked and then answers; a detection only takes its number and answers. One mutex
// guards the log and both counters, and it is released before a script or hook runs, so those may
// call the accessors without deadlock.
DecodingResult FakeTextDecoder::decodeText(const SharedArray&, DecodingInputsType& inputs, TokenSampling& sampler,
    const DecodingOptions& options, ProgressCallback callback, std::stop_token cancellation)
{
    Platform::Async::throwIfCancelled(cancellation);
    Attempt attempt;
    // The temperature is read from a greedy sampler; with another kind the attempt keeps 0.
    if (const auto* greedy = dynamic_cast<const GreedyTokenSampler*>(&sampler))
        attempt.temperature = static_cast<float>(greedy->temperature());
    attempt.language = options.language;
    attempt.cacheLength = static_cast<std::int64_t>(inputs.cacheLength()->floatValue(0));
    attempt.prompt = inputs.initialPrompt();
    std::size_t call = 0;
    {
        std::lock_guard lock(m_mutex);
        // Number and record are taken under one lock and before the steps, so a decode cancelled
        // midway still shows in attempts() and uses up its number.
        call = m_attempts.size();
        m_attempts.push_back(attempt);
    }
    for (std::int64_t index = 0; index < stepsPerDecode; ++index) {
        Platform::Async::throwIfCancelled(cancellation);
        std::int64_t step = 0;
        {
            std::lock_guard lock(m_mutex);
            // The count runs on across decodes: with three steps each, a second decode reports 3,
            // 4 and 5.
            step = m_stepsRun++;
        }
        if (onStep)
            onStep(step);
    }
    if (callback)
        callback(TranscriptionProgress { .text = "progress", .tokens = attempt.prompt });
    if (decodeScript)
        return decodeScript(call, attempt, inputs);
    // This default path reads the tokenizer, so setTokenizer() must come before a decode that has
    // no script.
    const SpecialTokens& special = m_tokenizer->specialTokens();
    DecodingResult result;
    result.tokens = { special.startOfTranscriptToken, 1, special.endToken };
    result.tokenLogProbs
        = { { { special.startOfTranscriptToken, 0.0f } }, { { 1, 0.0f } }, { { special.endToken, 0.0f } } };
    result.text = m_tokenizer->decode(result.tokens);
    result.language = options.language.value_or("en");
    result.temperature = attempt.temperature;
    result.timings = TranscriptionTimings { .totalDecodingLoops = 3, .totalKVUpdateRuns = 2 };
    return result;
}

DecodingResult FakeTextDecoder::detectLanguage(
    const SharedArray&, DecodingInputsType&, TokenSampling&, const DecodingOptions&, _Float16, std::stop_token)
{
    std::size_t call = 0;
    {
        std::lock_guard lock(m_mutex);
        call = m_detections++;
    }
    if (detectScript)
        return detectScript(call);
    DecodingResult result;
    result.language = "de";
    result.languageProbs = { { "de", -0.1f } };
    result.timings = TranscriptionTimings { .decodingPredictions = 1, .decodingSampling = 1 };
    return result;
}

std::vector<FakeTextDecoder::Attempt> FakeTextDecoder::attempts() const
{
    std::lock_guard lock(m_mutex);
    return m_attempts;
}

std::int64_t FakeTextDecoder::stepsRun() const
{
    std::lock_guard lock(m_mutex);
    return m_stepsRun;
}

std::size_t FakeTextDecoder::detections() const
{
    std::lock_guard lock(m_mutex);
    return m_detections;
}

} // namespace Ventriq::Fakes

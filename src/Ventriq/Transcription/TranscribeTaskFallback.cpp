// TranscribeTaskFallback.cpp - decoding one window at rising temperatures until no fallback is asked.
#include "Ventriq/Transcription/TranscribeTask.h"

#include "Platform/Async/CancellationError.h"
#include "CorvaneCore/Logging.h"
#include "Platform/Async/Timing.h"
#include "Ventriq/Decoding/Sampling/GreedyTokenSampler.h"
#include "Ventriq/Results/WhisperError.h"
#include "Ventriq/Stages/Signposts.h"

#include <algorithm>
#include <chrono>

using CorvaneCore::Logging;

namespace Ventriq {

using Platform::Async::elapsedSeconds;
namespace {

    // The "Decode" interval, ended on every way out of a window's decoding.
    class DecodeInterval {
    public:
        // The interval opens in the constructor and the destructor closes it with the same state,
        // so begin and end stay paired even when decoding throws.
        DecodeInterval()
            : m_state(beginSignpostInterval("Decode", &transcriptionSignposter()))
        {
        }
        ~DecodeInterval() { endSignpostInterval("Decode", m_state, &transcriptionSignposter()); }
        // A copy would end the same interval a second time.
        DecodeInterval(const DecodeInterval&) = delete;
        DecodeInterval& operator=(const DecodeInterval&) = delete;

    private:
        SignpostIntervalState m_state;
    };

    _Float16 half(float value) { return static_cast<_Float16>(value); }

    // Runs once per attempt, so the work of attempts that are later discarded still counts in the
    // sums. The first-token time is a point and not a duration, hence the minimum: a later attempt
    // can't move it back.
    void foldDecodingTimings(TranscriptionTimings& into, const TranscriptionTimings& decoded)
    {
        into.firstTokenTime = std::min(into.firstTokenTime, decoded.firstTokenTime);
        into.decodingPredictions += decoded.decodingPredictions;
        into.decodingFiltering += decoded.decodingFiltering;
        into.decodingSampling += decoded.decodingSampling;
        into.decodingKvCaching += decoded.decodingKvCaching;
        into.decodingNonPrediction += decoded.decodingNonPrediction;
        into.totalDecodingLoops += decoded.totalDecodingLoops;
        into.totalKVUpdateRuns += decoded.totalKVUpdateRuns;
    }

} // namespace

std::vector<_Float16> TranscribeTask::fallbackTemperatures(const DecodingOptions& options)
{
    const _Float16 start = half(options.temperature);
    const _Float16 increment = half(options.temperatureIncrementOnFallback);
    std::vector<_Float16> temperatures;
    // The bound is inclusive: a count of 5 gives six temperatures, 0 gives just the starting one,
    // and a negative count gives none, which makes decodeWithFallback() throw.
    for (std::int64_t i = 0; i <= options.temperatureFallbackCount; ++i) {
        // Products and sums of half-precision values are exact in float, so each step rounds once.
        const _Float16 product = half(static_cast<float>(half(static_cast<float>(i))) * static_cast<float>(increment));
        // With temperature 0, increment 0.2 and count 5, the increment is held as 1638/8192. Step
        // 5 is then 8190/8192, halfway between two half-precision values, and rounds to exactly
        // 1.0.
        temperatures.push_back(half(static_cast<float>(start) + static_cast<float>(product)));
    }
    return temperatures;
}

DecodingResult TranscribeTask::decodeWithFallback(const SharedArray& encoderOutput, RunState& run,
    const DecodingOptions& options, const ProgressCallback& callback, std::stop_token cancellation)
{
    DecodeInterval interval;
    {
        const auto temperatures = fallbackTemperatures(options);
        Logging::debug("Decoding with temperatures", temperatures.size());
        std::optional<DecodingResult> current;
        for (std::size_t i = 0; i < temperatures.size(); ++i) {
            const _Float16 temperature = temperatures[i];
            Logging::info("Decoding Temperature:", static_cast<float>(temperature));
            const auto attemptStart = std::chrono::steady_clock::now();
            GreedyTokenSampler sampler(temperature, m_tokenizer->specialTokens().endToken, options);
            // A fresh copy per attempt, so a language detected at one temperature is not carried
            // into the options of the next.
            DecodingOptions attemptOptions = options;

            if (m_textDecoder->isModelMultilingual() && !options.language && options.detectLanguage) {
                std::optional<DecodingResult> detection;
                try {
                    detection = m_textDecoder->detectLanguage(
                        encoderOutput, *run.decoderInputs, sampler, options, temperature, cancellation);
                } catch (const Platform::Async::CancellationError&) {
                    // Cancellation leaves from here, ahead of the handler that turns an error into
                    // "no language detected" and lets decoding go on.
                    throw;
                } catch (const std::exception&) {
                    detection.reset();
                }
                // A failed detection also clears the language an earlier attempt found; the
                // decoded result then supplies one below.
                run.detectedLanguage = detection ? std::optional(detection->language) : std::nullopt;
                attemptOptions.language = run.detectedLanguage;
                // The prefill has to follow detection, because it reads the language from
                // attemptOptions. The returned inputs replace those in `run`, so the caller sees
                // the new object too.
                if (options.usePrefillPrompt)
                    run.decoderInputs
                        = m_textDecoder->prefillDecoderInputs(run.decoderInputs, attemptOptions, cancellation);
                Logging::debug("Prefill prompt updated, length:", run.decoderInputs->initialPrompt().size());
                if (detection && detection->timings) {
                    m_timings.decodingPredictions += detection->timings->decodingPredictions;
                    m_timings.decodingSampling += detection->timings->decodingSampling;
                }
            }

            current = m_textDecoder->decodeText(
                encoderOutput, *run.decoderInputs, sampler, attemptOptions, callback, cancellation);
            // Only fills a gap: without detection, the first attempt that decodes sets the
            // language and later attempts leave it as it is.
            if (!run.detectedLanguage)
                run.detectedLanguage = current->language;
            if (current->timings)
                foldDecodingTimings(m_timings, *current->timings);

            // Leaving before the reset below keeps the decoder inputs as the accepted attempt left
            // them.
            if (!current->fallback || !current->fallback->needsFallback)
                break;
            // Measured from the top of the attempt, so language detection and prefill count as
            // fallback time along with the decoding.
            m_timings.decodingFallback += elapsedSeconds(attemptStart);
            m_timings.totalDecodingFallbacks = static_cast<double>(i);
            // The next attempt must not see this one's tokens and cache, so the inputs go back to
            // the prefilled length. This also happens after the last temperature, when no attempt
            // follows.
            run.decoderInputs->reset(run.prefilledCacheSize, options.sampleLength);
            Logging::info("Fallback #" + std::to_string(i + 1), "(" + current->fallback->fallbackReason + ")");
        }
        if (!current)
            throw WhisperError::decodingFailed("Decoding failed");
        // When every temperature asked for a fallback, this is the last attempt's result, returned
        // with its fallback still set and not raised as an error.
        return *current;
    }
}

} // namespace Ventriq

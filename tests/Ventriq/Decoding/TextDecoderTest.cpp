// TextDecoderTest.cpp - the window's token loop over a scripted decoder model: prompt forcing, the
// timestamp skip, stop tests, cache and masks, progress and early stop, and the window's result.
#include "Ventriq/Decoding/TextDecoder.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Support/LogCapture.h"
#include "Platform/Async/WorkerPool.h"
#include "Ventriq/ScriptedDecoderRig.h"
#include "Ventriq/Decoding/Sampling/GreedyTokenSampler.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

using Tavrin::Testing::PlannedStep;
using Tavrin::Testing::ScriptedDecoderRig;
using Ventriq::DecodingOptions;
using Ventriq::GreedyTokenSampler;
using Ventriq::TranscriptionProgress;

using namespace Tavrin::Testing::FakeTokens;
// Four tokens: steps 0 to 2 only force the prompt, and step 3, fed the last of them, samples the
// first text token. Plans that use this prompt therefore put their first text token at key 3.
const std::vector<std::int64_t> plainPrompt { sot, en, transcribe, noTimestamps };
// The log-probability of a planned token with logit 0.5 among 39 zeros: well below -1.5.
const float unsure = 0.5f;

DecodingOptions plainOptions(DecodingOptions::Arguments arguments = {})
{
    arguments.withoutTimestamps = true;
    return DecodingOptions(arguments);
}

GreedyTokenSampler greedy(const DecodingOptions& options) { return GreedyTokenSampler(_Float16(0), eot, options); }

std::vector<std::int64_t> fedTokens(const ScriptedDecoderRig& rig)
{
    std::vector<std::int64_t> fed;
    for (const auto& inputs : rig.scripted->recordedInputs())
        fed.push_back(static_cast<std::int64_t>(inputs.at("input_ids").floatValue(0)));
    return fed;
}

// Builds inputs and a sampler anew on each call and gives the sampler and the decoder the same
// options. The local handle to the inputs ends here, so a test that compares the arrays with the
// inputs afterwards makes its own and calls decodeText directly.
Ventriq::DecodingResult decode(ScriptedDecoderRig& rig, const DecodingOptions& options,
    std::vector<std::int64_t> prompt = plainPrompt, Ventriq::TextDecoding::ProgressCallback callback = {})
{
    auto inputs = rig.inputsFor(std::move(prompt));
    auto sampler = greedy(options);
    return rig.decoder->decodeText(rig.encoderOutput, *inputs, sampler, options, std::move(callback));
}

std::vector<std::int64_t> withPrompt(std::vector<std::int64_t> tail)
{
    std::vector<std::int64_t> tokens = plainPrompt;
    tokens.insert(tokens.end(), tail.begin(), tail.end());
    return tokens;
}

TEST(TextDecoder, forcesThePromptThenFeedsSampledTokensUntilEndOfText)
{
    ScriptedDecoderRig rig;
    // Steps 3 and 4 give w1 and w2; step 5 has no plan and yields the end of text. That makes 6
    // predictions, and 4 prompt tokens, 2 sampled ones and the end make 7 result tokens.
    rig.plan = { { 3, { 1 } }, { 4, { 2 } } };
    const auto options = plainOptions({ .language = "de" });

    const auto result = decode(rig, options, { sot, de, transcribe, noTimestamps });

    EXPECT_EQ(fedTokens(rig), (std::vector<std::int64_t> { sot, de, transcribe, noTimestamps, 1, 2 }));
    EXPECT_EQ(result.tokens, (std::vector<std::int64_t> { sot, de, transcribe, noTimestamps, 1, 2, eot }));
    EXPECT_EQ(result.text, "<|startoftranscript|><|de|><|transcribe|><|notimestamps|>w1w2<|endoftext|>");
    EXPECT_EQ(result.language, "de");
    EXPECT_EQ(result.languageProbs, (std::map<std::string, float> { { "de", 0.0f } }));
    ASSERT_EQ(result.tokenLogProbs.size(), 7u);
    EXPECT_EQ(result.tokenLogProbs[0].at(sot), 0.0f);
    // Index 4 is the first sampled token. Logit 10 against 39 zeros gives -ln(1 + 39e^-10), about
    // -0.0018, while a forced token such as index 0 carries exactly 0.
    EXPECT_NEAR(result.tokenLogProbs[4].at(1), -std::log1p(39 * std::exp(-10.0)), 1e-4);
    EXPECT_FLOAT_EQ(result.temperature, 0.0f);
    EXPECT_FALSE(result.fallback.has_value());
    ASSERT_TRUE(result.timings.has_value());
    EXPECT_EQ(result.timings->totalDecodingLoops, 6);
    // One less than the loops: the step that samples the end of text leaves before its cache
    // columns are stored.
    EXPECT_EQ(result.timings->totalKVUpdateRuns, 5);
    EXPECT_LT(result.timings->firstTokenTime, std::numeric_limits<double>::max());
}

// The first four steps of a window dump the decoder inputs at debug level: shapes, the cache length and
// each position's two mask values, never a token or a cache value.
TEST(TextDecoder, theFirstStepsDumpTheInputShapesAndMasksButNoTokens)
{
    ScriptedDecoderRig rig;
    rig.plan = { { 3, { 1 } }, { 4, { 2 } } };
    Tavrin::Testing::LogCapture log;
    decode(rig, plainOptions({ .language = "de" }), { sot, de, transcribe, noTimestamps });

    const auto messages = log.messages();
    std::vector<std::size_t> dumps;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i] == "--------------- DECODER INPUTS DEBUG ---------------")
            dumps.push_back(i);
        EXPECT_EQ(messages[i].find("Input Token"), std::string::npos) << messages[i];
    }
    ASSERT_EQ(dumps.size(), 4u);
    for (std::size_t step = 0; step < dumps.size(); ++step) {
        SCOPED_TRACE(step);
        const std::size_t at = dumps[step];
        // The checks read a dump as header, cache length, key cache, column title and then one row
        // per position, so offsets 4 to 7 are positions 0 to 3. This bound must hold first because
        // the rows are indexed directly.
        ASSERT_LT(at + 7, messages.size());
        // The number is padded to two characters, and it equals the step because each earlier step
        // stored one column.
        EXPECT_EQ(messages[at + 1], "Cache Length: " + std::to_string(step).insert(0, step < 10 ? " " : ""));
        EXPECT_EQ(messages[at + 2].rfind("Key Cache [", 0), 0u) << messages[at + 2];
        EXPECT_EQ(messages[at + 3], "Update Mask | Decoder Mask | Position");
        // Position 0 of the first step: written next (1), visible (0).
        if (step == 0) {
            EXPECT_EQ(messages[at + 4], "          1 |            0 | 0");
        }
        EXPECT_EQ(messages[at + 7].substr(messages[at + 7].size() - 4), " | 3");
    }

    // Nothing is dumped unless the log takes debug messages.
    Tavrin::Testing::LogCapture quiet(CorvaneCore::Logging::LogLevel::info);
    decode(rig, plainOptions({ .language = "de" }), { sot, de, transcribe, noTimestamps });
    EXPECT_TRUE(quiet.messages().empty());
}

TEST(TextDecoder, cacheAndMasksHoldTheStepInvariantAtEveryStepAndAfterTheLast)
{
    ScriptedDecoderRig rig;
    rig.plan = { { 3, { 1 } }, { 4, { 2 } } };
    auto inputs = rig.inputsFor(plainPrompt);
    const auto options = plainOptions();
    auto sampler = greedy(options);
    const auto result = rig.decoder->decodeText(rig.encoderOutput, *inputs, sampler, options);

    const auto recorded = rig.scripted->recordedInputs();
    ASSERT_EQ(recorded.size(), 6u);
    for (std::int64_t t = 0; t < 6; ++t) {
        SCOPED_TRACE("step " + std::to_string(t));
        const auto& step = recorded[static_cast<std::size_t>(t)];
        EXPECT_EQ(step.at("cache_length").floatValue(0), t);
        for (std::int64_t position = 0; position < 32; ++position) {
            // At step t the token being fed sits at position t, so positions 0 to t are visible
            // and later ones are masked. For t = 2 the open positions are 0, 1 and 2.
            EXPECT_EQ(ScriptedDecoderRig::maskAt(step.at("decoder_key_padding_mask"), position),
                position <= t ? 0.0f : -10000.0f);
            EXPECT_EQ(ScriptedDecoderRig::maskAt(step.at("kv_cache_update_mask"), position), position == t ? 1 : 0);
            // Step p leaves p + 1 in column p of the keys and -(p + 1) in the values, so a shifted
            // column or swapped caches would show. At step 2 the keys read 1, 2, 0 and so on.
            EXPECT_EQ(ScriptedDecoderRig::cacheAt(step.at("key_cache"), 3, position), position < t ? position + 1 : 0);
            EXPECT_EQ(
                ScriptedDecoderRig::cacheAt(step.at("value_cache"), 0, position), position < t ? -(position + 1) : 0);
        }
    }
    // The last step sampled the end of text: its columns are not stored.
    EXPECT_EQ(ScriptedDecoderRig::cacheAt(*inputs->keyCache(), 2, 4), 5.0f);
    EXPECT_EQ(ScriptedDecoderRig::cacheAt(*inputs->keyCache(), 2, 5), 0.0f);
    ASSERT_TRUE(result.cache.has_value());
    // Compares the handles: the result shares the arrays of the inputs and is no copy, so writing
    // to the inputs later would change the result too.
    EXPECT_EQ(result.cache->keyCache, inputs->keyCache());
    ASSERT_EQ(result.cache->alignmentWeights, inputs->alignmentWeights());
    // The row of the token produced by step t is row t + 1.
    EXPECT_NEAR(result.cache->alignmentWeights->floatValue(5 * 3 + 2), 0.05f, 1e-3);
    // A row has 3 columns, so index 5 * 3 + 2 above is row 5, column 2, for the token made by step
    // 4. Row 0 stays empty because no step produces the first prompt token.
    EXPECT_EQ(result.cache->alignmentWeights->floatValue(0), 0.0f);
}

TEST(TextDecoder, aTimestampSampledBeforeTheLastPromptTokenReplacesTheForcedTimeZero)
{
    ScriptedDecoderRig rig;
    // Step 2 is fed transcribe, and its prediction would normally give way to the forced time0.
    // Being a timestamp, time0 + 1 takes slot 3 instead and is what step 3 feeds; the prompt does
    // not grow. Timestamps stay enabled here, unlike in plainOptions.
    rig.plan = { { 2, { time0 + 1 } }, { 3, { 1 } }, { 4, { time0 + 2 } } };
    const DecodingOptions options({ .language = "en" });

    const auto result = decode(rig, options, { sot, en, transcribe, time0 });

    EXPECT_EQ(fedTokens(rig), (std::vector<std::int64_t> { sot, en, transcribe, time0 + 1, 1, time0 + 2 }));
    EXPECT_EQ(result.tokens, (std::vector<std::int64_t> { sot, en, transcribe, time0 + 1, 1, time0 + 2, eot }));
}

TEST(TextDecoder, stopsAtTheSampleLengthOrAtTwoHundredTwentyThreeTokens)
{
    struct Case {
        std::int64_t sampleLength;
        std::size_t tokens;
        double loops;
        double cacheAdvances;
    };
    // With length 10, steps 0 to 9 run: 4 prompt tokens, 7 sampled at steps 3 to 9 and the end
    // make 12. With 224 or 400 the window holds 223 tokens after step 221; step 222 still
    // predicts, but its token and cache columns are dropped and the end is appended, giving 224
    // tokens, 223 loops and 222 advances.
    for (const Case& c : { Case { 10, 12, 10, 10 }, Case { 224, 224, 223, 222 }, Case { 400, 224, 223, 222 } }) {
        SCOPED_TRACE("sampleLength " + std::to_string(c.sampleLength));
        auto sizes = ScriptedDecoderRig::defaultSizes();
        sizes.kvCacheMaxSequenceLength = 256;
        ScriptedDecoderRig rig(sizes);
        // A step without a plan gives the end of text, so each step from 3 on needs a token or the
        // window would end before the limit under test.
        for (std::int64_t t = 3; t < 256; ++t)
            rig.plan[t] = { 1 };

        const auto result = decode(rig, plainOptions({ .sampleLength = c.sampleLength }));

        EXPECT_EQ(result.tokens.size(), c.tokens);
        EXPECT_EQ(result.tokens.back(), eot);
        EXPECT_EQ(result.timings->totalDecodingLoops, c.loops);
        EXPECT_EQ(result.timings->totalKVUpdateRuns, c.cacheAdvances);
    }
}

TEST(TextDecoder, anUnsureFirstSampledTokenStopsTheWindowAndAsksForAFallback)
{
    ScriptedDecoderRig rig;
    // Logit 0.5 gives a log-probability of about -3.2, under the default first token threshold of
    // -1.5. The token is dropped, and the one planned for step 4 is not reached.
    rig.plan = { { 3, { 1, unsure } }, { 4, { 2 } } };

    const auto result = decode(rig, plainOptions());

    EXPECT_EQ(result.tokens, withPrompt({ eot }));
    ASSERT_TRUE(result.fallback.has_value());
    EXPECT_TRUE(result.fallback->needsFallback);
    EXPECT_EQ(result.fallback->fallbackReason, "firstTokenLogProbThreshold");
    EXPECT_EQ(result.timings->totalDecodingLoops, 4);
    EXPECT_EQ(result.timings->totalKVUpdateRuns, 3);
    EXPECT_EQ(result.timings->firstTokenTime, std::numeric_limits<double>::max());
}

// Regression: the predictions the model makes while the prompt is forced are dropped, so an unsure
// guess there (or an end of text) must neither stop the window nor count as its first token.
TEST(TextDecoder, predictionsInsideTheForcedPromptNeitherStopTheWindowNorFailTheFirstTokenTest)
{
    ScriptedDecoderRig rig;
    // Steps 0 to 2 carry both triggers at once, an end of text and a log-probability near -3.2.
    // Step 3 makes the first prediction that is kept, so it is the first that may stop the window.
    rig.plan = { { 0, { eot, unsure } }, { 1, { eot, unsure } }, { 2, { eot, unsure } }, { 3, { 1 } }, { 4, { 2 } } };

    const auto result = decode(rig, plainOptions());

    EXPECT_EQ(result.tokens, withPrompt({ 1, 2, eot }));
    EXPECT_FALSE(result.fallback.has_value());
}

TEST(TextDecoder, anUnsureTokenAfterTheFirstDoesNotStopTheWindow)
{
    ScriptedDecoderRig rig;
    // Token 2 also falls under -1.5, but that threshold applies to the first sampled token alone.
    rig.plan = { { 3, { 1 } }, { 4, { 2, unsure } } };

    const auto result = decode(rig, plainOptions());

    EXPECT_EQ(result.tokens, withPrompt({ 1, 2, eot }));
}

// Regression: the no-speech probability is the softmax of the no-speech token at the
// start-of-transcript step, so a silent window is recognised instead of reported with 0.
TEST(TextDecoder, theNoSpeechProbabilityComesFromTheStartOfTranscriptStep)
{
    struct Case {
        float noSpeechLogit;
        bool silence;
    };
    for (const Case& c : { Case { 12, true }, Case { 0, false } }) {
        SCOPED_TRACE(c.noSpeechLogit);
        ScriptedDecoderRig rig;
        rig.plan = { { 0, { eot, 10, c.noSpeechLogit } }, { 3, { 1 } } };

        const auto result = decode(rig, plainOptions());

        // Softmax over 40 logits: no-speech, the end of text at 10 and 38 zeros. Logit 12 gives
        // 162755 / 184819, about 0.88, over the default threshold of 0.6; logit 0 gives about
        // 0.00005.
        const double expected = std::exp(c.noSpeechLogit) / (std::exp(c.noSpeechLogit) + std::exp(10.0) + 38.0);
        EXPECT_NEAR(result.noSpeechProb, expected, 1e-3);
        EXPECT_EQ(result.fallback.has_value(), c.silence);
        // Silence sets a fallback value that asks for no new attempt, so a caller must read
        // needsFallback and not just test whether a fallback is present.
        if (c.silence) {
            EXPECT_FALSE(result.fallback->needsFallback);
            EXPECT_EQ(result.fallback->fallbackReason, "silence");
        }
    }
}

TEST(TextDecoder, aRepetitiveOrUnsureWindowAsksForAFallback)
{
    struct Case {
        const char* name;
        std::map<std::int64_t, PlannedStep> plan;
        std::string reason;
    };
    std::map<std::int64_t, PlannedStep> repetitive;
    for (std::int64_t t = 3; t < 30; ++t)
        repetitive[t] = { 1 };
    // Token 1 is sure, so the first token test passes. Steps 4 to 8 then give the distinct ids 2
    // to 6, which avoids the repetition test, each at about -3.2. Even averaged over all 11
    // tokens, prompt and end included, that is at most about -1.46, below the default -1.0.
    std::map<std::int64_t, PlannedStep> unsureTail { { 3, { 1 } } };
    for (std::int64_t t = 4; t < 9; ++t)
        unsureTail[t] = { t - 2, unsure };
    for (const Case& c : { Case { "repetitive", repetitive, "compressionRatioThreshold" },
             Case { "unsure", unsureTail, "logProbThreshold" } }) {
        SCOPED_TRACE(c.name);
        ScriptedDecoderRig rig;
        rig.plan = c.plan;

        const auto result = decode(rig, plainOptions());

        ASSERT_TRUE(result.fallback.has_value());
        EXPECT_TRUE(result.fallback->needsFallback);
        EXPECT_EQ(result.fallback->fallbackReason, c.reason);
    }
}

TEST(TextDecoder, aProgressAnswerOfFalseStopsTheWindowOnlyForSampledSteps)
{
    struct Case {
        const char* name;
        std::function<std::optional<bool>(const TranscriptionProgress&)> answer;
        std::vector<std::int64_t> tokens;
        std::size_t reports;
    };
    // Answers to prompt steps 0 to 2 are ignored. A false at step 3 ends the first case after 4
    // reports; in the second the size reaches 6 at step 4, giving 5. An empty answer means carry
    // on, and the third case makes 6 because step 6, which samples the end of text, sends no
    // report.
    const std::vector<Case> cases {
        { "always false", [](const TranscriptionProgress&) { return std::optional<bool>(false); },
            withPrompt({ 1, eot }), 4 },
        { "false after two tokens",
            [](const TranscriptionProgress& progress) { return std::optional<bool>(progress.tokens.size() < 6); },
            withPrompt({ 1, 2, eot }), 5 },
        { "no answer", [](const TranscriptionProgress&) { return std::optional<bool>(); }, withPrompt({ 1, 2, 3, eot }),
            6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDecoderRig rig;
        rig.plan = { { 3, { 1 } }, { 4, { 2 } }, { 5, { 3 } } };
        std::vector<TranscriptionProgress> reports;
        auto callback = [&](const TranscriptionProgress& progress) {
            reports.push_back(progress);
            return c.answer(progress);
        };

        const auto result = decode(rig, plainOptions(), plainPrompt, callback);

        EXPECT_EQ(result.tokens, c.tokens);
        ASSERT_EQ(reports.size(), c.reports);
        EXPECT_EQ(reports[3].tokens, withPrompt({ 1 }));
        EXPECT_EQ(reports[3].text, "<|startoftranscript|><|en|><|transcribe|><|notimestamps|>w1");
        EXPECT_EQ(reports[3].windowId, 0);
        EXPECT_FALSE(reports[3].temperature.has_value());
        // The report is made after the step's cache update is counted but before its loop is,
        // hence 4 against 3.
        EXPECT_EQ(reports[3].timings.totalKVUpdateRuns, 4);
        EXPECT_EQ(reports[3].timings.totalDecodingLoops, 3);
    }
}

TEST(TextDecoder, queuedProgressRunsOffTheLoopAndNotAfterTheDecoderIsGone)
{
    // The queue and the counter must outlive the decoder, since the last jobs run after the block
    // has destroyed the rig.
    auto queue = std::make_shared<Platform::Async::ManualWorkQueue>();
    int calls = 0;
    auto callback = [&calls](const TranscriptionProgress&) {
        ++calls;
        return std::optional<bool>(false);
    };
    {
        ScriptedDecoderRig rig;
        rig.decoder->setProgressQueue(queue);
        rig.plan = { { 3, { 1 } }, { 4, { 2 } } };
        const auto result = decode(rig, plainOptions(), plainPrompt, callback);
        // Nothing ran during the decode, so nothing stopped it.
        EXPECT_EQ(result.tokens, withPrompt({ 1, 2, eot }));
        EXPECT_EQ(calls, 0);
        // Steps 0 to 4 queued one report each and the end of text step none, so running one here
        // leaves 4.
        EXPECT_EQ(queue->runNext(), true);
        EXPECT_EQ(calls, 1);
    }
    // The 4 jobs left still run, yet calls stays at 1: a job has to notice that its decoder is
    // gone and return without calling back.
    EXPECT_EQ(queue->runAll(), 4u);
    EXPECT_EQ(calls, 1);
}

TEST(TextDecoder, progressOnAWorkerThreadStopsTheWindowAtSomeLaterStep)
{
    auto pool = std::make_shared<Platform::Async::WorkerPool>(1, "progress");
    std::atomic<int> calls = 0;
    auto callback = [&calls](const TranscriptionProgress&) {
        ++calls;
        return std::optional<bool>(false);
    };
    ScriptedDecoderRig rig;
    rig.decoder->setProgressQueue(pool);
    std::vector<std::int64_t> planned;
    for (std::int64_t t = 3; t < 30; ++t) {
        rig.plan[t] = { 1 + t % 9 };
        planned.push_back(1 + t % 9);
    }

    const auto result = decode(rig, plainOptions(), plainPrompt, callback);

    // However late the answer arrives, the window ends with a prefix of the planned text.
    ASSERT_GE(result.tokens.size(), plainPrompt.size() + 2);
    // Cuts off the 4 prompt tokens and the end of text. At least one token remains, since answers
    // to prompt steps do not stop the window and step 3 keeps its token before a stop takes
    // effect.
    const std::vector<std::int64_t> text(result.tokens.begin() + 4, result.tokens.end() - 1);
    EXPECT_TRUE(std::equal(text.begin(), text.end(), planned.begin()));
    EXPECT_EQ(result.tokens.back(), eot);
    // Ending the pool runs what is still queued.
    rig.decoder->setProgressQueue(nullptr);
    // The decoder was given a null queue first so that it no longer shares the pool; otherwise
    // this reset would not end it, and calls could be read too early.
    pool.reset();
    EXPECT_GE(calls.load(), 1);
}

TEST(TextDecoder, failsWithoutTokenizerOrModelAndStopsWhenCancelled)
{
    {
        ScriptedDecoderRig rig;
        rig.decoder->setTokenizer(nullptr);
        try {
            decode(rig, plainOptions());
            FAIL() << "expected tokenizerUnavailable";
        } catch (const Ventriq::WhisperError& error) {
            EXPECT_EQ(error, Ventriq::WhisperError::tokenizerUnavailable("Tokenizer is unavailable"));
        }
    }
    {
        ScriptedDecoderRig rig;
        // Made while the model is still set, because prepareDecoderInputs without a model fails
        // with an error of its own and decodeText would not be the call under test.
        auto inputs = rig.inputsFor(plainPrompt);
        rig.decoder->setModel(nullptr);
        auto options = plainOptions();
        auto sampler = greedy(options);
        try {
            rig.decoder->decodeText(rig.encoderOutput, *inputs, sampler, options);
            FAIL() << "expected decodingLogitsFailed";
        } catch (const Ventriq::WhisperError& error) {
            EXPECT_EQ(error, Ventriq::WhisperError::decodingLogitsFailed("Unable to decode logits"));
        }
    }
    {
        ScriptedDecoderRig rig;
        auto inputs = rig.inputsFor(plainPrompt);
        auto options = plainOptions();
        auto sampler = greedy(options);
        std::stop_source source;
        // The stop is requested before the call and no prediction is recorded, so cancellation
        // must be checked before the model first runs.
        source.request_stop();
        EXPECT_THROW(rig.decoder->decodeText(rig.encoderOutput, *inputs, sampler, options, {}, source.get_token()),
            Platform::Async::CancellationError);
        EXPECT_EQ(rig.scripted->predictionCount(), 0u);
    }
}

} // namespace

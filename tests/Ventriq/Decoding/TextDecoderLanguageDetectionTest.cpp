// TextDecoderLanguageDetectionTest.cpp - one decoder step that names the language of a window.
#include "Ventriq/Decoding/TextDecoder.h"

#include "Ventriq/ScriptedDecoderRig.h"
#include "Ventriq/Decoding/Sampling/GreedyTokenSampler.h"
#include "Ventriq/Decoding/LogitsFilters/LanguageLogitsFilter.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

namespace {

using Tavrin::Testing::ScriptedDecoderRig;
using Ventriq::DecodingOptions;

using namespace Tavrin::Testing::FakeTokens;

// The sampler runs at temperature 0, so detection takes the likeliest token that the language
// filter leaves and makes no random draw.
Ventriq::DecodingResult detect(ScriptedDecoderRig& rig, Ventriq::DecodingInputs& inputs)
{
    const DecodingOptions options;
    Ventriq::GreedyTokenSampler sampler(_Float16(0), eot, options);
    return rig.decoder->detectLanguage(rig.encoderOutput, inputs, sampler, options, _Float16(0));
}

TEST(TextDecoderLanguageDetection, picksTheLikeliestLanguageTokenEvenWhenTextIsLikelier)
{
    ScriptedDecoderRig rig;
    // Text token 1 leads, then German: only language tokens may be chosen.
    rig.plan = { { 0, { 1, 12 } } };
    // Takes the rig's planned answer and raises German to 8, below the planned 12 of the text
    // token, so an unfiltered arg-max would choose text.
    rig.scripted->setScript([&rig](std::size_t, const Ventriq::Fakes::ScriptedModel::Inputs& inputs) {
        auto outputs = rig.answer(inputs);
        outputs.at("logits").setFloatValue(de, 8);
        return outputs;
    });
    auto inputs = rig.decoder->prepareDecoderInputs({ sot });

    const auto result = detect(rig, *inputs);

    EXPECT_EQ(result.language, "de");
    ASSERT_EQ(result.languageProbs.size(), 1u);
    // Strictly below 0, because the other language tokens keep some share of the probability.
    EXPECT_LT(result.languageProbs.at("de"), 0.0f);
    EXPECT_TRUE(result.tokens.empty());
    EXPECT_TRUE(result.text.empty());
    EXPECT_FALSE(result.fallback.has_value());
    EXPECT_FALSE(result.cache.has_value());
    // One step on the start of transcript; the cache is not advanced.
    const auto recorded = rig.scripted->recordedInputs();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].at("input_ids").floatValue(0), sot);
    EXPECT_EQ(inputs->cacheLength()->floatValue(0), 0);
    // The update mask still points at position 0, so decoding can start from the same inputs
    // afterwards.
    EXPECT_EQ(ScriptedDecoderRig::maskAt(*inputs->kvCacheUpdateMask(), 0), 1);
    EXPECT_EQ(ScriptedDecoderRig::cacheAt(*inputs->keyCache(), 0, 0), 0);
}

// The fallback touches only the reported language. The probability stays under the code that was
// really detected, so a caller who looks up result.language in the map finds no entry here.
TEST(TextDecoderLanguageDetection, anUnknownLanguageCodeGivesEnglishAndKeepsTheDetectedKey)
{
    ScriptedDecoderRig rig;
    rig.plan = { { 0, { zz } } };
    auto inputs = rig.decoder->prepareDecoderInputs({ sot });

    const auto result = detect(rig, *inputs);

    EXPECT_EQ(result.language, "en");
    ASSERT_EQ(result.languageProbs.size(), 1u);
    EXPECT_EQ(result.languageProbs.count("zz"), 1u);
}

TEST(TextDecoderLanguageDetection, reusesItsFilterUntilTheModelIsUnloaded)
{
    ScriptedDecoderRig rig;
    rig.plan = { { 0, { de } } };
    auto inputs = rig.decoder->prepareDecoderInputs({ sot });
    // The filter is built on first use, since it needs the logits size that the model supplies.
    EXPECT_EQ(rig.decoder->languageLogitsFilter(), nullptr);
    detect(rig, *inputs);
    const auto first = rig.decoder->languageLogitsFilter();
    ASSERT_NE(first, nullptr);
    detect(rig, *inputs);
    // The same pointer shows that the second detection built no new filter.
    EXPECT_EQ(rig.decoder->languageLogitsFilter(), first);

    rig.decoder->unloadModel();
    // Unloading drops the filter as well, as another model may have a different logits size.
    EXPECT_EQ(rig.decoder->languageLogitsFilter(), nullptr);
    try {
        // Without a model there is no logits size to build a filter from, so detection throws
        // before any decoder step.
        detect(rig, *inputs);
        FAIL() << "expected modelsUnavailable";
    } catch (const Ventriq::WhisperError& error) {
        EXPECT_EQ(error, Ventriq::WhisperError::modelsUnavailable("Failed to read logits size from model"));
    }
    rig.decoder->setModel(rig.scripted->model());
    detect(rig, *inputs);
    // Loading the model again doesn't bring back the old filter: detection builds another.
    EXPECT_NE(rig.decoder->languageLogitsFilter(), first);
}

} // namespace

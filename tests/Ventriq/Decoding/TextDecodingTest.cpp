// TextDecodingTest.cpp - decoder inputs: fresh arrays, the window prompt, prefill and the cache copy.
#include "Ventriq/Decoding/TextDecoding.h"

#include "Ventriq/ScriptedDecoderRig.h"
#include "Ventriq/Decoding/TextDecoderContextPrefill.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

namespace {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Tavrin::Testing::ScriptedDecoderRig;
using Ventriq::DecodingOptions;

using namespace Tavrin::Testing::FakeTokens;

// A prefill model of `length` positions whose columns hold 100 + position (keys) and the task flag
// plus the language token (values), so the copy and the inputs show in the cache.
std::shared_ptr<Ventriq::Fakes::ScriptedModel> installPrefill(ScriptedDecoderRig& rig, std::int64_t length)
{
    // The width of 4 matches the decoder's cache, whose shape is [1, 4, 1, 32], so that the
    // columns can be copied across.
    auto scripted = Ventriq::Fakes::ScriptedModel::make(rig.folder.path() / "TextDecoderContextPrefill.mlmodelc",
        Ventriq::Fakes::textDecoderPrefillDescription(4, length),
        [length](std::size_t, const Ventriq::Fakes::ScriptedModel::Inputs& inputs) {
            MLMultiArray keys({ 1, 4, 1, length }, MLMultiArrayDataType::float16);
            MLMultiArray values({ 1, 4, 1, length }, MLMultiArrayDataType::float16);
            for (std::int64_t e = 0; e < 4; ++e) {
                for (std::int64_t p = 0; p < length; ++p) {
                    const std::int64_t index[] = { 0, e, 0, p };
                    keys.setFloatValue(keys.linearIndex(index), static_cast<float>(100 + p));
                    // The task flag fills the thousands and the language id the digits below, so
                    // one value proves both inputs: German translation reads 1000 + de. Half
                    // precision keeps whole numbers up to 2048 exact.
                    values.setFloatValue(values.linearIndex(index),
                        inputs.at("task").floatValue(0) * 1000 + inputs.at("language").floatValue(0));
                }
            }
            return Ventriq::Fakes::ScriptedModel::Outputs { { "key_cache_prefill", keys },
                { "value_cache_prefill", values } };
        });
    auto prefill = std::make_shared<Ventriq::TextDecoderContextPrefill>();
    prefill->setModel(scripted->model());
    rig.decoder->setPrefillData(prefill);
    // Returned so that a test can count predictions; the decoder itself works through the prefill
    // object set above.
    return scripted;
}

std::vector<float> maskValues(const MLMultiArray& mask, std::int64_t count)
{
    std::vector<float> values;
    for (std::int64_t i = 0; i < count; ++i)
        values.push_back(ScriptedDecoderRig::maskAt(mask, i));
    return values;
}

TEST(TextDecoding, freshInputsHaveEmptyCachesAndMasksOpenAtPositionZero)
{
    ScriptedDecoderRig rig;
    const auto inputs = rig.decoder->prepareDecoderInputs({ sot });

    EXPECT_EQ(inputs->initialPrompt(), (std::vector<std::int64_t> { sot }));
    EXPECT_EQ(inputs->keyCache()->shape(), (std::vector<std::int64_t> { 1, 4, 1, 32 }));
    EXPECT_EQ(inputs->alignmentWeights()->shape(), (std::vector<std::int64_t> { 32, 3 }));
    // The masks use different scales: in the update mask 1 marks the position written next, in the
    // padding mask 0 means visible and -10000 hidden. Both open at position 0, in line with a
    // cache length of 0.
    EXPECT_EQ(maskValues(*inputs->kvCacheUpdateMask(), 3), (std::vector<float> { 1, 0, 0 }));
    EXPECT_EQ(maskValues(*inputs->decoderKeyPaddingMask(), 3), (std::vector<float> { 0, -10000, -10000 }));
    EXPECT_EQ(inputs->cacheLength()->floatValue(0), 0);
    EXPECT_EQ(inputs->keyCache()->floatValue(17), 0);
}

TEST(TextDecoding, aModelWithoutAKeyCacheCannotPrepareInputs)
{
    ScriptedDecoderRig rig;
    rig.decoder->setModel(nullptr);
    try {
        // With no model there is nothing to read the cache width from, so the call throws instead
        // of returning arrays of a made-up size.
        rig.decoder->prepareDecoderInputs({ sot });
        FAIL() << "expected prepareDecoderInputsFailed";
    } catch (const Ventriq::WhisperError& error) {
        EXPECT_EQ(error, Ventriq::WhisperError::prepareDecoderInputsFailed("Unable to determine kvCacheEmbedDim"));
    }
}

TEST(TextDecoding, theWindowPromptFollowsTheOptionsAndTheModel)
{
    struct Case {
        const char* name;
        bool multilingual;
        std::optional<DecodingOptions> options;
        std::vector<std::int64_t> prompt;
    };
    std::vector<std::int64_t> longPrompt;
    for (std::int64_t i = 0; i < 150; ++i)
        longPrompt.push_back(i % 12); // ids 10 and 11 are special and dropped
    std::vector<std::int64_t> expectedLong { startOfPrevious };
    // The last 111 of the 150 ids are taken first, 39 to 149, and the special ones dropped
    // afterwards, which leaves 93. Filtering before cutting would leave 111, so the order of the
    // two steps shows in the result.
    for (std::int64_t i = 39; i < 150; ++i) {
        if (i % 12 < 10)
            expectedLong.push_back(i % 12);
    }
    // Previous text goes ahead of the start of transcript, behind a marker of its own, and the
    // usual forced tokens follow it unchanged.
    expectedLong.insert(expectedLong.end(), { sot, en, transcribe, time0 });

    // An English-only model gets neither a language nor a task token, even when German translation
    // is asked for. The spelling DE finds the same token as de. Prefix ids go after the time
    // token, and the special id 10 is dropped from them as it is from previous text.
    const std::vector<Case> cases {
        { "no options", true, std::nullopt, { sot } },
        { "German translation", true, DecodingOptions({ .task = Ventriq::DecodingTask::translate, .language = "de" }),
            { sot, de, translate, time0 } },
        { "English-only model", false, DecodingOptions({ .task = Ventriq::DecodingTask::translate, .language = "de" }),
            { sot, time0 } },
        { "no language means English", true, DecodingOptions(), { sot, en, transcribe, time0 } },
        { "a locale's spelling of the code", true, DecodingOptions({ .language = "DE" }),
            { sot, de, transcribe, time0 } },
        { "without timestamps", true, DecodingOptions({ .withoutTimestamps = true }),
            { sot, en, transcribe, noTimestamps } },
        { "previous text", true, DecodingOptions({ .promptTokens = longPrompt }), expectedLong },
        { "prefix", true, DecodingOptions({ .prefixTokens = std::vector<std::int64_t> { 3, 10, 4 } }),
            { sot, en, transcribe, time0, 3, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDecoderRig rig(ScriptedDecoderRig::defaultSizes(), c.multilingual);
        auto inputs = rig.decoder->prepareDecoderInputs({ sot });
        rig.decoder->prefillDecoderInputs(inputs, c.options);
        EXPECT_EQ(inputs->initialPrompt(), c.prompt);
        // This rig has no prefill model installed, so a longer prompt moves neither the cache
        // length nor the mask: the decoder still has to feed the prompt from position 0.
        EXPECT_EQ(inputs->cacheLength()->floatValue(0), 0);
        EXPECT_EQ(maskValues(*inputs->kvCacheUpdateMask(), 2), (std::vector<float> { 1, 0 }));
    }
}

// Regression: a language code the vocabulary has no language token for is an error naming the code,
// not a silent English decode.
TEST(TextDecoding, aLanguageCodeWithoutALanguageTokenIsAnErrorNamingIt)
{
    ScriptedDecoderRig rig;
    auto inputs = rig.decoder->prepareDecoderInputs({ sot });
    try {
        rig.decoder->prefillDecoderInputs(inputs, DecodingOptions({ .language = "xx" }));
        FAIL() << "expected prepareDecoderInputsFailed";
    } catch (const Ventriq::WhisperError& error) {
        // The kind must match exactly, but the message is only searched for the quoted code, so
        // its other wording may change.
        EXPECT_EQ(error.kind(), Ventriq::WhisperError::Kind::prepareDecoderInputsFailed);
        EXPECT_NE(error.message().find("\"xx\""), std::string::npos) << error.message();
    }
}

TEST(TextDecoding, thePrefillModelFillsTheFirstCachePositionsForTaskAndLanguage)
{
    ScriptedDecoderRig rig;
    const auto prefill = installPrefill(rig, 3);
    auto inputs = rig.decoder->prepareDecoderInputs({ sot });

    rig.decoder->prefillDecoderInputs(
        inputs, DecodingOptions({ .task = Ventriq::DecodingTask::translate, .language = "de" }));

    EXPECT_EQ(inputs->initialPrompt(), (std::vector<std::int64_t> { sot, de, translate, time0 }));
    // The 3 stored columns stand for sot, de and translate, so decoding goes on with time0 at
    // position 3. The cache length, the single 1 in the update mask and the last visible position
    // must agree on that index, or the next column would be written or read in the wrong place.
    EXPECT_EQ(inputs->cacheLength()->floatValue(0), 3);
    EXPECT_EQ(maskValues(*inputs->kvCacheUpdateMask(), 5), (std::vector<float> { 0, 0, 0, 1, 0 }));
    EXPECT_EQ(maskValues(*inputs->decoderKeyPaddingMask(), 5), (std::vector<float> { 0, 0, 0, 0, -10000 }));
    for (std::int64_t p = 0; p < 3; ++p) {
        EXPECT_EQ(ScriptedDecoderRig::cacheAt(*inputs->keyCache(), 1, p), 100 + p);
        EXPECT_EQ(ScriptedDecoderRig::cacheAt(*inputs->valueCache(), 1, p), 1000 + de);
    }
    // Column 3 is the first one left for the decoder, so the copy must not reach it.
    EXPECT_EQ(ScriptedDecoderRig::cacheAt(*inputs->keyCache(), 1, 3), 0);
}

TEST(TextDecoding, previousTextOrAnUnloadedPrefillModelLeaveTheCacheEmpty)
{
    ScriptedDecoderRig rig;
    const auto prefill = installPrefill(rig, 3);
    auto inputs = rig.decoder->prepareDecoderInputs({ sot });
    // Previous text puts other tokens in the first positions, so columns computed for the start,
    // language and task tokens would not fit them. The count of 0 shows that the prefill model is
    // not even run.
    rig.decoder->prefillDecoderInputs(inputs, DecodingOptions({ .promptTokens = std::vector<std::int64_t> { 1 } }));
    EXPECT_EQ(inputs->cacheLength()->floatValue(0), 0);
    EXPECT_EQ(prefill->predictionCount(), 0u);

    rig.decoder->prefillData()->unloadModel();
    // Uses the same inputs again: this call has to replace the prompt that held previous text, not
    // add to it.
    rig.decoder->prefillDecoderInputs(inputs, DecodingOptions());
    EXPECT_EQ(inputs->initialPrompt(), (std::vector<std::int64_t> { sot, en, transcribe, time0 }));
    EXPECT_EQ(inputs->cacheLength()->floatValue(0), 0);
    EXPECT_EQ(maskValues(*inputs->kvCacheUpdateMask(), 2), (std::vector<float> { 1, 0 }));
}

TEST(TextDecoding, cacheColumnsAreCopiedThroughEachArraysStrides)
{
    // A padded cache: rows of 8 storage elements for 5 positions.
    MLMultiArray keys({ 1, 2, 1, 5 }, MLMultiArrayDataType::float16, { 16, 8, 8, 1 });
    // The values are dense while the keys are padded, so one call must handle two layouts: row 1,
    // position 3 is storage element 8 + 3 = 11 in the keys but 5 + 3 = 8 in the values.
    MLMultiArray values({ 1, 2, 1, 5 }, MLMultiArrayDataType::float16);
    MLMultiArray keySlice({ 1, 2, 1, 2 }, MLMultiArrayDataType::float16);
    MLMultiArray valueSlice({ 1, 2, 1, 2 }, MLMultiArrayDataType::float16);
    keySlice.setFloatValues(std::vector<float> { 1, 2, 3, 4 });
    valueSlice.setFloatValues(std::vector<float> { -1, -2, -3, -4 });

    // Two columns written from index 3 fill positions 3 and 4, exactly up to the end of the 5
    // positions.
    Ventriq::TextDecoding::updateKVCache(keys, keySlice, values, valueSlice, 3);

    std::vector<float> row0, row1;
    for (std::int64_t p = 0; p < 5; ++p) {
        row0.push_back(ScriptedDecoderRig::cacheAt(keys, 0, p));
        row1.push_back(ScriptedDecoderRig::cacheAt(values, 1, p));
    }
    // Positions 0 to 2 keep the zeros of the new arrays. Row 0 of the keys takes 1 and 2, and row
    // 1 of the values takes -3 and -4, the second row of its slice.
    EXPECT_EQ(row0, (std::vector<float> { 0, 0, 0, 1, 2 }));
    EXPECT_EQ(row1, (std::vector<float> { 0, 0, 0, -3, -4 }));
}

} // namespace

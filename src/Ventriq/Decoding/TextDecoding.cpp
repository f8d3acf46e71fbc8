// TextDecoding.cpp - decoder inputs: creation, the window prompt, prefill and the per-step cache advance.
#include "Ventriq/Decoding/TextDecoding.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Ventriq/Tokenizer/Constants.h"
#include "CorvaneCore/Logging.h"
#include "CorvaneCore/MultiArrayUtilities.h"
#include "Ventriq/Decoding/TextDecoderCachePrefillInput.h"
#include "Ventriq/Results/WhisperError.h"
#include "Ventriq/Stages/WhisperMLModel.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

#include <algorithm>
#include <array>

using CorvaneCore::Logging;
using CorvaneCore::makeInt32MultiArray;
using CorvaneCore::makeMultiArray;

namespace Ventriq {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    // Counts only the tokens taken from the caller's list; the start-of-previous marker is added
    // on top, so the previous-text part reaches at most 112.
    constexpr std::size_t maxPromptTokens = 111;
    constexpr std::size_t maxPrefixTokens = 112;
    // Finite and exactly representable as _Float16, whose largest magnitude is 65504, so the cast
    // in prepareDecoderInputs() neither rounds nor overflows.
    constexpr float paddingValue = -10000.0f;

    // Both masks are [1, S], so the leading index is fixed at 0. Going through linearIndex()
    // leaves the mapping from position to element to the array itself.
    std::size_t maskIndex(const MLMultiArray& mask, std::int64_t position)
    {
        const std::array<std::int64_t, 2> index { 0, position };
        return mask.linearIndex(index);
    }

    // The last `limit` tokens below specialTokenBegin.
    std::vector<std::int64_t> keptTextTokens(
        const std::vector<std::int64_t>& tokens, std::size_t limit, std::int64_t specialTokenBegin)
    {
        // The cut comes before the filter, so special tokens among the last `limit` entries use up
        // room and the result can be shorter than the limit. With limit 3 and four tokens of which
        // the last is special, the second and third are kept. Order is preserved.
        const std::size_t first = tokens.size() > limit ? tokens.size() - limit : 0;
        std::vector<std::int64_t> kept;
        for (std::size_t i = first; i < tokens.size(); ++i) {
            if (tokens[i] < specialTokenBegin)
                kept.push_back(tokens[i]);
        }
        return kept;
    }

    // Writes the masks for a decode that starts at cache length `prefilled`.
    void markPrefilled(DecodingInputs& inputs, std::int64_t prefilled)
    {
        MLMultiArray& update = *inputs.kvCacheUpdateMask();
        MLMultiArray& padding = *inputs.decoderKeyPaddingMask();
        // The range includes `prefilled` itself, because the next step writes that position and
        // must be able to attend to it. `prefilled` therefore has to be below S.
        for (std::int64_t i = 0; i <= prefilled; ++i) {
            update.setFloatValue(maskIndex(update, i), 0);
            padding.setFloatValue(maskIndex(padding, i), 0);
        }
        // Comes after the loop, which has just cleared this position. For prefilled = 3 the
        // padding mask is 0 at 0..3 and the update mask is 1 at 3 alone. Positions beyond are not
        // touched, so the inputs are expected to be fresh.
        update.setFloatValue(maskIndex(update, prefilled), 1);
    }

} // namespace

// Asks the model for its sizes first and allocates only when all three are known, so a failure
// leaves nothing half built. The prompt is stored as given; prefillDecoderInputs() later replaces
// it with the one it builds.
std::shared_ptr<DecodingInputs> TextDecoding::prepareDecoderInputs(std::vector<std::int64_t> prompt) const
{
    const auto embedDim = kvCacheEmbedDim();
    if (!embedDim)
        throw WhisperError::prepareDecoderInputsFailed("Unable to determine kvCacheEmbedDim");
    const auto maxSequenceLength = kvCacheMaxSequenceLength();
    if (!maxSequenceLength)
        throw WhisperError::prepareDecoderInputsFailed("Unable to determine kvCacheMaxSequenceLength");
    const auto encoderDim = encoderOutputDim();
    if (!encoderDim)
        throw WhisperError::prepareDecoderInputsFailed("Unable to determine encoderOutputDim");

    const std::int64_t e = *embedDim;
    const std::int64_t s = *maxSequenceLength;
    auto shared = [](MLMultiArray array) { return std::make_shared<MLMultiArray>(std::move(array)); };
    auto inputIds = shared(makeMultiArray({ 1 }, MLMultiArrayDataType::int32, std::int32_t(0)));
    auto cacheLength = shared(makeMultiArray({ 1 }, MLMultiArrayDataType::int32, std::int32_t(0)));
    auto keyCache = shared(makeMultiArray({ 1, e, 1, s }, MLMultiArrayDataType::float16, _Float16(0)));
    auto valueCache = shared(makeMultiArray({ 1, e, 1, s }, MLMultiArrayDataType::float16, _Float16(0)));
    // One row per cache position and one column per encoder position, with no batch dimension,
    // unlike the caches. updateAlignmentWeights() relies on this layout.
    auto alignmentWeights = shared(makeMultiArray({ s, *encoderDim }, MLMultiArrayDataType::float16, _Float16(0)));
    auto updateMask = shared(makeMultiArray({ 1, s }, MLMultiArrayDataType::int32, std::int32_t(0)));
    auto paddingMask = shared(makeMultiArray({ 1, s }, MLMultiArrayDataType::float16, _Float16(paddingValue)));
    auto prefillKeyCache = shared(makeMultiArray({ 1, e, 1, s }, MLMultiArrayDataType::float16, _Float16(0)));
    auto prefillValueCache = shared(makeMultiArray({ 1, e, 1, s }, MLMultiArrayDataType::float16, _Float16(0)));

    // These two writes set up a decode at cache length 0: the first step stores its column at
    // position 0 and sees only that position. advanceCache() moves both masks on from here.
    updateMask->setFloatValue(maskIndex(*updateMask, 0), 1);
    paddingMask->setFloatValue(maskIndex(*paddingMask, 0), 0);
    return std::make_shared<DecodingInputs>(std::move(prompt), std::move(inputIds), std::move(cacheLength),
        std::move(keyCache), std::move(valueCache), std::move(alignmentWeights), std::move(updateMask),
        std::move(paddingMask), std::move(prefillKeyCache), std::move(prefillValueCache));
}

// Works on the record in place and returns the same pointer it was given. The tokenizer, record
// type and language checks all come before the first write to the record, so an exception from
// them leaves it unchanged.
std::shared_ptr<DecodingInputsType> TextDecoding::prefillDecoderInputs(std::shared_ptr<DecodingInputsType> inputs,
    const std::optional<DecodingOptions>& options, std::stop_token cancellation)
{
    const auto tokenizer = this->tokenizer();
    if (!tokenizer)
        throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    // A null `inputs` also ends in the exception below, since casting a null pointer yields null.
    auto* record = dynamic_cast<DecodingInputs*>(inputs.get());
    if (!record)
        throw WhisperError::prepareDecoderInputsFailed("Unable to cast decoderInputs to DecodingInputs");

    const SpecialTokens& special = tokenizer->specialTokens();
    std::vector<std::int64_t> prompt { special.startOfTranscriptToken };
    // These defaults matter even when no language or task token enters the prompt: a model that is
    // not multilingual still passes them to the prefill model further down.
    std::int64_t languageToken = special.englishToken;
    std::int64_t taskToken = special.transcribeToken;

    // Without options the prompt is the start-of-transcript token alone, even for a multilingual
    // model.
    if (options) {
        if (isModelMultilingual()) {
            const std::string code = Constants::vocabularyLanguageCode(options->language.value_or("en"));
            const auto found = tokenizer->tokenId("<|" + code + "|>");
            // Finding the token is not enough. A code such as "translate" would build
            // "<|translate|>", which is a task token and not a language, so the id must also be
            // among the language tokens.
            const bool isLanguageToken = found && tokenizer->allLanguageTokens().count(*found) > 0;
            // A code the vocabulary does not know would otherwise decode silently as English.
            if (options->language && !isLanguageToken)
                throw WhisperError::prepareDecoderInputsFailed(
                    "Language code \"" + code + "\" is not a language of this model");
            // The English fallback is reached only when the options name no language; a named but
            // unknown one has thrown above.
            languageToken = isLanguageToken ? *found : special.englishToken;
            prompt.push_back(languageToken);

            const bool translate = options->task == DecodingTask::translate;
            taskToken
                = tokenizer->tokenId(translate ? "<|translate|>" : "<|transcribe|>").value_or(special.transcribeToken);
            prompt.push_back(taskToken);
        }
        // Placed after language and task, so a multilingual prompt has four tokens at this point
        // and any other has two.
        prompt.push_back(options->withoutTimestamps ? special.noTimestampsToken : special.timeTokenBegin);

        // Tests for presence, not content: an empty list still puts the start-of-previous marker
        // in front and still rules out the prefill cache below.
        if (options->promptTokens) {
            auto kept = keptTextTokens(*options->promptTokens, maxPromptTokens, special.specialTokenBegin);
            kept.insert(kept.begin(), special.startOfPreviousToken);
            kept.insert(kept.end(), prompt.begin(), prompt.end());
            prompt = std::move(kept);
        }
        // Prefix tokens follow the timestamp choice, so the decoder continues from them. With both
        // lists full, a multilingual prompt has 112 + 4 + 112 = 228 tokens.
        if (options->prefixTokens) {
            auto kept = keptTextTokens(*options->prefixTokens, maxPrefixTokens, special.specialTokenBegin);
            prompt.insert(prompt.end(), kept.begin(), kept.end());
        }
    }
    // Stored before any prefill is tried, so every return below hands back a record with the
    // complete prompt.
    record->setInitialPrompt(prompt);

    const auto prefill = prefillData();
    // Previous text would move the start-of-transcript token away from position 0, while the cache
    // length and masks set below count prefilled columns from 0. The two therefore exclude each
    // other.
    const bool usePrefill = options && options->usePrefillCache && prefill && !options->promptTokens;
    if (!usePrefill) {
        markPrefilled(*record, 0);
        return inputs;
    }

    // The prefill model takes the task as a flag, 0 for transcribe and 1 otherwise, but the
    // language as its token id.
    const std::array<std::int64_t, 1> taskValue { taskToken == special.transcribeToken ? 0 : 1 };
    const std::array<std::int64_t, 1> languageValue { languageToken };
    const MLMultiArray taskArray = makeInt32MultiArray(taskValue);
    const MLMultiArray languageArray = makeInt32MultiArray(languageValue);
    const auto cache = prefillKVCache(taskArray, languageArray, cancellation);
    // A failed prefill is not fatal. Caches, cache length and masks have not been written yet, so
    // the decode can start from the state the inputs came in.
    if (!cache || !cache->keyCache || !cache->valueCache) {
        Logging::error("Unable to prefill cache");
        return inputs;
    }

    record->setPrefillKeyCache(cache->keyCache);
    record->setPrefillValueCache(cache->valueCache);
    // The prompt begins with this token whenever the prefill is used, so the columns go in from
    // position 0.
    const auto start = std::find(prompt.begin(), prompt.end(), special.startOfTranscriptToken);
    const std::int64_t insertAt = start == prompt.end() ? 0 : start - prompt.begin();
    updateKVCache(*record->keyCache(), *cache->keyCache, *record->valueCache(), *cache->valueCache, insertAt);

    // The number of prefilled positions comes from the returned array, not from the prompt. With 3
    // columns they fill positions 0..2, the cache length becomes 3 and the next step writes
    // position 3.
    const std::int64_t prefilled = cache->keyCache->shape().at(3);
    record->cacheLength()->setFloatValue(0, static_cast<float>(prefilled));
    markPrefilled(*record, prefilled);
    return inputs;
}

std::optional<DecodingCache> TextDecoding::prefillKVCache(
    const MLMultiArray& task, const MLMultiArray& language, std::stop_token cancellation)
{
    const auto prefill = prefillData();
    const auto model = prefill ? prefill->model() : nullptr;
    // Checked ahead of cancellation, so without a loaded model a stop request is not reported
    // here.
    if (!model)
        return std::nullopt;
    Platform::Async::throwIfCancelled(cancellation);
    const TextDecoderCachePrefillInput input(
        std::make_shared<MLMultiArray>(task), std::make_shared<MLMultiArray>(language));
    const auto output = model->prediction(input);
    auto read = [&output](std::string_view name) -> SharedArray {
        const auto* value = output.featureValue(name);
        if (!value || !value->multiArrayValue())
            return nullptr;
        return std::make_shared<MLMultiArray>(*value->multiArrayValue());
    };
    // A missing output becomes a null pointer inside an engaged result, so callers must test both
    // caches as well as the optional.
    return DecodingCache { read("key_cache_prefill"), read("value_cache_prefill"), nullptr };
}

std::vector<DecodingResult> TextDecoding::decodeTextResults(const SharedArray& encoderOutput, DecodingInputs& inputs,
    TokenSampling& sampler, const DecodingOptions& options, ProgressCallback callback, std::stop_token cancellation)
{
    return { decodeText(encoderOutput, inputs, sampler, options, std::move(callback), std::move(cancellation)) };
}

void TextDecoding::updateKVCache(MLMultiArray& keyTensor, const MLMultiArray& keySlice, MLMultiArray& valueTensor,
    const MLMultiArray& valueSlice, std::int64_t insertAtIndex)
{
    const std::int64_t embedDim = keyTensor.shape().at(1);
    const std::int64_t sliceLength = keySlice.shape().at(3);
    // With S = 8 and 3 columns, index 5 is the last that fits, as 5 + 3 = 8; index 6 would need a
    // ninth position.
    TAVRIN_INVARIANT(insertAtIndex >= 0 && insertAtIndex + sliceLength <= keyTensor.shape().at(3)
            && insertAtIndex + sliceLength <= valueTensor.shape().at(3),
        "TextDecoding::updateKVCache: columns past the end of the cache");
    // The key slice may have more rows than the cache, in which case the extra ones are ignored.
    TAVRIN_INVARIANT(keySlice.shape().at(1) >= embedDim && valueSlice.shape() == keySlice.shape(),
        "TextDecoding::updateKVCache: slices of another layout");

    auto keyOut = keyTensor.float16Values();
    auto valueOut = valueTensor.float16Values();
    const auto keyIn = keySlice.float16Values();
    const auto valueIn = valueSlice.float16Values();
    const auto& keyStrides = keyTensor.strides();
    const auto& valueStrides = valueTensor.strides();
    const auto& sliceStrides = keySlice.strides();
    // One column per decoding step: a plain loop beats spreading E copies over threads.
    for (std::int64_t e = 0; e < embedDim; ++e) {
        for (std::int64_t i = 0; i < sliceLength; ++i) {
            const auto source = e * sliceStrides[1] + i * sliceStrides[3];
            // For a densely packed cache with S = 4, row stride 4 and column stride 1, row 1 at
            // position 2 lands on element 1 * 4 + 2 = 6.
            keyOut[e * keyStrides[1] + (insertAtIndex + i) * keyStrides[3]] = keyIn[source];
            valueOut[e * valueStrides[1] + (insertAtIndex + i) * valueStrides[3]] = valueIn[source];
        }
    }
}

void TextDecoding::updateAlignmentWeights(
    MLMultiArray& alignmentTensor, const MLMultiArray& alignmentSlice, std::int64_t insertAtIndex)
{
    // The step at index 0 fills row 1, so row 0 keeps the zeros it was created with.
    const std::int64_t row = insertAtIndex + 1;
    const std::int64_t width = alignmentTensor.shape().at(1);
    TAVRIN_INVARIANT(row >= 0 && row < alignmentTensor.shape().at(0) && alignmentSlice.shape().back() >= width,
        "TextDecoding::updateAlignmentWeights: row outside the alignment array");
    auto out = alignmentTensor.float16Values();
    const auto in = alignmentSlice.float16Values();
    const auto& outStrides = alignmentTensor.strides();
    const auto inStride = alignmentSlice.strides().back();
    for (std::int64_t j = 0; j < width; ++j)
        out[row * outStrides[0] + j * outStrides[1]] = in[j * inStride];
}

// Expects both cache arrays in `updates` to be set, since they are dereferenced unchecked; only
// the alignment weights may be null.
void TextDecoding::advanceCache(DecodingInputs& inputs, const DecodingCache& updates, std::int64_t t)
{
    updateKVCache(*inputs.keyCache(), *updates.keyCache, *inputs.valueCache(), *updates.valueCache, t);
    MLMultiArray& padding = *inputs.decoderKeyPaddingMask();
    MLMultiArray& update = *inputs.kvCacheUpdateMask();
    const std::int64_t last = update.shape().back() - 1;
    // The step after the last cache position has nowhere to go; its masks stay as they are.
    if (t + 1 <= last) {
        // Padding opens one more position and leaves earlier ones open, while the update mask
        // moves its single 1. After t = 4 the padding mask is 0 at 0..5 and the update mask is 1
        // only at 5.
        padding.setFloatValue(maskIndex(padding, t + 1), 0);
        update.setFloatValue(maskIndex(update, t), 0);
        update.setFloatValue(maskIndex(update, t + 1), 1);
    }
    // The row written is t + 1, so the step at the last row index has no row left and its weights
    // are dropped.
    if (updates.alignmentWeights && t + 1 < inputs.alignmentWeights()->shape().at(0))
        updateAlignmentWeights(*inputs.alignmentWeights(), *updates.alignmentWeights, t);
}

} // namespace Ventriq

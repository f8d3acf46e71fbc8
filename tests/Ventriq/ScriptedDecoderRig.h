// ScriptedDecoderRig.h - a TextDecoder over a scripted decoder model and the 40-token fake vocabulary.
//
// The model favours, at each cache length, the token a test plans (end of text where nothing is
// planned): that token's logit is `logit`, every other logit 0, except the no-speech token, whose logit
// is `noSpeechLogit`. The step's cache columns hold t + 1 (keys) and -(t + 1) (values), its alignment row
// (t + 1) / 100, so tests can tell which step wrote what.
#pragma once

#include "Support/TemporaryFolder.h"
#include "Ventriq/Fakes/FakeWhisperTokenizer.h"
#include "Ventriq/Fakes/ScriptedModel.h"
#include "Ventriq/Fakes/WhisperModelDescriptions.h"
#include "Ventriq/Decoding/TextDecoder.h"

#include <map>
#include <memory>

namespace Tavrin::Testing {

// Ids of the fake vocabulary's special tokens.
namespace FakeTokens {
    inline constexpr std::int64_t eot = 10, sot = 11, en = 12, de = 13, zz = 14, translate = 15, transcribe = 16,
                                  startOfPrevious = 17, noSpeech = 18, noTimestamps = 19, time0 = 20;
}

struct PlannedStep {
    std::int64_t token = 10;
    float logit = 10;
    float noSpeechLogit = 0;
};

class ScriptedDecoderRig {
public:
    using MLMultiArray = Platform::ModelRuntime::MLMultiArray;
    using MLMultiArrayDataType = Platform::ModelRuntime::MLMultiArrayDataType;

    explicit ScriptedDecoderRig(Ventriq::Fakes::TextDecoderSizes sizes = defaultSizes(), bool multilingual = true)
        : m_sizes(sizes)
        , tokenizer(std::make_shared<Ventriq::Fakes::FakeWhisperTokenizer>())
        , decoder(std::make_shared<Ventriq::TextDecoder>())
    {
        scripted = Ventriq::Fakes::ScriptedModel::make(folder.path() / "TextDecoder.mlmodelc",
            Ventriq::Fakes::textDecoderDescription(sizes),
            [this](std::size_t, const Ventriq::Fakes::ScriptedModel::Inputs& inputs) { return answer(inputs); });
        decoder->setModel(scripted->model());
        decoder->setTokenizer(tokenizer);
        decoder->setIsModelMultilingual(multilingual);
        encoderOutput = std::make_shared<MLMultiArray>(
            std::vector<std::int64_t> { 1, sizes.embedSize, 1, sizes.encoderOutputDim }, MLMultiArrayDataType::float16);
        encoderOutput->fill(0.25f);
    }

    static Ventriq::Fakes::TextDecoderSizes defaultSizes()
    {
        return { .kvCacheEmbedDim = 4,
            .kvCacheMaxSequenceLength = 32,
            .embedSize = 2,
            .encoderOutputDim = 3,
            .logitsSize = Ventriq::Fakes::FakeWhisperTokenizer::size,
            .alignmentWeights = true };
    }

    // Inputs prepared for `prompt`, with the masks of a decode from cache length 0.
    std::shared_ptr<Ventriq::DecodingInputs> inputsFor(std::vector<std::int64_t> prompt)
    {
        auto inputs = decoder->prepareDecoderInputs({ 11 });
        inputs->setInitialPrompt(std::move(prompt));
        return inputs;
    }

    Ventriq::Fakes::ScriptedModel::Outputs answer(const Ventriq::Fakes::ScriptedModel::Inputs& inputs) const
    {
        const auto t = static_cast<std::int64_t>(inputs.at("cache_length").floatValue(0));
        const auto found = plan.find(t);
        const PlannedStep step = found == plan.end() ? PlannedStep {} : found->second;
        MLMultiArray logits({ 1, 1, m_sizes.logitsSize }, MLMultiArrayDataType::float16);
        logits.setFloatValue(18, step.noSpeechLogit);
        logits.setFloatValue(static_cast<std::size_t>(step.token), step.logit);
        MLMultiArray keys({ 1, m_sizes.kvCacheEmbedDim, 1, 1 }, MLMultiArrayDataType::float16);
        keys.fill(static_cast<float>(t + 1));
        MLMultiArray values({ 1, m_sizes.kvCacheEmbedDim, 1, 1 }, MLMultiArrayDataType::float16);
        values.fill(-static_cast<float>(t + 1));
        Ventriq::Fakes::ScriptedModel::Outputs outputs { { "logits", logits }, { "key_cache_updates", keys },
            { "value_cache_updates", values } };
        if (m_sizes.alignmentWeights) {
            MLMultiArray row({ 1, m_sizes.encoderOutputDim }, MLMultiArrayDataType::float16);
            row.fill(static_cast<float>(t + 1) / 100);
            outputs.emplace("alignment_heads_weights", row);
        }
        return outputs;
    }

    // Element [0, position] of a recorded mask input, or [0, e, 0, position] of a cache.
    static float maskAt(const MLMultiArray& mask, std::int64_t position)
    {
        const std::int64_t index[] = { 0, position };
        return mask.floatValue(mask.linearIndex(index));
    }
    static float cacheAt(const MLMultiArray& cache, std::int64_t e, std::int64_t position)
    {
        const std::int64_t index[] = { 0, e, 0, position };
        return cache.floatValue(cache.linearIndex(index));
    }

private:
    Ventriq::Fakes::TextDecoderSizes m_sizes;

public:
    Tavrin::Testing::TemporaryFolder folder;
    std::shared_ptr<Ventriq::Fakes::FakeWhisperTokenizer> tokenizer;
    std::shared_ptr<Ventriq::TextDecoder> decoder;
    std::shared_ptr<Ventriq::Fakes::ScriptedModel> scripted;
    std::shared_ptr<MLMultiArray> encoderOutput;
    std::map<std::int64_t, PlannedStep> plan;
};

} // namespace Tavrin::Testing

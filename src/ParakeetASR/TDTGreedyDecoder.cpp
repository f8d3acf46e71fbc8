// TDTGreedyDecoder.cpp - the decoding loop, with its inputs created once and refilled in place.
#include "ParakeetASR/TDTGreedyDecoder.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "ParakeetASR/IndexOfMaxFloat16.h"
#include "ParakeetASR/ReusableFeatureProvider.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"
#include "Platform/ModelRuntime/MLModel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace ParakeetASR {

using Platform::ModelRuntime::MLDictionaryFeatureProvider;
using Platform::ModelRuntime::MLModel;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    [[noreturn]] void fail(const std::string& reason)
    {
        throw AudioCommon::AudioModelError::inferenceFailed("TDT decoding", reason);
    }

    // A named output of a prediction as Float16 holding at least `minimumCount` values.
    MLMultiArray output(const MLDictionaryFeatureProvider& result, const MLModel& network, std::string_view name,
        std::size_t minimumCount = 1)
    {
        const auto* value = result.featureValue(name);
        const MLMultiArray* array = value ? value->multiArrayValue() : nullptr;
        if (!array)
            fail("model '" + network.name() + "' has no output '" + std::string(name) + "'");
        if (array->count() < minimumCount)
            fail("output '" + std::string(name) + "' of model '" + network.name() + "' holds "
                + std::to_string(array->count()) + " values; expected at least " + std::to_string(minimumCount));
        return array->dataType() == MLMultiArrayDataType::float16 ? *array
                                                                  : array->converted(MLMultiArrayDataType::float16);
    }

} // namespace

TDTGreedyDecoder::TDTGreedyDecoder(const ParakeetConfig& config, MLModel& decoder, MLModel& joint)
    : m_config(config)
    , m_decoder(decoder)
    , m_joint(joint)
{
    TAVRIN_INVARIANT(config.encoderHidden >= 1 && config.numDurationBins >= 1
            && config.numDurationBins <= std::int64_t(config.durationBins.size()) && config.vocabSize >= 0,
        "TDTGreedyDecoder: the configuration was not checked");
}

TDTGreedyDecoder::Result TDTGreedyDecoder::decode(const MLMultiArray& encodedArray, std::int64_t encodedLength)
{
    const std::int64_t hidden = m_config.encoderHidden;
    const std::size_t tokenCount = static_cast<std::size_t>(m_config.vocabSize + 1);
    const std::size_t durationCount = static_cast<std::size_t>(m_config.numDurationBins);
    const std::vector<std::int64_t> stateShape { m_config.decoderLayers, 1, m_config.decoderHidden };

    MLMultiArray token({ 1, 1 }, MLMultiArrayDataType::int32);
    token.int32Values()[0] = static_cast<std::int32_t>(m_config.blankTokenId);
    std::vector<float> scratch(tokenCount);

    ReusableFeatureProvider decoderInput({
        { "token", std::move(token) },
        { "h", MLMultiArray(stateShape, MLMultiArrayDataType::float16) },
        { "c", MLMultiArray(stateShape, MLMultiArrayDataType::float16) },
    });
    MLDictionaryFeatureProvider prediction = m_decoder.prediction(decoderInput);
    decoderInput.setArray(output(prediction, m_decoder, "h_out"), "h");
    decoderInput.setArray(output(prediction, m_decoder, "c_out"), "c");
    ReusableFeatureProvider jointInput({
        { "encoder_output", MLMultiArray({ 1, 1, hidden }, MLMultiArrayDataType::float16) },
        { "decoder_output", output(prediction, m_decoder, "decoder_output") },
    });

    std::optional<MLMultiArray> narrowed;
    if (encodedArray.dataType() != MLMultiArrayDataType::float16)
        narrowed = encodedArray.converted(MLMultiArrayDataType::float16);
    const MLMultiArray& frames = narrowed ? *narrowed : encodedArray;
    // The encoder's count may claim more frames than its output holds; never read past them.
    const std::int64_t present = static_cast<std::int64_t>(frames.count()) / hidden;
    const std::int64_t length = std::clamp<std::int64_t>(encodedLength, 0, present);
    const _Float16* frameValues = frames.float16Values().data();
    MLMultiArray& frame = jointInput.array("encoder_output");

    Result result;
    float scoreSum = 0.0f;
    std::int64_t t = 0;
    while (t < length) {
        std::copy_n(frameValues + t * hidden, hidden, frame.float16Values().data());
        MLDictionaryFeatureProvider scores = m_joint.prediction(jointInput);
        const MLMultiArray tokenLogits = output(scores, m_joint, "token_logits", tokenCount);
        const MLMultiArray durationLogits = output(scores, m_joint, "duration_logits", durationCount);
        const std::int64_t y = static_cast<std::int64_t>(indexOfMaxFloat16(tokenLogits, tokenCount, scratch));
        if (y == m_config.blankTokenId) {
            ++t;
            continue;
        }
        if (y >= firstOutputToken) {
            result.tokens.push_back(y);
            scoreSum += static_cast<float>(tokenLogits.float16Values()[static_cast<std::size_t>(y)]);
        }
        const std::size_t duration = indexOfMaxFloat16(durationLogits, durationCount);
        // A jump past the last frame ends the loop; stopping there keeps a huge bin from overflowing t.
        const std::int64_t advance = std::max<std::int64_t>(m_config.durationBins[duration], 1);
        t = advance >= length - t ? length : t + advance;

        decoderInput.array("token").int32Values()[0] = static_cast<std::int32_t>(y);
        prediction = m_decoder.prediction(decoderInput);
        jointInput.setArray(output(prediction, m_decoder, "decoder_output"), "decoder_output");
        decoderInput.setArray(output(prediction, m_decoder, "h_out"), "h");
        decoderInput.setArray(output(prediction, m_decoder, "c_out"), "c");
    }

    if (!result.tokens.empty()) {
        const float mean = scoreSum / static_cast<float>(result.tokens.size());
        result.confidence = 1.0f / (1.0f + std::exp(-0.1f * mean));
    }
    return result;
}

} // namespace ParakeetASR

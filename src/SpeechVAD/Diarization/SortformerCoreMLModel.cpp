// SortformerCoreMLModel.cpp - building the network's six inputs and reading its three outputs.
#include "SpeechVAD/Diarization/SortformerCoreMLModel.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "CorvaneCore/FeatureProviders.h"
#include "Platform/ModelRuntime/MLModel.h"

#include <algorithm>
#include <string>

namespace SpeechVAD {

using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    MLMultiArray sortformerFloatInput(std::int64_t rows, std::int64_t width, std::span<const float> source)
    {
        MLMultiArray array({ 1, rows, width }, MLMultiArrayDataType::float32);
        std::span<float> values = array.float32Values();
        const std::size_t kept = std::min(values.size(), source.size());
        std::copy_n(source.begin(), kept, values.begin());
        return array;
    }

    MLMultiArray sortformerLengthInput(int length)
    {
        MLMultiArray array({ 1 }, MLMultiArrayDataType::int32);
        array.int32Values()[0] = length;
        return array;
    }

    const MLMultiArray& sortformerOutputArray(
        const Platform::ModelRuntime::MLDictionaryFeatureProvider& result, const char* name)
    {
        const MLFeatureValue* value = result.featureValue(name);
        const MLMultiArray* array = value ? value->multiArrayValue() : nullptr;
        if (!array)
            throw AudioCommon::AudioModelError::inferenceFailed(
                "Sortformer", std::string("Missing '") + name + "' output");
        return *array;
    }

    // The second-to-last extent, or `fallback` for an array of fewer than two dimensions.
    int sortformerRowCount(const MLMultiArray& array, int fallback)
    {
        const auto& shape = array.shape();
        return shape.size() >= 2 ? static_cast<int>(shape[shape.size() - 2]) : fallback;
    }

} // namespace

SortformerCoreMLModel::SortformerCoreMLModel(std::unique_ptr<Platform::ModelRuntime::MLModel> model,
    SortformerConfig config, int chunkFrames, int spkcacheFrames, int fifoFrames, int featureDim)
    : m_model(std::move(model))
    , m_config(config)
    , m_chunkFrames(chunkFrames)
    , m_spkcacheFrames(spkcacheFrames)
    , m_fifoFrames(fifoFrames)
    , m_featureDim(featureDim)
{
}

SortformerCoreMLModel::~SortformerCoreMLModel() = default;

SortformerOutput SortformerCoreMLModel::predict(std::span<const float> chunk, int chunkLength,
    std::span<const float> spkcache, int spkcacheLength, std::span<const float> fifo, int fifoLength)
{
    auto provider = CorvaneCore::makeDictionaryFeatureProvider({
        { "chunk", MLFeatureValue(sortformerFloatInput(m_chunkFrames, m_config.nMels, chunk)) },
        { "chunk_lengths", MLFeatureValue(sortformerLengthInput(chunkLength)) },
        { "spkcache", MLFeatureValue(sortformerFloatInput(m_spkcacheFrames, m_featureDim, spkcache)) },
        { "spkcache_lengths", MLFeatureValue(sortformerLengthInput(spkcacheLength)) },
        { "fifo", MLFeatureValue(sortformerFloatInput(m_fifoFrames, m_featureDim, fifo)) },
        { "fifo_lengths", MLFeatureValue(sortformerLengthInput(fifoLength)) },
    });
    const auto result = m_model->prediction(provider);
    const MLMultiArray& preds = sortformerOutputArray(result, "speaker_preds_out");
    const MLMultiArray& embs = sortformerOutputArray(result, "chunk_pre_encoder_embs_out");
    const MLMultiArray& lengths = sortformerOutputArray(result, "chunk_pre_encoder_lengths_out");

    SortformerOutput output;
    output.numSpeakers = 4;
    output.speakerPreds = preds.floatValues();
    output.predsFrames = sortformerRowCount(preds, static_cast<int>(preds.count() / 4));
    output.validEmbFrames = static_cast<int>(lengths.converted(MLMultiArrayDataType::int32).int32Values()[0]);
    output.embDim = m_featureDim;
    output.encoderEmbs = embs.floatValues();
    output.encoderEmbFrames = sortformerRowCount(embs, output.validEmbFrames);
    return output;
}

} // namespace SpeechVAD

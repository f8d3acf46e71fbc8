// SortformerNetwork.cpp - subsampling, concatenation, conformer, projection, transformer, speaker heads.
#include "SpeechVAD/Diarization/SortformerNetwork.h"

#include "ParakeetASR/Networks/NetworkContract.h"
#include "ParakeetASR/Networks/NetworkWeights.h"
#include "ParakeetASR/Networks/RowKernels.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/Matmul.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace SpeechVAD {

using ParakeetASR::Networks::Activation;
using ParakeetASR::Networks::ConformerLayer;
using ParakeetASR::Networks::ConvolutionSubsampling;
using ParakeetASR::Networks::MatrixStorage;
using ParakeetASR::Networks::NetworkContract;
using ParakeetASR::Networks::NetworkWeights;
using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    constexpr auto sortformerF32 = MLMultiArrayDataType::float32;
    constexpr auto sortformerI32 = MLMultiArrayDataType::int32;

    // Sinusoids of relative positions rows − 1 … −(rows − 1) over `width` features (sine at even, cosine at
    // odd features).
    std::vector<float> sortformerRelativePositions(int frames, int width)
    {
        const int rows = 2 * frames - 1;
        std::vector<float> table(static_cast<std::size_t>(rows) * width);
        for (int r = 0; r < rows; ++r) {
            const double position = frames - 1 - r;
            for (int m = 0; 2 * m < width; ++m) {
                const double angle = position * std::pow(10000.0, -2.0 * m / width);
                table[static_cast<std::size_t>(r) * width + 2 * m] = static_cast<float>(std::sin(angle));
                if (2 * m + 1 < width)
                    table[static_cast<std::size_t>(r) * width + 2 * m + 1] = static_cast<float>(std::cos(angle));
            }
        }
        return table;
    }

    int sortformerMetadataCount(const NetworkWeights& weights, const NetworkContract& contract, const std::string& key)
    {
        const auto text = weights.metadata(key);
        int value = 0;
        if (!text
            || std::from_chars(text->data(), text->data() + text->size(), value).ptr != text->data() + text->size()
            || value < 1)
            contract.fail("weight metadata '" + key + "' must be a positive count");
        return value;
    }

    int sortformerLengthInput(const Platform::ModelRuntime::MLFeatureProvider& inputs, const char* name, int rows)
    {
        const std::int32_t length = inputs.featureValue(name)->multiArrayValue()->int32Values()[0];
        if (length < 0 || length > rows)
            throw MLModelError(MLModelError::Kind::generic,
                std::string(name) + " " + std::to_string(length) + " is outside the " + std::to_string(rows)
                    + " rows of its input");
        return length;
    }

} // namespace

SortformerNetwork::SortformerNetwork(const Platform::ModelRuntime::NativeNetworkContext& context, int threads)
    : m_loop(threads)
{
    Platform::Tensor::keepBlasOnCallingThread();
    NetworkContract contract(context);
    const auto& chunk = contract.input("chunk", sortformerF32, 3);
    contract.input("chunk_lengths", sortformerI32, 1);
    const auto& spkcache = contract.input("spkcache", sortformerF32, 3);
    contract.input("spkcache_lengths", sortformerI32, 1);
    const auto& fifo = contract.input("fifo", sortformerF32, 3);
    contract.input("fifo_lengths", sortformerI32, 1);
    const auto& preds = contract.output("speaker_preds_out", 3);
    const auto& embeddings = contract.output("chunk_pre_encoder_embs_out", 3);
    contract.output("chunk_pre_encoder_lengths_out", 1);
    // Each step's positional table grows with the rows squared: far above the diarizer's 112 / 188 / 40.
    constexpr std::int64_t maxRows = 4096;
    auto rowsOf = [](const Platform::ModelRuntime::MLFeatureDescription& feature) {
        return feature.shape[0] == 1 && feature.shape[1] >= 1 && feature.shape[1] <= maxRows && feature.shape[2] >= 1
                && feature.shape[2] <= maxRows
            ? static_cast<int>(feature.shape[1])
            : 0;
    };
    m_chunkFrames = rowsOf(chunk);
    m_spkcacheFrames = rowsOf(spkcache);
    m_fifoFrames = rowsOf(fifo);
    if (m_chunkFrames < 1)
        contract.fail("input 'chunk' must be [1, frames, bands], each at most " + std::to_string(maxRows));
    m_bands = static_cast<int>(chunk.shape[2]);
    if (m_spkcacheFrames < 1 || m_fifoFrames < 1)
        contract.fail("inputs 'spkcache' and 'fifo' must be [1, rows, width], rows at most " + std::to_string(maxRows));

    const bool exact = context.computeUnits == Platform::ModelRuntime::MLComputeUnits::cpuOnly;
    NetworkWeights weights(contract.weightFile(), exact ? MatrixStorage::float32 : MatrixStorage::int8);
    m_subsampling = std::make_unique<ConvolutionSubsampling>(weights, m_bands);
    m_width = m_subsampling->width();
    const std::string width = std::to_string(m_width);
    if (spkcache.shape[2] != m_width || fifo.shape[2] != m_width)
        contract.fail("inputs 'spkcache' and 'fifo' must be [1, rows, " + width + "]");
    const std::int64_t chunkRows = ConvolutionSubsampling::outputLength(m_chunkFrames);
    if (embeddings.shape != std::vector<std::int64_t> { 1, chunkRows, m_width })
        contract.fail(
            "output 'chunk_pre_encoder_embs_out' must be [1, " + std::to_string(chunkRows) + ", " + width + "]");
    const std::string biasU = "encoder.layers.0.self_attn.pos_bias_u";
    const auto headShape = weights.shape(biasU);
    if (headShape.size() != 2 || headShape[0] < 1 || headShape[0] * headShape[1] != m_width)
        weights.fail(biasU, "must be [heads, " + width + " / heads]");
    for (int index = 0; weights.contains("encoder.layers." + std::to_string(index) + ".norm_out.weight"); ++index)
        m_conformer.push_back(
            std::make_unique<ConformerLayer>(weights, index, m_width, static_cast<int>(headShape[0])));
    const auto scaling = weights.metadata("xscaling").value_or("true");
    if (scaling != "true" && scaling != "false")
        contract.fail("weight metadata 'xscaling' must be \"true\" or \"false\"");
    m_scaleInput = scaling == "true";
    m_maxRows = m_spkcacheFrames + m_fifoFrames + static_cast<int>(chunkRows);
    m_positions = sortformerRelativePositions(m_maxRows, m_width);

    const std::string projection = "sortformer_modules.encoder_proj.";
    m_hasProjection = weights.contains(projection + "weight");
    m_hidden = m_width;
    if (m_hasProjection) {
        const auto shape = weights.shape(projection + "weight");
        m_hidden = shape.empty() ? 0 : static_cast<int>(shape[0]);
        if (m_hidden < 1)
            weights.fail(projection + "weight", "has no outputs");
        m_projection = weights.takeMatrix(projection + "weight", m_hidden, m_width).toPanels();
        m_projectionBias = weights.take(projection + "bias", { m_hidden });
    }
    const int transformerHeads = sortformerMetadataCount(weights, contract, "transformer_heads");
    if (m_hidden % transformerHeads != 0)
        contract.fail("weight metadata 'transformer_heads' must divide the width " + std::to_string(m_hidden));
    for (int index = 0;
         weights.contains("transformer_encoder.layers." + std::to_string(index) + ".layer_norm_1.weight"); ++index)
        m_transformer.push_back(
            std::make_unique<SortformerTransformerLayer>(weights, index, m_hidden, transformerHeads));
    if (preds.shape[0] != 1 || preds.shape[2] < 1)
        contract.fail("output 'speaker_preds_out' must be [1, rows, speakers]");
    readHeads(weights, static_cast<int>(preds.shape[2]));

    if (!exact) {
        m_subsampling->useIntegerProducts();
        for (const auto& layer : m_conformer)
            layer->useIntegerProducts();
        m_projection.useIntegerProducts();
        for (const auto& layer : m_transformer)
            layer->useIntegerProducts();
    }
    weights.requireAllTaken();
    contract.requireNoOthers();
}

SortformerNetwork::~SortformerNetwork() = default;

void SortformerNetwork::readHeads(NetworkWeights& weights, int speakers)
{
    m_speakers = speakers;
    const std::string heads = "sortformer_modules.";
    m_hiddenToHidden = weights.takeMatrix(heads + "first_hidden_to_hidden.weight", m_hidden, m_hidden).toPanels();
    m_hiddenToHiddenBias = weights.take(heads + "first_hidden_to_hidden.bias", { m_hidden });
    m_hiddenToSpeakers = weights.takeMatrix(heads + "single_hidden_to_spks.weight", speakers, m_hidden).toPanels();
    m_hiddenToSpeakersBias = weights.take(heads + "single_hidden_to_spks.bias", { speakers });
}

std::vector<float> SortformerNetwork::speakerProbabilities(std::vector<float>& hidden, int rows)
{
    ParakeetASR::Networks::detail::reluInPlace(hidden.data(), hidden.size());
    std::vector<float> inner(hidden.size());
    m_hiddenToHidden.multiply(
        hidden.data(), m_hidden, rows, inner.data(), m_hidden, m_hiddenToHiddenBias, &m_loop, Activation::relu);
    std::vector<float> probabilities(static_cast<std::size_t>(rows) * m_speakers);
    m_hiddenToSpeakers.multiply(
        inner.data(), m_hidden, rows, probabilities.data(), m_speakers, m_hiddenToSpeakersBias, &m_loop);
    for (float& value : probabilities)
        value = 1.0f / (1.0f + std::exp(-value));
    return probabilities;
}

SortformerNetwork::Outputs SortformerNetwork::predict(const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const int chunkLength = sortformerLengthInput(inputs, "chunk_lengths", m_chunkFrames);
    const int spkcacheLength = sortformerLengthInput(inputs, "spkcache_lengths", m_spkcacheFrames);
    const int fifoLength = sortformerLengthInput(inputs, "fifo_lengths", m_fifoFrames);

    // Frame-major chunk to band-major mel for the subsampling.
    const std::span<const float> chunk = inputs.featureValue("chunk")->multiArrayValue()->float32Values();
    std::vector<float> mel(chunk.size());
    for (int t = 0; t < m_chunkFrames; ++t) {
        for (int b = 0; b < m_bands; ++b)
            mel[static_cast<std::size_t>(b) * m_chunkFrames + t] = chunk[static_cast<std::size_t>(t) * m_bands + b];
    }
    const std::vector<float> embeddings = m_subsampling->forward(mel.data(), m_chunkFrames, chunkLength, m_loop);
    const int chunkRows = static_cast<int>(ConvolutionSubsampling::outputLength(m_chunkFrames));
    const int validRows = std::min(chunkRows, static_cast<int>(ConvolutionSubsampling::outputLength(chunkLength)));
    const int rows = spkcacheLength + fifoLength + validRows;
    if (rows == 0)
        throw MLModelError(MLModelError::Kind::generic, "the speaker cache, the FIFO and the chunk hold no rows");

    // Valid cache rows, valid FIFO rows, then the chunk's valid embeddings, packed.
    const std::size_t d = static_cast<std::size_t>(m_width);
    std::vector<float> x(static_cast<std::size_t>(rows) * d);
    const auto spkcache = inputs.featureValue("spkcache")->multiArrayValue()->float32Values();
    const auto fifo = inputs.featureValue("fifo")->multiArrayValue()->float32Values();
    auto packed = std::copy_n(spkcache.begin(), spkcacheLength * d, x.begin());
    packed = std::copy_n(fifo.begin(), fifoLength * d, packed);
    std::copy_n(embeddings.begin(), validRows * d, packed);
    if (m_scaleInput) {
        const float scale = std::sqrt(static_cast<float>(m_width));
        for (float& value : x)
            value *= scale;
    }
    // The longest step's table holds every shorter one around its centre row.
    const std::size_t firstRow = static_cast<std::size_t>(m_maxRows - rows);
    const std::vector<float> positions(m_positions.begin() + static_cast<std::ptrdiff_t>(firstRow * d),
        m_positions.begin() + static_cast<std::ptrdiff_t>((firstRow + 2 * rows - 1) * d));
    for (const auto& layer : m_conformer)
        layer->forward(x, rows, rows, positions, m_loop);

    std::vector<float> hidden;
    if (m_hasProjection) {
        hidden.resize(static_cast<std::size_t>(rows) * m_hidden);
        m_projection.multiply(x.data(), m_width, rows, hidden.data(), m_hidden, m_projectionBias, &m_loop);
    } else {
        hidden = std::move(x);
    }
    for (const auto& layer : m_transformer)
        layer->forward(hidden, rows, m_loop);
    const std::vector<float> probabilities = speakerProbabilities(hidden, rows);

    MLMultiArray preds({ 1, rows, m_speakers }, sortformerF32);
    std::copy(probabilities.begin(), probabilities.end(), preds.float32Values().begin());
    MLMultiArray chunkEmbeddings({ 1, chunkRows, m_width }, sortformerF32);
    std::copy(embeddings.begin(), embeddings.end(), chunkEmbeddings.float32Values().begin());
    MLMultiArray lengths({ 1 }, sortformerI32);
    lengths.int32Values()[0] = validRows;
    Outputs outputs;
    outputs.emplace("speaker_preds_out", std::move(preds));
    outputs.emplace("chunk_pre_encoder_embs_out", std::move(chunkEmbeddings));
    outputs.emplace("chunk_pre_encoder_lengths_out", std::move(lengths));
    return outputs;
}

} // namespace SpeechVAD

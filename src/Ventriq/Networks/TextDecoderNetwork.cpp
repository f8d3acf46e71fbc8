// TextDecoderNetwork.cpp - one cached decoder step: matrix-vector products (8-bit or stored type) split
// across the compute pool; attention over the cache's live columns on the calling thread (per head, the
// products are too small to hand to threads), attention over the encoder output by head on the pool.
#include "Ventriq/Networks/TextDecoderNetwork.h"

#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/AttentionProducts.h"
#include "Platform/Tensor/FusedAttention.h"
#include "Platform/Tensor/Gelu.h"
#include "Platform/Tensor/LayerNorm.h"
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Softmax.h"
#include "Ventriq/Networks/CompiledWeights.h"
#include "Ventriq/Networks/HalfAttention.h"
#include "Ventriq/Networks/WeightMatrix.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Ventriq::Networks {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::Tensor::Accumulate;
using Platform::Tensor::Tensor;

namespace {

    constexpr float normEpsilon = 1e-5f;
    constexpr std::int64_t positions = WhisperDimensions::audioPositions;
    constexpr std::int64_t cacheLength = WhisperVariantFolder::cacheLength;

    const MLMultiArray& input(const Platform::ModelRuntime::MLFeatureProvider& inputs, std::string_view name)
    {
        return *inputs.featureValue(name)->multiArrayValue();
    }

    void normalise(const std::vector<float>& x, std::vector<float>& out, const std::vector<float>& scale,
        const std::vector<float>& shift)
    {
        const auto width = std::int64_t(x.size());
        Platform::Tensor::layerNormRows(
            x.data(), width, out.data(), width, 1, width, scale.data(), shift.data(), normEpsilon);
    }

} // namespace

struct TextDecoderNetwork::Weights : SharedNetworkWeights {
    struct Layer {
        std::vector<float> selfNormScale, selfNormShift;
        WeightMatrix selfProjection; // q, k and v stacked: [3D, D]
        std::vector<float> selfProjectionBias; // [3D], zero for k
        WeightMatrix selfOutput;
        std::vector<float> selfOutputBias;
        std::vector<float> crossNormScale, crossNormShift;
        WeightMatrix crossQuery, crossOutput;
        WeightMatrix crossKeyValue; // k and v stacked: [2D, D], used once per window
        std::vector<float> crossQueryBias, crossKeyValueBias, crossOutputBias;
        std::vector<float> feedForwardNormScale, feedForwardNormShift;
        WeightMatrix up, down;
        std::vector<float> upBias, downBias;
        // Heads of this layer whose cross-attention weights make up the alignment output.
        std::vector<std::int64_t> alignmentHeads;
    };

    WeightMatrix embedding; // [vocabulary, D], also the output projection
    std::vector<Layer> layers;
};

TextDecoderNetwork::TextDecoderNetwork(const Platform::ModelRuntime::NativeNetworkContext& context)
    : m_weights(std::make_unique<Weights>())
{
    Platform::Tensor::keepBlasOnCallingThread();
    CompiledWeights file = CompiledWeights::read(
        context, &WhisperDimensions::decoderTensors, &WhisperVariantFolder::textDecoderManifest);
    Weights& w = *m_weights;
    w.readShared(file, context.computeUnits, "decoder");
    auto& t = file.tensors;
    const std::int64_t d = w.dimensions.modelWidth;
    // Every product reads 8-bit weights on the fast path: the per-step ones and, once per window, the
    // cross-attention keys and values.
    const WeightPrecision precision = w.precision;
    w.embedding = WeightMatrix(file.take("decoder.embed_tokens.weight"), precision);
    for (std::int64_t i = 0; i < w.dimensions.decoderLayers; ++i) {
        const std::string prefix = "decoder.layers." + std::to_string(i);
        Weights::Layer layer;
        layer.selfNormScale = floatValues(t.at(prefix + ".self_attn_layer_norm.weight"));
        layer.selfNormShift = floatValues(t.at(prefix + ".self_attn_layer_norm.bias"));
        layer.selfProjection = WeightMatrix(
            stackedRows({ file.take(prefix + ".self_attn.q_proj.weight"),
                file.take(prefix + ".self_attn.k_proj.weight"), file.take(prefix + ".self_attn.v_proj.weight") }),
            precision);
        layer.selfProjectionBias = file.stackedProjectionBias(prefix + ".self_attn", d);
        layer.selfOutput = WeightMatrix(file.take(prefix + ".self_attn.out_proj.weight"), precision);
        layer.selfOutputBias = floatValues(t.at(prefix + ".self_attn.out_proj.bias"));
        layer.crossNormScale = floatValues(t.at(prefix + ".encoder_attn_layer_norm.weight"));
        layer.crossNormShift = floatValues(t.at(prefix + ".encoder_attn_layer_norm.bias"));
        layer.crossQuery = WeightMatrix(file.take(prefix + ".encoder_attn.q_proj.weight"), precision);
        layer.crossQueryBias = floatValues(t.at(prefix + ".encoder_attn.q_proj.bias"));
        layer.crossKeyValue = WeightMatrix(stackedRows({ file.take(prefix + ".encoder_attn.k_proj.weight"),
                                               file.take(prefix + ".encoder_attn.v_proj.weight") }),
            precision);
        layer.crossKeyValueBias.assign(std::size_t(d), 0.0f);
        const std::vector<float> valueBias = floatValues(t.at(prefix + ".encoder_attn.v_proj.bias"));
        layer.crossKeyValueBias.insert(layer.crossKeyValueBias.end(), valueBias.begin(), valueBias.end());
        layer.crossOutput = WeightMatrix(file.take(prefix + ".encoder_attn.out_proj.weight"), precision);
        layer.crossOutputBias = floatValues(t.at(prefix + ".encoder_attn.out_proj.bias"));
        file.takeFeedForward(prefix, precision, layer);
        for (const auto& [alignmentLayer, head] : w.dimensions.alignmentHeads)
            if (alignmentLayer == i)
                layer.alignmentHeads.push_back(head);
        w.layers.push_back(std::move(layer));
    }

    const std::int64_t heads = w.dimensions.decoderHeads;
    m_x.resize(std::size_t(d));
    m_normed.resize(std::size_t(d));
    m_projected.resize(std::size_t(3 * d));
    m_attended.resize(std::size_t(d));
    m_hidden.resize(std::size_t(w.dimensions.decoderFeedForward));
    m_mix.resize(std::size_t(cacheLength));
    m_scores.resize(std::size_t(std::max(positions, cacheLength)));
    m_headScores.resize(std::size_t(heads * positions));
    m_keyUpdates.resize(std::size_t(w.dimensions.decoderLayers * d));
    m_valueUpdates.resize(m_keyUpdates.size());
    m_alignment.resize(w.dimensions.alignmentHeads.empty() ? 0 : std::size_t(positions));
    m_logits.resize(std::size_t(w.dimensions.vocabularySize));
}

TextDecoderNetwork::~TextDecoderNetwork() = default;

const WhisperDimensions& TextDecoderNetwork::dimensions() const { return m_weights->dimensions; }

void TextDecoderNetwork::prepareCrossAttention(std::span<const _Float16> encoderOutput)
{
    if (encoderOutput.size() == m_encoderOutput.size()
        && std::memcmp(encoderOutput.data(), m_encoderOutput.data(), encoderOutput.size_bytes()) == 0)
        return;
    // Cleared first, so a failure half-way can never leave keys that look current.
    m_encoderOutput.clear();
    if (m_weights->layers.front().crossKeyValue.isInt8())
        prepareHalfCrossAttention(encoderOutput);
    else
        prepareFloatCrossAttention(encoderOutput);
    m_encoderOutput.assign(encoderOutput.begin(), encoderOutput.end());
    ++m_crossComputations;
}

void TextDecoderNetwork::prepareFloatCrossAttention(std::span<const _Float16> encoderOutput)
{
    const Weights& w = *m_weights;
    const std::int64_t d = w.dimensions.modelWidth;
    std::vector<float> embeds(encoderOutput.size());
    Platform::Tensor::halfToFloat(encoderOutput.data(), embeds.data(), std::int64_t(embeds.size()));
    m_crossKeys.resize(w.layers.size());
    m_crossValues.resize(w.layers.size());
    for (std::size_t l = 0; l < w.layers.size(); ++l) {
        const Weights::Layer& layer = w.layers[l];
        // keys [D][1500] = Wk [D][D] x embeds [D][1500] (feature-major, for the scores); values [1500][D] =
        // embedsᵀ x Wvᵀ plus the bias (position-major, for the weighted mix).
        const float* keyValue = layer.crossKeyValue.floats(m_matrix, m_loop);
        m_crossKeys[l].assign(std::size_t(d * positions), 0.0f);
        m_crossValues[l].resize(std::size_t(d * positions));
        for (std::int64_t t = 0; t < positions; ++t)
            std::copy_n(layer.crossKeyValueBias.begin() + d, d, m_crossValues[l].begin() + t * d);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(d), int(positions), int(d), 1.0f, keyValue, int(d),
            embeds.data(), int(positions), 0.0f, m_crossKeys[l].data(), int(positions));
        cblas_sgemm(CblasRowMajor, CblasTrans, CblasTrans, int(positions), int(d), int(d), 1.0f, embeds.data(),
            int(positions), keyValue + d * d, int(d), 1.0f, m_crossValues[l].data(), int(d));
    }
}

void TextDecoderNetwork::prepareHalfCrossAttention(std::span<const _Float16> encoderOutput)
{
    const Weights& w = *m_weights;
    const std::int64_t d = w.dimensions.modelWidth;
    const std::int64_t heads = w.dimensions.decoderHeads;
    const std::int64_t width = d / heads;
    constexpr std::int64_t block = 16;
    // The window's rows (position-major) quantized once for every layer's product.
    m_encoderRows.resize(std::size_t(positions * d));
    m_loop.forEachRange(positions, block, [&](std::int64_t begin, std::int64_t end) {
        float column[block];
        for (std::int64_t p0 = begin; p0 < end; p0 += block) {
            const std::int64_t count = std::min(block, end - p0);
            for (std::int64_t c = 0; c < d; ++c) {
                Platform::Tensor::halfToFloat(encoderOutput.data() + c * positions + p0, column, count);
                for (std::int64_t i = 0; i < count; ++i)
                    m_encoderRows[std::size_t((p0 + i) * d + c)] = column[i];
            }
        }
    });
    m_encoderCodes.reshape(positions, d);
    m_loop.forEachRange(positions, block,
        [&](std::int64_t begin, std::int64_t end) { m_encoderCodes.quantize(m_encoderRows.data(), d, begin, end); });
    m_keyValueRows.resize(std::size_t(positions * 2 * d));
    m_halfKeys.resize(w.layers.size());
    m_halfValues.resize(w.layers.size());
    for (std::size_t l = 0; l < w.layers.size(); ++l) {
        const Weights::Layer& layer = w.layers[l];
        // [1500][2D]: each position's key, then its value.
        layer.crossKeyValue.multiplyQuantized(
            m_encoderCodes, layer.crossKeyValueBias.data(), m_keyValueRows.data(), 2 * d, Accumulate::no, m_loop);
        // Keys feature-major [D][1500] for the scores, values head-major [heads][1500][width] for the mix: each
        // head's operands are two contiguous blocks.
        m_halfKeys[l].resize(std::size_t(d * positions));
        m_halfValues[l].resize(std::size_t(d * positions));
        _Float16* keys = m_halfKeys[l].data();
        _Float16* values = m_halfValues[l].data();
        const float* rows = m_keyValueRows.data();
        m_loop.forEachRange(positions, block, [&](std::int64_t begin, std::int64_t end) {
            float column[block];
            for (std::int64_t p0 = begin; p0 < end; p0 += block) {
                const std::int64_t count = std::min(block, end - p0);
                for (std::int64_t c = 0; c < d; ++c) {
                    for (std::int64_t i = 0; i < count; ++i)
                        column[i] = rows[(p0 + i) * 2 * d + c];
                    narrowToHalves(column, keys + c * positions + p0, count);
                }
                for (std::int64_t p = p0; p < p0 + count; ++p)
                    for (std::int64_t h = 0; h < heads; ++h)
                        narrowToHalves(rows + p * 2 * d + d + h * width, values + (h * positions + p) * width, width);
            }
        });
    }
}

void TextDecoderNetwork::selfAttention(std::size_t index, std::span<const _Float16> keyCache,
    std::span<const _Float16> valueCache, std::span<const _Float16> paddingMask, float* keyUpdate, float* valueUpdate)
{
    const Weights::Layer& layer = m_weights->layers[index];
    const std::int64_t d = m_weights->dimensions.modelWidth;
    const std::int64_t heads = m_weights->dimensions.decoderHeads;
    const std::int64_t width = d / heads;
    normalise(m_x, m_normed, layer.selfNormScale, layer.selfNormShift);
    layer.selfProjection.multiplyVector(
        m_normed.data(), layer.selfProjectionBias.data(), m_projected.data(), Accumulate::no, m_loop);
    const float* query = m_projected.data();
    std::copy_n(m_projected.data() + d, d, keyUpdate);
    std::copy_n(m_projected.data() + 2 * d, d, valueUpdate);

    // This layer's keys and values are [D][S] float16, read in place up to the last live column; the
    // flagged columns take this step's key and value instead.
    const std::int64_t offset = std::int64_t(index) * d * cacheLength;
    const std::int64_t live = m_liveColumns;
    const float scale = 1.0f / std::sqrt(float(width));
    for (std::int64_t h = 0; h < heads; ++h) {
        const float* q = query + h * width;
        halfAttentionScores(
            q, width, keyCache.data() + offset + h * width * cacheLength, cacheLength, live, scale, m_scores.data());
        for (const std::int64_t s : m_flagged) {
            float dot = 0.0f;
            for (std::int64_t j = 0; j < width; ++j)
                dot += q[j] * keyUpdate[h * width + j];
            m_scores[s] = scale * dot;
        }
        for (std::int64_t s = 0; s < live; ++s)
            m_scores[s] += static_cast<float>(paddingMask[s]);
        Platform::Tensor::softmaxRows(m_scores.data(), 1, live, live);
        float* out = m_attended.data() + h * width;
        // The cache's own column is left out exactly (weight 0), then the new value gets that weight.
        std::copy_n(m_scores.data(), live, m_mix.data());
        for (const std::int64_t s : m_flagged)
            m_mix[s] = 0.0f;
        Platform::Tensor::halfMatrixVector(
            valueCache.data() + offset + h * width * cacheLength, width, cacheLength, m_mix.data(), nullptr, out);
        for (const std::int64_t s : m_flagged)
            for (std::int64_t j = 0; j < width; ++j)
                out[j] += m_scores[s] * valueUpdate[h * width + j];
    }
    layer.selfOutput.multiplyVector(
        m_attended.data(), layer.selfOutputBias.data(), m_x.data(), Accumulate::yes, m_loop);
}

void TextDecoderNetwork::crossAttention(std::size_t index, float* alignment)
{
    const Weights::Layer& layer = m_weights->layers[index];
    const std::int64_t d = m_weights->dimensions.modelWidth;
    const std::int64_t heads = m_weights->dimensions.decoderHeads;
    const std::int64_t width = d / heads;
    normalise(m_x, m_normed, layer.crossNormScale, layer.crossNormShift);
    layer.crossQuery.multiplyVector(
        m_normed.data(), layer.crossQueryBias.data(), m_projected.data(), Accumulate::no, m_loop);
    if (!m_halfKeys.empty()) {
        halfCrossAttention(index, alignment);
    } else {
        const float scale = 1.0f / std::sqrt(float(width));
        Platform::Tensor::AttentionOperands operands;
        operands.heads = heads;
        operands.width = width;
        operands.queries = 1;
        operands.keys = positions;
        operands.query = m_projected.data();
        operands.queryStride = d;
        operands.key = m_crossKeys[index].data();
        operands.keyStride = positions;
        operands.keyLayout = Platform::Tensor::KeyLayout::featureMajor;
        operands.value = m_crossValues[index].data();
        operands.valueStride = d;
        operands.output = m_attended.data();
        operands.outputStride = d;
        operands.scale = scale;
        const Platform::Tensor::FusedAttention attention(operands, m_weights->attentionKernels);
        const std::size_t scratchFloats = attention.scratchFloats();
        if (m_attentionScratch.size() < scratchFloats * std::size_t(m_loop.threads()))
            m_attentionScratch.resize(scratchFloats * std::size_t(m_loop.threads()));
        m_loop.run(int(attention.taskCount()), [&](int task, int participant) {
            attention.runTasks(task, task + 1, m_attentionScratch.data() + scratchFloats * std::size_t(participant));
        });
        // The fused pass keeps no weights: the heads that make up the alignment are scored again on their own.
        if (alignment) {
            const float share = 1.0f / float(std::max<std::size_t>(m_weights->dimensions.alignmentHeads.size(), 1));
            for (const std::int64_t h : layer.alignmentHeads) {
                Platform::Tensor::attentionScores(m_projected.data() + h * width, width,
                    m_crossKeys[index].data() + h * width * positions, positions, positions, scale, m_scores.data());
                Platform::Tensor::softmaxRows(m_scores.data(), 1, positions, positions);
                for (std::int64_t p = 0; p < positions; ++p)
                    alignment[p] += m_scores[p] * share;
            }
        }
    }
    layer.crossOutput.multiplyVector(
        m_attended.data(), layer.crossOutputBias.data(), m_x.data(), Accumulate::yes, m_loop);
}

void TextDecoderNetwork::halfCrossAttention(std::size_t index, float* alignment)
{
    const Weights::Layer& layer = m_weights->layers[index];
    const std::int64_t d = m_weights->dimensions.modelWidth;
    const std::int64_t heads = m_weights->dimensions.decoderHeads;
    const std::int64_t width = d / heads;
    const float scale = 1.0f / std::sqrt(float(width));
    const _Float16* keys = m_halfKeys[index].data();
    const _Float16* values = m_halfValues[index].data();
    // One head per task; each keeps its weights, so the alignment needs no second pass.
    m_loop.run(int(heads), [&](int head, int) {
        const std::int64_t h = head;
        float* scores = m_headScores.data() + h * positions;
        halfAttentionScores(
            m_projected.data() + h * width, width, keys + h * width * positions, positions, positions, scale, scores);
        Platform::Tensor::softmaxRows(scores, 1, positions, positions);
        halfAttentionMix(
            scores, positions, values + h * positions * width, width, width, m_attended.data() + h * width);
    });
    if (alignment) {
        const float share = 1.0f / float(std::max<std::size_t>(m_weights->dimensions.alignmentHeads.size(), 1));
        for (const std::int64_t h : layer.alignmentHeads)
            for (std::int64_t p = 0; p < positions; ++p)
                alignment[p] += m_headScores[std::size_t(h * positions + p)] * share;
    }
}

void TextDecoderNetwork::feedForward(std::size_t index)
{
    const Weights::Layer& layer = m_weights->layers[index];
    normalise(m_x, m_normed, layer.feedForwardNormScale, layer.feedForwardNormShift);
    layer.up.multiplyVector(
        m_normed.data(), layer.upBias.data(), m_hidden.data(), Accumulate::no, m_loop, RowActivation::gelu);
    layer.down.multiplyVector(m_hidden.data(), layer.downBias.data(), m_x.data(), Accumulate::yes, m_loop);
}

TextDecoderNetwork::Outputs TextDecoderNetwork::predict(const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const Weights& w = *m_weights;
    const std::int64_t d = w.dimensions.modelWidth;
    const std::int64_t token = input(inputs, "input_ids").int32Values()[0];
    const std::int64_t step = input(inputs, "cache_length").int32Values()[0];
    if (step < 0 || step >= cacheLength || step >= w.dimensions.textPositions)
        throw std::out_of_range("cache_length " + std::to_string(step) + " is outside the cache (0 to "
            + std::to_string(std::min(cacheLength, w.dimensions.textPositions) - 1) + ")");
    if (token < 0 || token >= w.dimensions.vocabularySize)
        throw std::out_of_range("input_ids " + std::to_string(token) + " is not a token of the vocabulary");

    prepareCrossAttention(input(inputs, "encoder_output_embeds").float16Values());

    // Token embedding plus the position row of this step.
    w.embedding.row(token, m_x.data());
    for (std::int64_t i = 0; i < d; ++i)
        m_x[i] += w.positions[step * d + i];

    const auto keyCache = input(inputs, "key_cache").float16Values();
    const auto valueCache = input(inputs, "value_cache").float16Values();
    const auto updateMask = input(inputs, "kv_cache_update_mask").int32Values();
    const auto paddingMask = input(inputs, "decoder_key_padding_mask").float16Values();
    // Columns past the last unmasked or flagged one would get weight exp(-10000) = 0: they are not read.
    m_flagged.clear();
    m_liveColumns = 0;
    for (std::int64_t s = 0; s < cacheLength; ++s) {
        if (updateMask[s] != 0)
            m_flagged.push_back(s);
        if (updateMask[s] != 0 || static_cast<float>(paddingMask[s]) > -10000.0f)
            m_liveColumns = s + 1;
    }
    if (m_liveColumns == 0)
        m_liveColumns = cacheLength;
    std::fill(m_alignment.begin(), m_alignment.end(), 0.0f);
    float* alignment = m_alignment.empty() ? nullptr : m_alignment.data();
    for (std::size_t l = 0; l < w.layers.size(); ++l) {
        selfAttention(l, keyCache, valueCache, paddingMask, m_keyUpdates.data() + l * d, m_valueUpdates.data() + l * d);
        crossAttention(l, alignment);
        feedForward(l);
    }
    normalise(m_x, m_normed, w.finalNormScale, w.finalNormShift);
    w.embedding.multiplyVector(m_normed.data(), nullptr, m_logits.data(), Accumulate::no, m_loop);

    auto halfArray = [](std::vector<std::int64_t> shape, const std::vector<float>& values) {
        MLMultiArray array(std::move(shape), MLMultiArrayDataType::float16);
        narrowToHalves(values.data(), array.float16Values().data(), std::int64_t(values.size()));
        return array;
    };
    const std::int64_t embed = std::int64_t(w.layers.size()) * d;
    Outputs outputs;
    outputs.emplace("logits", halfArray({ 1, 1, w.dimensions.vocabularySize }, m_logits));
    outputs.emplace("key_cache_updates", halfArray({ 1, embed, 1, 1 }, m_keyUpdates));
    outputs.emplace("value_cache_updates", halfArray({ 1, embed, 1, 1 }, m_valueUpdates));
    if (alignment)
        outputs.emplace("alignment_heads_weights", halfArray({ 1, positions }, m_alignment));
    return outputs;
}

} // namespace Ventriq::Networks

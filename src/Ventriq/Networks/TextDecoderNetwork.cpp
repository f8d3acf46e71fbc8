// TextDecoderNetwork.cpp - one cached decoder step: stored-type matrix-vector products split across the
// compute pool; attention over the cache on the calling thread (per head, the products are too small to
// hand to threads), attention over the encoder output fused over all heads on the pool.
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
        WeightMatrix selfQuery, selfKey, selfValue; // each [D, D], used as one stacked [3D, D] product
        std::vector<float> selfProjectionBias; // [3D], zero for k
        WeightMatrix selfOutput;
        std::vector<float> selfOutputBias;
        std::vector<float> crossNormScale, crossNormShift;
        WeightMatrix crossQuery, crossKey, crossValue, crossOutput;
        std::vector<float> crossQueryBias, crossValueBias, crossOutputBias;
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
    // The per-step products read 8-bit weights on the fast path; the cross-attention keys and values are
    // made once per window by sgemm and keep their stored type.
    const WeightPrecision precision = w.precision;
    w.embedding = WeightMatrix(file.take("decoder.embed_tokens.weight"), precision);
    for (std::int64_t i = 0; i < w.dimensions.decoderLayers; ++i) {
        const std::string prefix = "decoder.layers." + std::to_string(i);
        Weights::Layer layer;
        layer.selfNormScale = floatValues(t.at(prefix + ".self_attn_layer_norm.weight"));
        layer.selfNormShift = floatValues(t.at(prefix + ".self_attn_layer_norm.bias"));
        layer.selfQuery = WeightMatrix(file.take(prefix + ".self_attn.q_proj.weight"), precision);
        layer.selfKey = WeightMatrix(file.take(prefix + ".self_attn.k_proj.weight"), precision);
        layer.selfValue = WeightMatrix(file.take(prefix + ".self_attn.v_proj.weight"), precision);
        layer.selfProjectionBias = file.stackedProjectionBias(prefix + ".self_attn", d);
        layer.selfOutput = WeightMatrix(file.take(prefix + ".self_attn.out_proj.weight"), precision);
        layer.selfOutputBias = floatValues(t.at(prefix + ".self_attn.out_proj.bias"));
        layer.crossNormScale = floatValues(t.at(prefix + ".encoder_attn_layer_norm.weight"));
        layer.crossNormShift = floatValues(t.at(prefix + ".encoder_attn_layer_norm.bias"));
        layer.crossQuery = WeightMatrix(file.take(prefix + ".encoder_attn.q_proj.weight"), precision);
        layer.crossQueryBias = floatValues(t.at(prefix + ".encoder_attn.q_proj.bias"));
        layer.crossKey = WeightMatrix(file.take(prefix + ".encoder_attn.k_proj.weight"));
        layer.crossValue = WeightMatrix(file.take(prefix + ".encoder_attn.v_proj.weight"));
        layer.crossValueBias = floatValues(t.at(prefix + ".encoder_attn.v_proj.bias"));
        layer.crossOutput = WeightMatrix(file.take(prefix + ".encoder_attn.out_proj.weight"), precision);
        layer.crossOutputBias = floatValues(t.at(prefix + ".encoder_attn.out_proj.bias"));
        file.takeFeedForward(prefix, precision, layer);
        for (const auto& [alignmentLayer, head] : w.dimensions.alignmentHeads)
            if (alignmentLayer == i)
                layer.alignmentHeads.push_back(head);
        w.layers.push_back(std::move(layer));
    }

    m_x.resize(std::size_t(d));
    m_normed.resize(std::size_t(d));
    m_projected.resize(std::size_t(3 * d));
    m_attended.resize(std::size_t(d));
    m_hidden.resize(std::size_t(w.dimensions.decoderFeedForward));
    m_keys.resize(std::size_t(d * cacheLength));
    m_mix.resize(std::size_t(cacheLength));
    m_scores.resize(std::size_t(std::max(positions, cacheLength)));
}

TextDecoderNetwork::~TextDecoderNetwork() = default;

const WhisperDimensions& TextDecoderNetwork::dimensions() const { return m_weights->dimensions; }

void TextDecoderNetwork::prepareCrossAttention(std::span<const _Float16> encoderOutput)
{
    if (encoderOutput.size() == m_encoderOutput.size()
        && std::memcmp(encoderOutput.data(), m_encoderOutput.data(), encoderOutput.size_bytes()) == 0)
        return;
    const Weights& w = *m_weights;
    const std::int64_t d = w.dimensions.modelWidth;
    // Cleared first, so a failure half-way can never leave keys that look current.
    m_encoderOutput.clear();
    std::vector<float> embeds(encoderOutput.size());
    Platform::Tensor::halfToFloat(encoderOutput.data(), embeds.data(), std::int64_t(embeds.size()));
    m_crossKeys.resize(w.layers.size());
    m_crossValues.resize(w.layers.size());
    for (std::size_t l = 0; l < w.layers.size(); ++l) {
        const Weights::Layer& layer = w.layers[l];
        // keys [D][1500] = Wk [D][D] x embeds [D][1500] (feature-major, for the scores); values [1500][D] =
        // embedsᵀ x Wvᵀ plus the bias (position-major, for the weighted mix).
        m_crossKeys[l].assign(std::size_t(d * positions), 0.0f);
        m_crossValues[l].resize(std::size_t(d * positions));
        for (std::int64_t t = 0; t < positions; ++t)
            std::copy(layer.crossValueBias.begin(), layer.crossValueBias.end(), m_crossValues[l].begin() + t * d);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(d), int(positions), int(d), 1.0f,
            layer.crossKey.floats(m_matrix, m_loop), int(d), embeds.data(), int(positions), 0.0f, m_crossKeys[l].data(),
            int(positions));
        cblas_sgemm(CblasRowMajor, CblasTrans, CblasTrans, int(positions), int(d), int(d), 1.0f, embeds.data(),
            int(positions), layer.crossValue.floats(m_matrix, m_loop), int(d), 1.0f, m_crossValues[l].data(), int(d));
    }
    m_encoderOutput.assign(encoderOutput.begin(), encoderOutput.end());
    ++m_crossComputations;
}

void TextDecoderNetwork::selfAttention(std::size_t index, std::span<const _Float16> keyCache,
    std::span<const _Float16> valueCache, std::span<const std::int32_t> updateMask,
    std::span<const _Float16> paddingMask, float* keyUpdate, float* valueUpdate)
{
    const Weights::Layer& layer = m_weights->layers[index];
    const std::int64_t d = m_weights->dimensions.modelWidth;
    const std::int64_t heads = m_weights->dimensions.decoderHeads;
    const std::int64_t width = d / heads;
    normalise(m_x, m_normed, layer.selfNormScale, layer.selfNormShift);
    const WeightMatrix* projections[] = { &layer.selfQuery, &layer.selfKey, &layer.selfValue };
    multiplyVectorStacked(projections, m_normed.data(), layer.selfProjectionBias.data(), m_projected.data(), m_loop);
    const float* query = m_projected.data();
    std::copy_n(m_projected.data() + d, d, keyUpdate);
    std::copy_n(m_projected.data() + 2 * d, d, valueUpdate);

    // This layer's keys as [D][S] floats with the flagged columns replaced by this step's key. The values are
    // mixed straight from the float16 cache rows.
    const std::int64_t offset = std::int64_t(index) * d * cacheLength;
    Platform::Tensor::halfToFloat(keyCache.data() + offset, m_keys.data(), d * cacheLength);
    std::vector<std::int64_t>& flagged = m_flagged;
    flagged.clear();
    for (std::int64_t s = 0; s < cacheLength; ++s) {
        if (updateMask[s] == 0)
            continue;
        flagged.push_back(s);
        for (std::int64_t r = 0; r < d; ++r)
            m_keys[r * cacheLength + s] = keyUpdate[r];
    }
    const _Float16* values = valueCache.data() + offset;
    const float scale = 1.0f / std::sqrt(float(width));
    for (std::int64_t h = 0; h < heads; ++h) {
        Platform::Tensor::attentionScores(query + h * width, width, m_keys.data() + h * width * cacheLength,
            cacheLength, cacheLength, scale, m_scores.data());
        for (std::int64_t s = 0; s < cacheLength; ++s)
            m_scores[s] += static_cast<float>(paddingMask[s]);
        Platform::Tensor::softmaxRows(m_scores.data(), 1, cacheLength, cacheLength);
        float* out = m_attended.data() + h * width;
        // The cache's own column is left out exactly (weight 0), then the new value gets that weight.
        std::copy_n(m_scores.data(), cacheLength, m_mix.data());
        for (const std::int64_t s : flagged)
            m_mix[s] = 0.0f;
        Platform::Tensor::halfMatrixVector(
            values + h * width * cacheLength, width, cacheLength, m_mix.data(), nullptr, out);
        for (const std::int64_t s : flagged)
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
    m_loop.forEachRange(attention.taskCount(), 1, [&](std::int64_t begin, std::int64_t end) {
        std::vector<float> scratch(attention.scratchFloats());
        attention.runTasks(begin, end, scratch.data());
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
    layer.crossOutput.multiplyVector(
        m_attended.data(), layer.crossOutputBias.data(), m_x.data(), Accumulate::yes, m_loop);
}

void TextDecoderNetwork::feedForward(std::size_t index)
{
    const Weights::Layer& layer = m_weights->layers[index];
    normalise(m_x, m_normed, layer.feedForwardNormScale, layer.feedForwardNormShift);
    layer.up.multiplyVector(m_normed.data(), layer.upBias.data(), m_hidden.data(), Accumulate::no, m_loop);
    Platform::Tensor::geluInPlace(m_hidden.data(), std::int64_t(m_hidden.size()));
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

    const std::int64_t embed = std::int64_t(w.layers.size()) * d;
    std::vector<float> keyUpdates(static_cast<std::size_t>(embed)), valueUpdates(static_cast<std::size_t>(embed));
    std::vector<float> alignment(w.dimensions.alignmentHeads.empty() ? 0 : std::size_t(positions), 0.0f);
    const auto keyCache = input(inputs, "key_cache").float16Values();
    const auto valueCache = input(inputs, "value_cache").float16Values();
    const auto updateMask = input(inputs, "kv_cache_update_mask").int32Values();
    const auto paddingMask = input(inputs, "decoder_key_padding_mask").float16Values();
    for (std::size_t l = 0; l < w.layers.size(); ++l) {
        selfAttention(
            l, keyCache, valueCache, updateMask, paddingMask, keyUpdates.data() + l * d, valueUpdates.data() + l * d);
        crossAttention(l, alignment.empty() ? nullptr : alignment.data());
        feedForward(l);
    }
    normalise(m_x, m_normed, w.finalNormScale, w.finalNormShift);

    const std::int64_t vocabulary = w.dimensions.vocabularySize;
    std::vector<float> logits(static_cast<std::size_t>(vocabulary));
    w.embedding.multiplyVector(m_normed.data(), nullptr, logits.data(), Accumulate::no, m_loop);

    auto halfArray = [](std::vector<std::int64_t> shape, const std::vector<float>& values) {
        MLMultiArray array(std::move(shape), MLMultiArrayDataType::float16);
        std::transform(values.begin(), values.end(), array.float16Values().begin(),
            [](float v) { return static_cast<_Float16>(v); });
        return array;
    };
    Outputs outputs;
    outputs.emplace("logits", halfArray({ 1, 1, vocabulary }, logits));
    outputs.emplace("key_cache_updates", halfArray({ 1, embed, 1, 1 }, keyUpdates));
    outputs.emplace("value_cache_updates", halfArray({ 1, embed, 1, 1 }, valueUpdates));
    if (!alignment.empty())
        outputs.emplace("alignment_heads_weights", halfArray({ 1, positions }, alignment));
    return outputs;
}

} // namespace Ventriq::Networks

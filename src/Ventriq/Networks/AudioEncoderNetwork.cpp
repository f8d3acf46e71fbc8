// AudioEncoderNetwork.cpp - convolutions as im2col products, fused attention over all heads, GELU and norms
// split across the compute pool.
#include "Ventriq/Networks/AudioEncoderNetwork.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/FusedAttention.h"
#include "Platform/Tensor/Gelu.h"
#include "Platform/Tensor/LayerNorm.h"
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Ops.h"
#include "Ventriq/Networks/CompiledWeights.h"
#include "Ventriq/Networks/WeightMatrix.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Ventriq::Networks {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::Tensor::Accumulate;
using Platform::Tensor::Tensor;

namespace {

    constexpr float normEpsilon = 1e-5f;
    constexpr std::int64_t frames = WhisperDimensions::melFrames;
    constexpr std::int64_t positions = WhisperDimensions::audioPositions;

    // A convolution weight [out, in, 3] reordered to [out, 3, in], so one im2col row is three input rows
    // side by side. Same element type.
    Tensor tapsMajor(const Tensor& weight) { return weight.permute({ 0, 2, 1 }); }

    // Matrices of one element type and width as one matrix, their rows one after the other.
    Tensor stackedRows(std::initializer_list<Tensor> parts)
    {
        const Tensor& first = *parts.begin();
        std::int64_t rows = 0;
        for (const Tensor& part : parts) {
            TAVRIN_INVARIANT(part.dtype() == first.dtype() && part.ndim() == 2 && part.dim(1) == first.dim(1),
                "AudioEncoderNetwork: projections of different shapes");
            rows += part.dim(0);
        }
        Tensor stacked({ rows, first.dim(1) }, first.dtype());
        std::byte* out = stacked.mutableBytes().data();
        for (const Tensor& part : parts) {
            const auto bytes = part.bytes();
            std::memcpy(out, bytes.data(), bytes.size());
            out += bytes.size();
        }
        return stacked;
    }

} // namespace

struct AudioEncoderNetwork::Weights : SharedNetworkWeights {
    struct Layer {
        std::vector<float> attentionNormScale, attentionNormShift;
        WeightMatrix projections; // q, k and v stacked: [3D, D]
        std::vector<float> projectionBias; // [3D]
        WeightMatrix output;
        std::vector<float> outputBias;
        std::vector<float> feedForwardNormScale, feedForwardNormShift;
        WeightMatrix up; // [FF, D]
        std::vector<float> upBias;
        WeightMatrix down; // [D, FF]
        std::vector<float> downBias;
    };

    WeightMatrix conv1; // [D, 3 * mels]
    std::vector<float> conv1Bias;
    WeightMatrix conv2; // [D, 3 * D]
    std::vector<float> conv2Bias;
    std::vector<Layer> layers;
};

AudioEncoderNetwork::AudioEncoderNetwork(const Platform::ModelRuntime::NativeNetworkContext& context)
    : m_weights(std::make_unique<Weights>())
{
    Platform::Tensor::keepBlasOnCallingThread();
    CompiledWeights file = CompiledWeights::read(
        context, &WhisperDimensions::encoderTensors, &WhisperVariantFolder::audioEncoderManifest);
    Weights& w = *m_weights;
    w.readShared(file, context.computeUnits, "encoder");
    auto& t = file.tensors;
    const std::int64_t d = w.dimensions.modelWidth;
    const WeightPrecision precision = w.precision;
    // The two convolutions are a small share of the work and meet the raw spectrogram: float32 always.
    w.conv1 = WeightMatrix(tapsMajor(file.take("encoder.conv1.weight")));
    w.conv1Bias = floatValues(t.at("encoder.conv1.bias"));
    w.conv2 = WeightMatrix(tapsMajor(file.take("encoder.conv2.weight")));
    w.conv2Bias = floatValues(t.at("encoder.conv2.bias"));
    for (std::int64_t i = 0; i < w.dimensions.encoderLayers; ++i) {
        const std::string prefix = "encoder.layers." + std::to_string(i);
        Weights::Layer layer;
        layer.attentionNormScale = floatValues(t.at(prefix + ".self_attn_layer_norm.weight"));
        layer.attentionNormShift = floatValues(t.at(prefix + ".self_attn_layer_norm.bias"));
        layer.projections = WeightMatrix(
            stackedRows({ file.take(prefix + ".self_attn.q_proj.weight"),
                file.take(prefix + ".self_attn.k_proj.weight"), file.take(prefix + ".self_attn.v_proj.weight") }),
            precision);
        layer.projectionBias = file.stackedProjectionBias(prefix + ".self_attn", d);
        layer.output = WeightMatrix(file.take(prefix + ".self_attn.out_proj.weight"), precision);
        layer.outputBias = floatValues(t.at(prefix + ".self_attn.out_proj.bias"));
        file.takeFeedForward(prefix, precision, layer);
        w.layers.push_back(std::move(layer));
    }
}

AudioEncoderNetwork::~AudioEncoderNetwork() = default;

const WhisperDimensions& AudioEncoderNetwork::dimensions() const { return m_weights->dimensions; }

std::vector<float> AudioEncoderNetwork::encode(std::span<const float> mel)
{
    const Weights& w = *m_weights;
    const std::int64_t d = w.dimensions.modelWidth;
    const std::int64_t mels = w.dimensions.melBins;

    // First convolution: im2col rows [mel(t - 1), mel(t), mel(t + 1)], zero beyond the ends.
    std::vector<float> columns(std::size_t(frames * 3 * mels), 0.0f);
    for (std::int64_t c = 0; c < mels; ++c) {
        const float* band = mel.data() + c * frames;
        for (std::int64_t t = 0; t < frames; ++t) {
            float* row = columns.data() + t * 3 * mels;
            if (t > 0)
                row[c] = band[t - 1];
            row[mels + c] = band[t];
            if (t + 1 < frames)
                row[2 * mels + c] = band[t + 1];
        }
    }
    std::vector<float> hidden(std::size_t(frames * d));
    w.conv1.multiplyRows(
        columns.data(), frames, 3 * mels, w.conv1Bias.data(), hidden.data(), d, Accumulate::no, m_loop, m_products);
    m_loop.forEachRange(frames * d, 1 << 15, [&](std::int64_t begin, std::int64_t end) {
        Platform::Tensor::geluInPlace(hidden.data() + begin, end - begin);
    });

    // Second convolution, stride 2: rows [h(2t - 1), h(2t), h(2t + 1)].
    columns.assign(std::size_t(positions * 3 * d), 0.0f);
    for (std::int64_t t = 0; t < positions; ++t) {
        float* row = columns.data() + t * 3 * d;
        if (t > 0)
            std::memcpy(row, hidden.data() + (2 * t - 1) * d, sizeof(float) * d);
        std::memcpy(row + d, hidden.data() + 2 * t * d, sizeof(float) * d);
        std::memcpy(row + 2 * d, hidden.data() + (2 * t + 1) * d, sizeof(float) * d);
    }
    std::vector<float> x(std::size_t(positions * d));
    w.conv2.multiplyRows(
        columns.data(), positions, 3 * d, w.conv2Bias.data(), x.data(), d, Accumulate::no, m_loop, m_products);
    m_loop.forEachRange(positions * d, 1 << 15, [&](std::int64_t begin, std::int64_t end) {
        Platform::Tensor::geluInPlace(x.data() + begin, end - begin);
        for (std::int64_t i = begin; i < end; ++i)
            x[i] += w.positions[i];
    });
    columns = {};
    hidden = {};

    for (std::size_t layer = 0; layer < w.layers.size(); ++layer) {
        selfAttention(w, layer, x);
        feedForward(w, layer, x);
    }
    m_loop.forEachRange(positions, 16, [&](std::int64_t begin, std::int64_t end) {
        Platform::Tensor::layerNormRows(x.data() + begin * d, d, x.data() + begin * d, d, end - begin, d,
            w.finalNormScale.data(), w.finalNormShift.data(), normEpsilon);
    });
    return x;
}

void AudioEncoderNetwork::selfAttention(const Weights& w, std::size_t index, std::vector<float>& x)
{
    const Weights::Layer& layer = w.layers[index];
    const std::int64_t d = w.dimensions.modelWidth;
    const std::int64_t heads = w.dimensions.encoderHeads;
    const std::int64_t width = d / heads;
    m_normed.resize(std::size_t(positions * d));
    m_loop.forEachRange(positions, 16, [&](std::int64_t begin, std::int64_t end) {
        Platform::Tensor::layerNormRows(x.data() + begin * d, d, m_normed.data() + begin * d, d, end - begin, d,
            layer.attentionNormScale.data(), layer.attentionNormShift.data(), normEpsilon);
    });
    m_wide.resize(std::size_t(positions * 3 * d));
    // q, k and v side by side in rows of 3D: one product, so the rows are quantized once.
    layer.projections.multiplyRows(m_normed.data(), positions, d, layer.projectionBias.data(), m_wide.data(), 3 * d,
        Accumulate::no, m_loop, m_products);

    // All heads in one pass over the loop; a task is one head and one block of queries.
    m_attention.resize(std::size_t(positions * d));
    Platform::Tensor::AttentionOperands operands;
    operands.heads = heads;
    operands.width = width;
    operands.queries = positions;
    operands.keys = positions;
    operands.query = m_wide.data();
    operands.queryStride = 3 * d;
    operands.key = m_wide.data() + d;
    operands.keyStride = 3 * d;
    operands.value = m_wide.data() + 2 * d;
    operands.valueStride = 3 * d;
    operands.output = m_attention.data();
    operands.outputStride = d;
    operands.scale = 1.0f / std::sqrt(float(width));
    const Platform::Tensor::FusedAttention attention(operands, w.attentionKernels);
    m_loop.forEachRange(attention.taskCount(), 1, [&](std::int64_t begin, std::int64_t end) {
        std::vector<float> scratch(attention.scratchFloats());
        attention.runTasks(begin, end, scratch.data());
    });
    layer.output.multiplyRows(
        m_attention.data(), positions, d, layer.outputBias.data(), x.data(), d, Accumulate::yes, m_loop, m_products);
}

void AudioEncoderNetwork::feedForward(const Weights& w, std::size_t index, std::vector<float>& x)
{
    const Weights::Layer& layer = w.layers[index];
    const std::int64_t d = w.dimensions.modelWidth;
    const std::int64_t hidden = w.dimensions.encoderFeedForward;
    m_loop.forEachRange(positions, 16, [&](std::int64_t begin, std::int64_t end) {
        Platform::Tensor::layerNormRows(x.data() + begin * d, d, m_normed.data() + begin * d, d, end - begin, d,
            layer.feedForwardNormScale.data(), layer.feedForwardNormShift.data(), normEpsilon);
    });
    m_wide.resize(std::max(m_wide.size(), std::size_t(positions * hidden)));
    layer.up.multiplyRows(m_normed.data(), positions, d, layer.upBias.data(), m_wide.data(), hidden, Accumulate::no,
        m_loop, m_products, RowActivation::gelu);
    layer.down.multiplyRows(
        m_wide.data(), positions, hidden, layer.downBias.data(), x.data(), d, Accumulate::yes, m_loop, m_products);
}

AudioEncoderNetwork::Outputs AudioEncoderNetwork::predict(const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const MLMultiArray& mel = *inputs.featureValue("melspectrogram_features")->multiArrayValue();
    const std::vector<float> x = encode(mel.float32Values());
    const std::int64_t d = m_weights->dimensions.modelWidth;
    MLMultiArray embeds({ 1, d, 1, positions }, MLMultiArrayDataType::float16);
    const std::span<_Float16> out = embeds.float16Values();
    for (std::int64_t t = 0; t < positions; ++t)
        for (std::int64_t c = 0; c < d; ++c)
            out[c * positions + t] = static_cast<_Float16>(x[t * d + c]);
    Outputs outputs;
    outputs.emplace("encoder_output_embeds", std::move(embeds));
    return outputs;
}

} // namespace Ventriq::Networks

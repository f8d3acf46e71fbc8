// SortformerTransformerLayer.cpp - one post-norm transformer block over frames [time][width].
#include "SpeechVAD/Diarization/SortformerTransformerLayer.h"

#include "ParakeetASR/Networks/RowKernels.h"
#include "Platform/Async/ComputeLoop.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace SpeechVAD {

using ParakeetASR::Networks::Activation;
using ParakeetASR::Networks::MatrixRows;
using ParakeetASR::Networks::NetworkWeights;
using Platform::Async::ComputeLoop;

namespace {

    constexpr float transformerNormEpsilon = 1e-5f;
    constexpr int transformerFrameBlock = 4;

} // namespace

SortformerTransformerLayer::SortformerTransformerLayer(NetworkWeights& weights, int index, int width, int heads)
    : m_width(width)
    , m_heads(heads)
    , m_headWidth(width / heads)
{
    const std::string prefix = "transformer_encoder.layers." + std::to_string(index) + ".";
    const std::string attention = prefix + "first_sub_layer.";
    std::vector<MatrixRows> projections;
    for (const char* name : { "query_net", "key_net", "value_net" }) {
        projections.push_back(weights.takeMatrix(attention + name + ".weight", width, width));
        const auto bias = weights.take(attention + name + ".bias", { width });
        m_queryKeyValueBias.insert(m_queryKeyValueBias.end(), bias.begin(), bias.end());
    }
    m_queryKeyValue = MatrixRows::stacked(projections).toPanels();
    m_attentionOut = weights.takeMatrix(attention + "out_projection.weight", width, width).toPanels();
    m_attentionOutBias = weights.take(attention + "out_projection.bias", { width });
    m_attentionNorm = { weights.take(prefix + "layer_norm_1.weight", { width }),
        weights.take(prefix + "layer_norm_1.bias", { width }) };

    const std::string feedForward = prefix + "second_sub_layer.";
    const auto innerShape = weights.shape(feedForward + "dense_in.weight");
    const int inner = innerShape.empty() ? 0 : static_cast<int>(innerShape[0]);
    if (inner < 1)
        weights.fail(feedForward + "dense_in.weight", "has no outputs");
    m_feedForwardIn = weights.takeMatrix(feedForward + "dense_in.weight", inner, width).toPanels();
    m_feedForwardInBias = weights.take(feedForward + "dense_in.bias", { inner });
    m_feedForwardOut = weights.takeMatrix(feedForward + "dense_out.weight", width, inner).toPanels();
    m_feedForwardOutBias = weights.take(feedForward + "dense_out.bias", { width });
    m_feedForwardNorm = { weights.take(prefix + "layer_norm_2.weight", { width }),
        weights.take(prefix + "layer_norm_2.bias", { width }) };
}

void SortformerTransformerLayer::addAndNormalise(
    const Norm& norm, std::vector<float>& x, const std::vector<float>& update, int frames, ComputeLoop& loop) const
{
    const int blocks = (frames + transformerFrameBlock - 1) / transformerFrameBlock;
    loop.run(blocks, [&](int block, int) {
        for (int t = block * transformerFrameBlock; t < std::min(frames, (block + 1) * transformerFrameBlock); ++t) {
            float* row = x.data() + static_cast<std::size_t>(t) * m_width;
            ParakeetASR::Networks::detail::addScaled(
                row, update.data() + static_cast<std::size_t>(t) * m_width, 1.0f, static_cast<std::size_t>(m_width));
            ParakeetASR::Networks::detail::layerNorm(
                row, m_width, norm.scale.data(), norm.shift.data(), transformerNormEpsilon, row);
        }
    });
}

void SortformerTransformerLayer::attention(
    const std::vector<float>& x, int frames, std::vector<float>& out, ComputeLoop& loop) const
{
    const int d = m_width;
    std::vector<float> qkv(static_cast<std::size_t>(frames) * 3 * d);
    m_queryKeyValue.multiply(x.data(), d, frames, qkv.data(), 3 * d, m_queryKeyValueBias, &loop);
    std::vector<float> context(static_cast<std::size_t>(frames) * d, 0.0f);
    Platform::Tensor::AttentionOperands operands;
    operands.heads = m_heads;
    operands.width = m_headWidth;
    operands.queries = frames;
    operands.keys = frames;
    operands.query = qkv.data();
    operands.queryStride = 3 * d;
    operands.key = qkv.data() + d;
    operands.keyStride = 3 * d;
    operands.value = qkv.data() + 2 * d;
    operands.valueStride = 3 * d;
    operands.output = context.data();
    operands.outputStride = d;
    // Queries and keys each scaled by the fourth root of the head width: one scale of its square root.
    operands.scale = 1.0f / std::sqrt(static_cast<float>(m_headWidth));
    const Platform::Tensor::FusedAttention fused(operands, m_attentionKernels);
    const std::size_t perParticipant = fused.scratchFloats();
    std::unique_ptr<float[]> scratch(new float[perParticipant * static_cast<std::size_t>(loop.threads())]);
    loop.run(static_cast<int>(fused.taskCount()), [&](int task, int participant) {
        fused.runTasks(task, task + 1, scratch.get() + perParticipant * static_cast<std::size_t>(participant));
    });
    out.resize(x.size());
    m_attentionOut.multiply(context.data(), d, frames, out.data(), d, m_attentionOutBias, &loop);
}

void SortformerTransformerLayer::forward(std::vector<float>& x, int frames, ComputeLoop& loop) const
{
    if (frames <= 0)
        return;
    std::vector<float> update;
    attention(x, frames, update, loop);
    addAndNormalise(m_attentionNorm, x, update, frames, loop);
    const int inner = m_feedForwardIn.outputs();
    std::vector<float> hidden(static_cast<std::size_t>(frames) * inner);
    m_feedForwardIn.multiply(
        x.data(), m_width, frames, hidden.data(), inner, m_feedForwardInBias, &loop, Activation::relu);
    m_feedForwardOut.multiply(hidden.data(), inner, frames, update.data(), m_width, m_feedForwardOutBias, &loop);
    addAndNormalise(m_feedForwardNorm, x, update, frames, loop);
}

void SortformerTransformerLayer::useIntegerProducts()
{
    for (auto* matrix : { &m_queryKeyValue, &m_attentionOut, &m_feedForwardIn, &m_feedForwardOut })
        matrix->useIntegerProducts();
    m_attentionKernels = Platform::Tensor::attentionKernelsFor(m_queryKeyValue.usesIntegerProducts()
            ? Platform::Tensor::AttentionPrecision::fast
            : Platform::Tensor::AttentionPrecision::exact);
}

} // namespace SpeechVAD

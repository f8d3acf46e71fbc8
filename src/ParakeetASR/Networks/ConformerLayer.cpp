// ConformerLayer.cpp - one encoder layer over frames [time][width], float32 throughout.
//
// Attention is fused over all heads: content scores (q + u)·k and position scores (q + v)·p, the latter
// along the diagonal of the position table that belongs to each (query, key) pair, block by block; only
// valid queries and keys are computed.
#include "ParakeetASR/Networks/ConformerLayer.h"

#include "ParakeetASR/Networks/RowKernels.h"
#include "Platform/Async/ComputeLoop.h"
#include "Platform/Tensor/FusedAttention.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ParakeetASR::Networks {

using Platform::Async::ComputeLoop;

namespace {

    constexpr float normEpsilon = 1e-5f;

    // Frames per task of the element passes between the products.
    constexpr int frameBlock = 4;

    template <class Body> void overFrames(ComputeLoop& loop, int frames, const Body& body)
    {
        const int blocks = (frames + frameBlock - 1) / frameBlock;
        loop.run(blocks, [&](int task, int) { body(task * frameBlock, std::min(frames, (task + 1) * frameBlock)); });
    }

    std::vector<float> optionalBias(NetworkWeights& weights, const std::string& name, int size)
    {
        if (!weights.contains(name))
            return std::vector<float>(static_cast<std::size_t>(size), 0.0f);
        return weights.take(name, { size });
    }

} // namespace

ConformerLayer::ConformerLayer(NetworkWeights& weights, int index, int width, int heads)
    : m_width(width)
    , m_heads(heads)
    , m_headWidth(width / heads)
{
    const std::string prefix = "encoder.layers." + std::to_string(index) + ".";
    auto norm = [&](const std::string& name) {
        return Norm { weights.take(prefix + name + ".weight", { width }),
            weights.take(prefix + name + ".bias", { width }) };
    };
    const char* feedForwardNames[] = { "feed_forward1", "feed_forward2" };
    const char* feedForwardNorms[] = { "norm_feed_forward1", "norm_feed_forward2" };
    for (int block = 0; block < 2; ++block) {
        const std::string name = prefix + feedForwardNames[block];
        const auto innerShape = weights.shape(name + ".linear1.weight");
        const int inner = innerShape.empty() ? 0 : static_cast<int>(innerShape[0]);
        if (inner < 1)
            weights.fail(name + ".linear1.weight", "has no outputs");
        FeedForward& feedForward = m_feedForward[block];
        feedForward.norm = norm(feedForwardNorms[block]);
        feedForward.in = weights.takeMatrix(name + ".linear1.weight", inner, width).toPanels();
        feedForward.inBias = optionalBias(weights, name + ".linear1.bias", inner);
        feedForward.out = weights.takeMatrix(name + ".linear2.weight", width, inner).toPanels();
        feedForward.outBias = optionalBias(weights, name + ".linear2.bias", width);
    }

    const std::string attention = prefix + "self_attn.";
    m_attentionNorm = norm("norm_self_att");
    std::vector<MatrixRows> projections;
    m_queryKeyValueBias.clear();
    for (const char* name : { "linear_q", "linear_k", "linear_v" }) {
        projections.push_back(weights.takeMatrix(attention + name + ".weight", width, width));
        const auto bias = optionalBias(weights, attention + name + ".bias", width);
        m_queryKeyValueBias.insert(m_queryKeyValueBias.end(), bias.begin(), bias.end());
    }
    m_queryKeyValue = MatrixRows::stacked(projections).toPanels();
    m_position = weights.takeMatrix(attention + "linear_pos.weight", width, width).toPanels();
    m_attentionOut = weights.takeMatrix(attention + "linear_out.weight", width, width).toPanels();
    m_attentionOutBias = optionalBias(weights, attention + "linear_out.bias", width);
    m_biasU = weights.take(attention + "pos_bias_u", { heads, m_headWidth });
    m_biasV = weights.take(attention + "pos_bias_v", { heads, m_headWidth });

    const std::string conv = prefix + "conv.";
    m_convolutionNorm = norm("norm_conv");
    m_pointwiseIn = weights.takeMatrix(conv + "pointwise_conv1.weight", 2 * width, width).toPanels();
    m_pointwiseInBias = optionalBias(weights, conv + "pointwise_conv1.bias", 2 * width);
    const auto kernelShape = weights.shape(conv + "depthwise_conv.weight");
    m_kernel = kernelShape.size() == 3 ? static_cast<int>(kernelShape[2]) : 0;
    if (m_kernel < 1 || m_kernel % 2 == 0)
        weights.fail(conv + "depthwise_conv.weight", "needs an odd kernel [" + std::to_string(width) + ", 1, k]");
    const auto kernel = weights.take(conv + "depthwise_conv.weight", { width, 1, m_kernel });
    const auto kernelBias = optionalBias(weights, conv + "depthwise_conv.bias", width);
    const auto gamma = weights.take(conv + "batch_norm.weight", { width });
    const auto beta = weights.take(conv + "batch_norm.bias", { width });
    const auto mean = weights.take(conv + "batch_norm.running_mean", { width });
    const auto variance = weights.take(conv + "batch_norm.running_var", { width });
    // Inference batch norm is an affine map per channel: folded into the depthwise kernel.
    m_depthwise.resize(static_cast<std::size_t>(m_kernel) * width);
    m_depthwiseBias.resize(static_cast<std::size_t>(width));
    for (int c = 0; c < width; ++c) {
        const float scale = gamma[c] / std::sqrt(variance[c] + normEpsilon);
        for (int k = 0; k < m_kernel; ++k)
            m_depthwise[static_cast<std::size_t>(k) * width + c]
                = kernel[static_cast<std::size_t>(c) * m_kernel + k] * scale;
        m_depthwiseBias[c] = (kernelBias[c] - mean[c]) * scale + beta[c];
    }
    m_pointwiseOut = weights.takeMatrix(conv + "pointwise_conv2.weight", width, width).toPanels();
    m_pointwiseOutBias = optionalBias(weights, conv + "pointwise_conv2.bias", width);
    m_outNorm = norm("norm_out");
}

void ConformerLayer::normalise(const Norm& norm, const float* x, float* y, int frames, ComputeLoop& loop) const
{
    overFrames(loop, frames, [&](int begin, int end) {
        for (int t = begin; t < end; ++t)
            detail::layerNorm(x + static_cast<std::size_t>(t) * m_width, m_width, norm.scale.data(), norm.shift.data(),
                normEpsilon, y + static_cast<std::size_t>(t) * m_width);
    });
}

void ConformerLayer::addResidual(
    std::vector<float>& x, const std::vector<float>& update, float factor, int frames, ComputeLoop& loop) const
{
    overFrames(loop, frames, [&](int begin, int end) {
        const std::size_t from = static_cast<std::size_t>(begin) * m_width;
        detail::addScaled(
            x.data() + from, update.data() + from, factor, static_cast<std::size_t>(end - begin) * m_width);
    });
}

void ConformerLayer::feedForward(const FeedForward& block, std::vector<float>& x, int frames, ComputeLoop& loop) const
{
    const int inner = block.in.outputs();
    std::vector<float> normed(x.size());
    normalise(block.norm, x.data(), normed.data(), frames, loop);
    std::vector<float> hidden(static_cast<std::size_t>(frames) * inner);
    block.in.multiply(normed.data(), m_width, frames, hidden.data(), inner, block.inBias, &loop, Activation::swish);
    block.out.multiply(hidden.data(), inner, frames, normed.data(), m_width, block.outBias, &loop);
    addResidual(x, normed, 0.5f, frames, loop);
}

void ConformerLayer::attention(
    std::vector<float>& x, int frames, int valid, const std::vector<float>& positions, ComputeLoop& loop) const
{
    const int d = m_width, dk = m_headWidth;
    const int relative = 2 * frames - 1;
    std::vector<float> normed(x.size());
    normalise(m_attentionNorm, x.data(), normed.data(), frames, loop);
    std::vector<float> qkv(static_cast<std::size_t>(frames) * 3 * d);
    m_queryKeyValue.multiply(normed.data(), d, frames, qkv.data(), 3 * d, m_queryKeyValueBias, &loop);
    std::vector<float> projected(static_cast<std::size_t>(relative) * d);
    m_position.multiply(positions.data(), d, relative, projected.data(), d, {}, &loop);

    // Padded frames neither ask nor answer: their context rows stay zero.
    std::vector<float> context(static_cast<std::size_t>(frames) * d, 0.0f);
    if (valid > 0) {
        Platform::Tensor::RelativePositions relativePositions;
        relativePositions.table = projected.data();
        relativePositions.stride = d;
        relativePositions.rows = relative;
        relativePositions.center = frames - 1; // key j sits at relative position i - j: row frames - 1 - i + j
        relativePositions.contentBias = m_biasU.data();
        relativePositions.positionBias = m_biasV.data();
        Platform::Tensor::AttentionOperands operands;
        operands.heads = m_heads;
        operands.width = dk;
        operands.queries = valid;
        operands.keys = valid;
        operands.query = qkv.data();
        operands.queryStride = 3 * d;
        operands.key = qkv.data() + d;
        operands.keyStride = 3 * d;
        operands.value = qkv.data() + 2 * d;
        operands.valueStride = 3 * d;
        operands.output = context.data();
        operands.outputStride = d;
        operands.scale = 1.0f / std::sqrt(static_cast<float>(dk));
        operands.relative = &relativePositions;
        const Platform::Tensor::FusedAttention fused(operands, m_attentionKernels);
        const std::size_t perParticipant = fused.scratchFloats();
        std::unique_ptr<float[]> scratch(new float[perParticipant * static_cast<std::size_t>(loop.threads())]);
        loop.run(static_cast<int>(fused.taskCount()), [&](int task, int participant) {
            fused.runTasks(task, task + 1, scratch.get() + perParticipant * static_cast<std::size_t>(participant));
        });
    }
    m_attentionOut.multiply(context.data(), d, frames, normed.data(), d, m_attentionOutBias, &loop);
    addResidual(x, normed, 1.0f, frames, loop);
}

void ConformerLayer::convolution(std::vector<float>& x, int frames, int valid, ComputeLoop& loop) const
{
    const int d = m_width;
    std::vector<float> normed(x.size());
    normalise(m_convolutionNorm, x.data(), normed.data(), frames, loop);
    std::vector<float> doubled(static_cast<std::size_t>(frames) * 2 * d);
    m_pointwiseIn.multiply(normed.data(), d, frames, doubled.data(), 2 * d, m_pointwiseInBias, &loop);
    // Gated linear unit; padded frames then enter the depthwise convolution as zeros.
    std::vector<float> gated(x.size());
    overFrames(loop, frames, [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
            float* out = gated.data() + static_cast<std::size_t>(t) * d;
            if (t < valid)
                detail::gatedLinear(doubled.data() + static_cast<std::size_t>(t) * 2 * d, d, out);
            else
                std::fill(out, out + d, 0.0f);
        }
    });
    const int half = m_kernel / 2;
    overFrames(loop, frames, [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
            float* out = normed.data() + static_cast<std::size_t>(t) * d;
            std::copy(m_depthwiseBias.begin(), m_depthwiseBias.end(), out);
            for (int k = 0; k < m_kernel; ++k) {
                const int source = t + k - half;
                if (source < 0 || source >= valid)
                    continue;
                detail::multiplyAdd(out, gated.data() + static_cast<std::size_t>(source) * d,
                    m_depthwise.data() + static_cast<std::size_t>(k) * d, static_cast<std::size_t>(d));
            }
            detail::swishInPlace(out, static_cast<std::size_t>(d));
        }
    });
    m_pointwiseOut.multiply(normed.data(), d, frames, doubled.data(), d, m_pointwiseOutBias, &loop);
    addResidual(x, doubled, 1.0f, frames, loop);
}

void ConformerLayer::forward(
    std::vector<float>& x, int frames, int valid, const std::vector<float>& positions, ComputeLoop& loop) const
{
    feedForward(m_feedForward[0], x, frames, loop);
    attention(x, frames, valid, positions, loop);
    convolution(x, frames, valid, loop);
    feedForward(m_feedForward[1], x, frames, loop);
    normalise(m_outNorm, x.data(), x.data(), frames, loop);
}

void ConformerLayer::useIntegerProducts()
{
    for (FeedForward& block : m_feedForward) {
        block.in.useIntegerProducts();
        block.out.useIntegerProducts();
    }
    for (PanelMatrix* matrix : { &m_queryKeyValue, &m_position, &m_attentionOut, &m_pointwiseIn, &m_pointwiseOut })
        matrix->useIntegerProducts();
    // Half-precision weights keep float32 products, and so float32 attention.
    m_attentionKernels = Platform::Tensor::attentionKernelsFor(m_queryKeyValue.usesIntegerProducts()
            ? Platform::Tensor::AttentionPrecision::fast
            : Platform::Tensor::AttentionPrecision::exact);
}

} // namespace ParakeetASR::Networks

// JointNetwork.cpp - two cached projections, ReLU of their sum, one output product.
#include "ParakeetASR/Networks/JointNetwork.h"

#include "ParakeetASR/Networks/NetworkContract.h"
#include "ParakeetASR/Networks/NetworkWeights.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/Matmul.h"

#include <algorithm>
#include <cstring>

namespace ParakeetASR::Networks {

using Platform::Async::ComputeLoop;

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    bool sameBits(std::span<const _Float16> a, const std::vector<_Float16>& b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
    }

} // namespace

const std::vector<float>& JointNetwork::Projection::apply(std::span<const _Float16> input, ComputeLoop& loop)
{
    if (!lastOutput.empty() && sameBits(input, lastInput))
        return lastOutput;
    const std::vector<float> widened(input.begin(), input.end());
    lastOutput.resize(static_cast<std::size_t>(matrix.outputs()));
    matrix.multiply(widened.data(), matrix.inputs(), 1, lastOutput.data(), matrix.outputs(), bias, &loop);
    lastInput.assign(input.begin(), input.end());
    return lastOutput;
}

JointNetwork::JointNetwork(const Platform::ModelRuntime::NativeNetworkContext& context, int threads)
    : m_loop(threads)
{
    Platform::Tensor::keepBlasOnCallingThread();
    NetworkContract contract(context);
    const auto& frame = contract.input("encoder_output", MLMultiArrayDataType::float16, 3);
    const auto& prediction = contract.input("decoder_output", MLMultiArrayDataType::float16, 3);
    const auto& tokens = contract.output("token_logits", 4);
    const auto& durations = contract.output("duration_logits", 4);
    contract.requireNoOthers();
    const int width = static_cast<int>(frame.shape[2]);
    const int hidden = static_cast<int>(prediction.shape[2]);
    if (frame.shape[0] != 1 || frame.shape[1] != 1 || width < 1)
        contract.fail("input 'encoder_output' must be [1, 1, width]");
    if (prediction.shape[0] != 1 || prediction.shape[1] != 1 || hidden < 1)
        contract.fail("input 'decoder_output' must be [1, 1, hidden]");
    m_tokens = static_cast<int>(tokens.shape[3]);
    m_durations = static_cast<int>(durations.shape[3]);
    if (tokens.shape[0] != 1 || tokens.shape[1] != 1 || tokens.shape[2] != 1 || m_tokens < 1)
        contract.fail("output 'token_logits' must be [1, 1, 1, tokens]");
    if (durations.shape[0] != 1 || durations.shape[1] != 1 || durations.shape[2] != 1 || m_durations < 1)
        contract.fail("output 'duration_logits' must be [1, 1, 1, durations]");

    NetworkWeights weights(contract.weightFile());
    const auto jointShape = weights.shape("joint.enc.weight");
    m_hidden = jointShape.size() == 2 ? static_cast<int>(jointShape[0]) : 0;
    if (m_hidden < 1)
        weights.fail("joint.enc.weight", "must be [joint, " + std::to_string(width) + "]");
    m_encoder.matrix = weights.takeMatrix("joint.enc.weight", m_hidden, width).toPanels();
    m_encoder.bias = weights.take("joint.enc.bias", { m_hidden });
    m_prediction.matrix = weights.takeMatrix("joint.pred.weight", m_hidden, hidden).toPanels();
    m_prediction.bias = weights.take("joint.pred.bias", { m_hidden });
    const int outputs = m_tokens + m_durations;
    const auto outputShape = weights.shape("joint.joint_net.2.weight");
    if (outputShape.empty() || outputShape[0] != outputs)
        weights.fail("joint.joint_net.2.weight",
            "has " + std::to_string(outputShape.empty() ? 0 : outputShape[0]) + " outputs; the model declares "
                + std::to_string(m_tokens) + " token and " + std::to_string(m_durations) + " duration scores");
    m_output = weights.takeMatrix("joint.joint_net.2.weight", outputs, m_hidden).toPanels();
    m_outputBias = weights.take("joint.joint_net.2.bias", { outputs });
    weights.requireAllTaken();
    // Every setting but cpuOnly (the exact path) multiplies 8-bit codes in integer arithmetic.
    if (context.computeUnits != Platform::ModelRuntime::MLComputeUnits::cpuOnly) {
        for (PanelMatrix* matrix : { &m_encoder.matrix, &m_prediction.matrix, &m_output })
            matrix->useIntegerProducts();
    }
}

JointNetwork::Outputs JointNetwork::predict(const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const auto& frame
        = m_encoder.apply(inputs.featureValue("encoder_output")->multiArrayValue()->float16Values(), m_loop);
    const auto& prediction
        = m_prediction.apply(inputs.featureValue("decoder_output")->multiArrayValue()->float16Values(), m_loop);
    std::vector<float> hidden(static_cast<std::size_t>(m_hidden));
    for (int i = 0; i < m_hidden; ++i)
        hidden[i] = std::max(frame[i] + prediction[i], 0.0f);
    std::vector<float> scores(static_cast<std::size_t>(m_tokens + m_durations));
    m_output.multiply(hidden.data(), m_hidden, 1, scores.data(), m_tokens + m_durations, m_outputBias, &m_loop);

    MLMultiArray tokenLogits({ 1, 1, 1, m_tokens }, MLMultiArrayDataType::float32);
    std::copy(scores.begin(), scores.begin() + m_tokens, tokenLogits.float32Values().begin());
    MLMultiArray durationLogits({ 1, 1, 1, m_durations }, MLMultiArrayDataType::float32);
    std::copy(scores.begin() + m_tokens, scores.end(), durationLogits.float32Values().begin());
    Outputs outputs;
    outputs.emplace("token_logits", std::move(tokenLogits));
    outputs.emplace("duration_logits", std::move(durationLogits));
    return outputs;
}

} // namespace ParakeetASR::Networks

// JointNetwork.cpp - two cached projections, ReLU of their sum, one output product.
#include "ParakeetASR/Networks/JointNetwork.h"

#include "ParakeetASR/Networks/NetworkContract.h"
#include "ParakeetASR/Networks/NetworkWeights.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/HalfPrecision.h"
#include "Platform/Tensor/Matmul.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

bool JointNetwork::Projection::take(std::span<const _Float16> input)
{
    if (!lastOutput.empty() && sameBits(input, lastInput))
        return false;
    widened.resize(input.size());
    Platform::Tensor::halfToFloat(input.data(), widened.data(), static_cast<std::int64_t>(input.size()));
    lastOutput.resize(static_cast<std::size_t>(matrix.outputs()));
    lastInput.assign(input.begin(), input.end());
    return true;
}

void JointNetwork::project(std::span<const _Float16> frame, std::span<const _Float16> prediction)
{
    Projection* stale[2];
    int count = 0;
    bool integer = true;
    for (auto [projection, input] : { std::pair { &m_encoder, frame }, std::pair { &m_prediction, prediction } })
        if (projection->take(input)) {
            stale[count++] = projection;
            integer = integer && projection->matrix.usesIntegerProducts();
        }
    if (!integer) {
        for (int i = 0; i < count; ++i) {
            Projection& p = *stale[i];
            p.matrix.multiply(
                p.widened.data(), p.matrix.inputs(), 1, p.lastOutput.data(), p.matrix.outputs(), p.bias, &m_loop);
        }
        return;
    }
    // Both projections in one split: the blocks of the first, then those of the second.
    constexpr int block = PanelMatrix::integerOutputBlock;
    int blocks[2] = {};
    for (int i = 0; i < count; ++i) {
        stale[i]->row.prepare(stale[i]->widened.data(), stale[i]->matrix.inputs(), stale[i]->matrix.outputs());
        blocks[i] = (stale[i]->matrix.outputs() + block - 1) / block;
    }
    std::int64_t weightBytes = 0;
    for (int i = 0; i < count; ++i)
        weightBytes += std::int64_t(stale[i]->matrix.outputs()) * stale[i]->matrix.inputs();
    PanelMatrix::runRowTasks(&m_loop, blocks[0] + blocks[1], weightBytes, [&](int task, int) {
        const int which = task < blocks[0] ? 0 : 1;
        Projection& p = *stale[which];
        const int begin = (which == 0 ? task : task - blocks[0]) * block;
        const int end = std::min(p.matrix.outputs(), begin + block);
        p.row.multiply(p.matrix.integerMatrix(), begin, end, p.bias.data(), p.lastOutput.data(), false);
    });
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
    m_hiddenWidth = jointShape.size() == 2 ? static_cast<int>(jointShape[0]) : 0;
    if (m_hiddenWidth < 1)
        weights.fail("joint.enc.weight", "must be [joint, " + std::to_string(width) + "]");
    m_encoder.matrix = weights.takeMatrix("joint.enc.weight", m_hiddenWidth, width).toPanels();
    m_encoder.bias = weights.take("joint.enc.bias", { m_hiddenWidth });
    m_prediction.matrix = weights.takeMatrix("joint.pred.weight", m_hiddenWidth, hidden).toPanels();
    m_prediction.bias = weights.take("joint.pred.bias", { m_hiddenWidth });
    const int outputs = m_tokens + m_durations;
    const auto outputShape = weights.shape("joint.joint_net.2.weight");
    if (outputShape.empty() || outputShape[0] != outputs)
        weights.fail("joint.joint_net.2.weight",
            "has " + std::to_string(outputShape.empty() ? 0 : outputShape[0]) + " outputs; the model declares "
                + std::to_string(m_tokens) + " token and " + std::to_string(m_durations) + " duration scores");
    m_output = weights.takeMatrix("joint.joint_net.2.weight", outputs, m_hiddenWidth).toPanels();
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
    project(inputs.featureValue("encoder_output")->multiArrayValue()->float16Values(),
        inputs.featureValue("decoder_output")->multiArrayValue()->float16Values());
    const std::vector<float>& frame = m_encoder.lastOutput;
    const std::vector<float>& prediction = m_prediction.lastOutput;
    m_hidden.resize(static_cast<std::size_t>(m_hiddenWidth));
    for (int i = 0; i < m_hiddenWidth; ++i)
        m_hidden[i] = std::max(frame[i] + prediction[i], 0.0f);
    m_scores.resize(static_cast<std::size_t>(m_tokens + m_durations));
    m_output.multiply(
        m_hidden.data(), m_hiddenWidth, 1, m_scores.data(), m_tokens + m_durations, m_outputBias, &m_loop);

    const std::span<const float> scores(m_scores);
    MLMultiArray tokenLogits({ 1, 1, 1, m_tokens }, MLMultiArrayDataType::float16);
    tokenLogits.setFloatValues(scores.first(static_cast<std::size_t>(m_tokens)));
    MLMultiArray durationLogits({ 1, 1, 1, m_durations }, MLMultiArrayDataType::float16);
    durationLogits.setFloatValues(scores.subspan(static_cast<std::size_t>(m_tokens)));
    Outputs outputs;
    outputs.emplace("token_logits", std::move(tokenLogits));
    outputs.emplace("duration_logits", std::move(durationLogits));
    return outputs;
}

} // namespace ParakeetASR::Networks

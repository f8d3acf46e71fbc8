// PredictionNetwork.cpp - embedding lookup and LSTM steps: 8-bit or float16 weights, float32 state.
#include "ParakeetASR/Networks/PredictionNetwork.h"

#include "ParakeetASR/Networks/NetworkContract.h"
#include "ParakeetASR/Networks/NetworkWeights.h"
#include "ParakeetASR/Networks/RowKernels.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/HalfPrecision.h"
#include "Platform/Tensor/Matmul.h"

#include <algorithm>

namespace ParakeetASR::Networks {

using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    const std::string embedding = "decoder.prediction.embed.weight";
    const std::string lstmPrefix = "decoder.prediction.dec_rnn.lstm.";

} // namespace

PredictionNetwork::PredictionNetwork(const Platform::ModelRuntime::NativeNetworkContext& context, int threads)
    : m_loop(threads)
{
    Platform::Tensor::keepBlasOnCallingThread();
    NetworkContract contract(context);
    const auto& token = contract.input("token", MLMultiArrayDataType::int32, 2);
    const auto& h = contract.input("h", MLMultiArrayDataType::float16, 3);
    const auto& c = contract.input("c", MLMultiArrayDataType::float16, 3);
    const auto& output = contract.output("decoder_output", 3);
    const auto& hOut = contract.output("h_out", 3);
    const auto& cOut = contract.output("c_out", 3);
    contract.requireNoOthers();
    if (token.shape != std::vector<std::int64_t> { 1, 1 })
        contract.fail("input 'token' must be [1, 1]");
    const int layers = static_cast<int>(h.shape[0]);
    m_hidden = static_cast<int>(h.shape[2]);
    if (layers < 1 || h.shape[1] != 1 || m_hidden < 1)
        contract.fail("input 'h' must be [layers, 1, hidden]");
    if (c.shape != h.shape || hOut.shape != h.shape || cOut.shape != h.shape)
        contract.fail("'c', 'h_out' and 'c_out' must have the shape of 'h'");
    if (output.shape != std::vector<std::int64_t> { 1, 1, m_hidden })
        contract.fail("output 'decoder_output' must be [1, 1, " + std::to_string(m_hidden) + "]");

    NetworkWeights weights(contract.weightFile());
    const auto embeddingShape = weights.shape(embedding);
    m_tokens = embeddingShape.size() == 2 ? static_cast<int>(embeddingShape[0]) : 0;
    if (m_tokens < 1)
        weights.fail(embedding, "must be [tokens, " + std::to_string(m_hidden) + "]");
    m_embedding = weights.take(embedding, { m_tokens, m_hidden });
    const int gates = 4 * m_hidden;
    for (int k = 0; k < layers; ++k) {
        const std::string suffix = "_l" + std::to_string(k);
        Layer layer;
        layer.input = weights.takeMatrix(lstmPrefix + "weight_ih" + suffix, gates, m_hidden).toPanels();
        layer.recurrent = weights.takeMatrix(lstmPrefix + "weight_hh" + suffix, gates, m_hidden).toPanels();
        layer.bias = weights.take(lstmPrefix + "bias_ih" + suffix, { gates });
        const auto second = weights.take(lstmPrefix + "bias_hh" + suffix, { gates });
        for (int i = 0; i < gates; ++i)
            layer.bias[i] += second[i];
        // Every setting but cpuOnly (the exact path) multiplies 8-bit codes in integer arithmetic.
        if (context.computeUnits != Platform::ModelRuntime::MLComputeUnits::cpuOnly) {
            layer.input.useIntegerProducts();
            layer.recurrent.useIntegerProducts();
        }
        m_layers.push_back(std::move(layer));
    }
    weights.requireAllTaken();
    const auto state = static_cast<std::size_t>(layers) * m_hidden;
    m_gates.resize(static_cast<std::size_t>(gates));
    m_recurrentGates.resize(static_cast<std::size_t>(gates));
    for (auto* buffer : { &m_hIn, &m_cIn, &m_h, &m_c })
        buffer->resize(state);
}

void PredictionNetwork::gates(const Layer& layer, const float* x, const float* state)
{
    const int gates = 4 * m_hidden;
    if (!layer.input.usesIntegerProducts() || !layer.recurrent.usesIntegerProducts()) {
        layer.input.multiply(x, m_hidden, 1, m_gates.data(), gates, layer.bias, &m_loop);
        layer.recurrent.multiply(state, m_hidden, 1, m_recurrentGates.data(), gates, {}, &m_loop);
        return;
    }
    // Both products in one split: the blocks of the first, then those of the second.
    m_inputRow.prepare(x, m_hidden, gates);
    m_stateRow.prepare(state, m_hidden, gates);
    constexpr int block = PanelMatrix::integerOutputBlock;
    const int blocks = (gates + block - 1) / block;
    PanelMatrix::runRowTasks(&m_loop, 2 * blocks, 2 * std::int64_t(gates) * m_hidden, [&](int task, int) {
        const bool input = task < blocks;
        const int begin = (input ? task : task - blocks) * block;
        const int end = std::min(gates, begin + block);
        if (input)
            m_inputRow.multiply(layer.input.integerMatrix(), begin, end, layer.bias.data(), m_gates.data(), false);
        else
            m_stateRow.multiply(layer.recurrent.integerMatrix(), begin, end, nullptr, m_recurrentGates.data(), false);
    });
}

PredictionNetwork::Outputs PredictionNetwork::predict(const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const std::int32_t token = inputs.featureValue("token")->multiArrayValue()->int32Values()[0];
    if (token < 0 || token >= m_tokens)
        throw MLModelError(MLModelError::Kind::generic,
            "token " + std::to_string(token) + " is outside the " + std::to_string(m_tokens) + " embedded tokens");
    const auto hIn = inputs.featureValue("h")->multiArrayValue()->float16Values();
    const auto cIn = inputs.featureValue("c")->multiArrayValue()->float16Values();
    Platform::Tensor::halfToFloat(hIn.data(), m_hIn.data(), static_cast<std::int64_t>(m_hIn.size()));
    Platform::Tensor::halfToFloat(cIn.data(), m_cIn.data(), static_cast<std::int64_t>(m_cIn.size()));
    const int layers = static_cast<int>(m_layers.size());
    const float* x = m_embedding.data() + static_cast<std::ptrdiff_t>(token) * m_hidden;
    for (int k = 0; k < layers; ++k) {
        const auto offset = static_cast<std::size_t>(k) * m_hidden;
        gates(m_layers[k], x, m_hIn.data() + offset);
        detail::lstmCell(m_gates.data(), m_recurrentGates.data(), m_cIn.data() + offset, m_hidden, m_h.data() + offset,
            m_c.data() + offset);
        x = m_h.data() + offset;
    }
    MLMultiArray output({ 1, 1, m_hidden }, MLMultiArrayDataType::float16);
    output.setFloatValues({ x, static_cast<std::size_t>(m_hidden) });
    MLMultiArray hOut({ layers, 1, m_hidden }, MLMultiArrayDataType::float16);
    hOut.setFloatValues(m_h);
    MLMultiArray cOut({ layers, 1, m_hidden }, MLMultiArrayDataType::float16);
    cOut.setFloatValues(m_c);
    Outputs outputs;
    outputs.emplace("decoder_output", std::move(output));
    outputs.emplace("h_out", std::move(hOut));
    outputs.emplace("c_out", std::move(cOut));
    return outputs;
}

} // namespace ParakeetASR::Networks

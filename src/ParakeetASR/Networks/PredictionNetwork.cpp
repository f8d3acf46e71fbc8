// PredictionNetwork.cpp - embedding lookup and LSTM steps in float32.
#include "ParakeetASR/Networks/PredictionNetwork.h"

#include "ParakeetASR/Networks/NetworkContract.h"
#include "ParakeetASR/Networks/NetworkWeights.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/Matmul.h"

#include <cmath>

namespace ParakeetASR::Networks {

using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    const std::string embedding = "decoder.prediction.embed.weight";
    const std::string lstmPrefix = "decoder.prediction.dec_rnn.lstm.";

    float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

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
}

PredictionNetwork::Outputs PredictionNetwork::predict(const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const std::int32_t token = inputs.featureValue("token")->multiArrayValue()->int32Values()[0];
    if (token < 0 || token >= m_tokens)
        throw MLModelError(MLModelError::Kind::generic,
            "token " + std::to_string(token) + " is outside the " + std::to_string(m_tokens) + " embedded tokens");
    const std::vector<float> hIn = inputs.featureValue("h")->multiArrayValue()->floatValues();
    const std::vector<float> cIn = inputs.featureValue("c")->multiArrayValue()->floatValues();
    const int layers = static_cast<int>(m_layers.size());
    const int gates = 4 * m_hidden;
    MLMultiArray hOut({ layers, 1, m_hidden }, MLMultiArrayDataType::float32);
    MLMultiArray cOut({ layers, 1, m_hidden }, MLMultiArrayDataType::float32);
    auto h = hOut.float32Values();
    auto c = cOut.float32Values();

    std::vector<float> x(m_embedding.begin() + static_cast<std::ptrdiff_t>(token) * m_hidden,
        m_embedding.begin() + static_cast<std::ptrdiff_t>(token + 1) * m_hidden);
    std::vector<float> pre(static_cast<std::size_t>(gates)), recurrent(static_cast<std::size_t>(gates));
    for (int k = 0; k < layers; ++k) {
        const Layer& layer = m_layers[k];
        const float* hPrevious = hIn.data() + static_cast<std::size_t>(k) * m_hidden;
        const float* cPrevious = cIn.data() + static_cast<std::size_t>(k) * m_hidden;
        layer.input.multiply(x.data(), m_hidden, 1, pre.data(), gates, layer.bias, &m_loop);
        layer.recurrent.multiply(hPrevious, m_hidden, 1, recurrent.data(), gates, {}, &m_loop);
        float* hNew = h.data() + static_cast<std::size_t>(k) * m_hidden;
        float* cNew = c.data() + static_cast<std::size_t>(k) * m_hidden;
        for (int j = 0; j < m_hidden; ++j) {
            const float inputGate = sigmoid(pre[j] + recurrent[j]);
            const float forgetGate = sigmoid(pre[m_hidden + j] + recurrent[m_hidden + j]);
            const float cell = std::tanh(pre[2 * m_hidden + j] + recurrent[2 * m_hidden + j]);
            const float outputGate = sigmoid(pre[3 * m_hidden + j] + recurrent[3 * m_hidden + j]);
            cNew[j] = forgetGate * cPrevious[j] + inputGate * cell;
            hNew[j] = outputGate * std::tanh(cNew[j]);
        }
        x.assign(hNew, hNew + m_hidden);
    }
    MLMultiArray output({ 1, 1, m_hidden }, MLMultiArrayDataType::float32);
    std::copy(x.begin(), x.end(), output.float32Values().begin());
    Outputs outputs;
    outputs.emplace("decoder_output", std::move(output));
    outputs.emplace("h_out", std::move(hOut));
    outputs.emplace("c_out", std::move(cOut));
    return outputs;
}

} // namespace ParakeetASR::Networks

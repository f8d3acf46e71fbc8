// EncoderNetwork.cpp - subsampling, input scaling, relative positions, conformer layers.
#include "ParakeetASR/Networks/EncoderNetwork.h"

#include "ParakeetASR/Networks/NetworkContract.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/Matmul.h"

#include <cmath>

namespace ParakeetASR::Networks {

using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

EncoderNetwork::EncoderNetwork(const Platform::ModelRuntime::NativeNetworkContext& context, int threads)
    : m_loop(threads)
{
    Platform::Tensor::keepBlasOnCallingThread();
    NetworkContract contract(context);
    const auto& mel = contract.input("mel", MLMultiArrayDataType::float16, 3);
    contract.input("length", MLMultiArrayDataType::int32, 1);
    const auto& encoded = contract.output("encoded", 3);
    contract.output("encoded_length", 1);
    m_bands = static_cast<int>(mel.shape[1]);
    if (mel.shape[0] != 1 || m_bands < 1)
        contract.fail("input 'mel' must be [1, bands, frames]");

    NetworkWeights weights(contract.weightFile());
    m_subsampling = std::make_unique<ConvolutionSubsampling>(weights, m_bands);
    m_width = m_subsampling->width();
    if (encoded.shape[0] != 1 || encoded.shape[2] != m_width)
        contract.fail("output 'encoded' must be [1, frames, " + std::to_string(m_width) + "]");
    const std::string biasU = "encoder.layers.0.self_attn.pos_bias_u";
    const auto headShape = weights.shape(biasU);
    if (headShape.size() != 2 || headShape[0] < 1 || headShape[0] * headShape[1] != m_width)
        weights.fail(biasU, "must be [heads, " + std::to_string(m_width) + " / heads]");
    const int heads = static_cast<int>(headShape[0]);
    for (int index = 0; weights.contains("encoder.layers." + std::to_string(index) + ".norm_out.weight"); ++index)
        m_layers.push_back(std::make_unique<ConformerLayer>(weights, index, m_width, heads));
    const auto scaling = weights.metadata("xscaling").value_or("true");
    if (scaling != "true" && scaling != "false")
        contract.fail("weight metadata 'xscaling' must be \"true\" or \"false\"");
    m_scaleInput = scaling == "true";
    // Every setting but cpuOnly (the exact path) multiplies 8-bit codes in integer arithmetic.
    if (context.computeUnits != Platform::ModelRuntime::MLComputeUnits::cpuOnly) {
        m_subsampling->useIntegerProducts();
        for (const auto& layer : m_layers)
            layer->useIntegerProducts();
    }
    weights.requireAllTaken();
    contract.requireNoOthers();
}

EncoderNetwork::~EncoderNetwork() = default;

const std::vector<float>& EncoderNetwork::positions(int frames)
{
    auto it = m_positions.find(frames);
    if (it != m_positions.end())
        return it->second;
    const int rows = 2 * frames - 1;
    std::vector<float> table(static_cast<std::size_t>(rows) * m_width);
    for (int r = 0; r < rows; ++r) {
        const double position = frames - 1 - r;
        for (int m = 0; 2 * m < m_width; ++m) {
            const double angle = position * std::pow(10000.0, -2.0 * m / m_width);
            table[static_cast<std::size_t>(r) * m_width + 2 * m] = static_cast<float>(std::sin(angle));
            if (2 * m + 1 < m_width)
                table[static_cast<std::size_t>(r) * m_width + 2 * m + 1] = static_cast<float>(std::cos(angle));
        }
    }
    // Tables for a handful of bucket lengths are all a recogniser asks for; keep the cache bounded anyway.
    if (m_positions.size() >= 16)
        m_positions.clear();
    return m_positions.emplace(frames, std::move(table)).first->second;
}

std::vector<float> EncoderNetwork::encode(const _Float16* mel, int frames, int valid)
{
    std::vector<float> x = m_subsampling->forward(mel, frames, valid, m_loop);
    const int outFrames = static_cast<int>(ConvolutionSubsampling::outputLength(frames));
    const int outValid = std::min(outFrames, static_cast<int>(ConvolutionSubsampling::outputLength(valid)));
    if (m_scaleInput) {
        const float scale = std::sqrt(static_cast<float>(m_width));
        for (float& value : x)
            value *= scale;
    }
    const std::vector<float>& table = positions(outFrames);
    for (const auto& layer : m_layers)
        layer->forward(x, outFrames, outValid, table, m_loop);
    return x;
}

EncoderNetwork::Outputs EncoderNetwork::predict(const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const MLMultiArray& mel = *inputs.featureValue("mel")->multiArrayValue();
    const std::int32_t length = inputs.featureValue("length")->multiArrayValue()->int32Values()[0];
    const int frames = static_cast<int>(mel.shape()[2]);
    if (length < 0 || length > frames)
        throw MLModelError(MLModelError::Kind::generic,
            "length " + std::to_string(length) + " is outside the " + std::to_string(frames) + " mel frames");
    std::vector<float> x = encode(mel.float16Values().data(), frames, length);
    const std::int64_t outFrames = ConvolutionSubsampling::outputLength(frames);

    MLMultiArray encoded({ 1, outFrames, m_width }, MLMultiArrayDataType::float32);
    std::copy(x.begin(), x.end(), encoded.float32Values().begin());
    MLMultiArray encodedLength({ 1 }, MLMultiArrayDataType::int32);
    encodedLength.int32Values()[0] = static_cast<std::int32_t>(ConvolutionSubsampling::outputLength(length));
    Outputs outputs;
    outputs.emplace("encoded", std::move(encoded));
    outputs.emplace("encoded_length", std::move(encodedLength));
    return outputs;
}

} // namespace ParakeetASR::Networks

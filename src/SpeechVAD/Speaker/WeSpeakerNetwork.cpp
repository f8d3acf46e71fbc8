// WeSpeakerNetwork.cpp - the residual stages, statistics pooling and the embedding layer.
#include "SpeechVAD/Speaker/WeSpeakerNetwork.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Ops.h"

#include <algorithm>
#include <string>

namespace SpeechVAD {

using Platform::Tensor::Tensor;

WeSpeakerNetwork::WeSpeakerNetwork()
    : WeSpeakerNetwork(Size {})
{
}

WeSpeakerNetwork::WeSpeakerNetwork(Size size)
    : m_size(size)
    , m_conv1(std::make_shared<Platform::Tensor::nn::Conv2d>(1, size.channels, Platform::Tensor::Pair { 3, 3 },
          Platform::Tensor::Pair { 1, 1 }, Platform::Tensor::Pair { 1, 1 }))
    // Mean and deviation of the last stage's 8c channels over 10 bands.
    , m_embedding(std::make_shared<Platform::Tensor::nn::Linear>(2 * 8 * size.channels * 10, size.embeddingDimension))
{
    registerModule("conv1", m_conv1);
    struct Stage {
        int blocks, inputChannels, outputChannels, stride;
    };
    const int c = size.channels;
    const Stage stages[] = { { 3, c, c, 1 }, { 4, c, 2 * c, 2 }, { 6, 2 * c, 4 * c, 2 }, { 3, 4 * c, 8 * c, 2 } };
    for (std::size_t s = 0; s < std::size(stages); ++s) {
        std::vector<std::shared_ptr<BasicBlock>> blocks;
        for (int b = 0; b < stages[s].blocks; ++b)
            blocks.push_back(std::make_shared<BasicBlock>(b == 0 ? stages[s].inputChannels : stages[s].outputChannels,
                stages[s].outputChannels, b == 0 ? stages[s].stride : 1));
        registerModules("layer" + std::to_string(s + 1), blocks);
        m_layers.push_back(std::move(blocks));
    }
    registerModule("embedding", m_embedding);
}

WeSpeakerNetwork::Size WeSpeakerNetwork::sizeFor(const Platform::Tensor::nn::ParameterMap& weights)
{
    auto conv = weights.find("conv1.weight");
    auto embedding = weights.find("embedding.weight");
    if (conv == weights.end() || embedding == weights.end())
        return Size {};
    const Platform::Tensor::Shape& first = conv->second.shape();
    const Platform::Tensor::Shape& last = embedding->second.shape();
    if (first.size() != 4 || last.size() != 2)
        return Size {};
    const std::int64_t channels = first[0];
    const std::int64_t dimension = last[0];
    if (channels < 1 || channels > 64 || dimension < 1 || dimension > 1024 || last[1] != 160 * channels)
        return Size {};
    return Size { static_cast<int>(channels), static_cast<int>(dimension) };
}

WeSpeakerNetwork::~WeSpeakerNetwork() = default;

Tensor WeSpeakerNetwork::operator()(const Tensor& features) const
{
    TAVRIN_INVARIANT(features.ndim() == 4 && features.shape()[0] == 1 && features.shape()[1] >= 1
            && features.shape()[2] == 80 && features.shape()[3] == 1,
        "WeSpeakerNetwork: features must be [1, frames, 80, 1]");
    // Height = mel band, width = frame. The convolution's output is fresh, so its activation is applied in
    // place.
    Tensor x = (*m_conv1)(features.permute({ 0, 2, 1, 3 }));
    for (float& v : x.mutableValues<float>())
        v = std::max(v, 0.0f);
    for (const auto& stage : m_layers)
        for (const auto& block : stage)
            x = (*block)(x);
    // [1, 10, T', 256] -> [1, T', 256 × 10], index channel × 10 + band.
    const auto frames = x.shape()[2];
    x = x.permute({ 0, 2, 3, 1 }).reshape({ 1, frames, -1 });
    const Tensor mu = Platform::Tensor::mean(x, 1);
    const Tensor sigma = Platform::Tensor::sqrt(Platform::Tensor::variance(x, 1) + 1e-10f);
    const Tensor e = (*m_embedding)(Platform::Tensor::concatenate({ mu, sigma }, -1));
    const Tensor norm = Platform::Tensor::sqrt(
        Platform::Tensor::sum(Platform::Tensor::square(e), -1, Platform::Tensor::KeepDims::yes) + 1e-10f);
    return e / norm;
}

} // namespace SpeechVAD

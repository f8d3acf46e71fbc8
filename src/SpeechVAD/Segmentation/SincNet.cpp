// SincNet.cpp - construction of the stages and the channels-last forward pass.
#include "SpeechVAD/Segmentation/SincNet.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Pooling.h"

#include <algorithm>

namespace SpeechVAD {

using Platform::Tensor::Tensor;

SincNet::SincNet(const SegmentationConfig& config)
    : m_wavNorm(std::make_shared<InstanceNorm>(1))
{
    const std::size_t stages
        = std::min({ config.sincnetFilters.size(), config.sincnetKernelSizes.size(), config.sincnetStrides.size() });
    int inputChannels = 1;
    for (std::size_t i = 0; i < stages; ++i) {
        m_conv.push_back(std::make_shared<Platform::Tensor::nn::Conv1d>(
            inputChannels, config.sincnetFilters[i], config.sincnetKernelSizes[i], config.sincnetStrides[i]));
        inputChannels = config.sincnetFilters[i];
    }
    for (const int filters : config.sincnetFilters)
        m_norm.push_back(std::make_shared<InstanceNorm>(filters));
    registerModule("wav_norm", m_wavNorm);
    registerModules("conv", m_conv);
    registerModules("norm", m_norm);
}

Tensor SincNet::operator()(const Tensor& waveform) const
{
    TAVRIN_INVARIANT(waveform.ndim() == 3 && waveform.dim(1) == 1, "SincNet: expected [batch, 1, samples]");
    Tensor x = (*m_wavNorm)(waveform.permute({ 0, 2, 1 }));
    for (std::size_t i = 0; i < m_conv.size(); ++i) {
        x = (*m_conv[i])(x);
        if (i == 0)
            x = Platform::Tensor::abs(x);
        x = Platform::Tensor::maxPool1d(x, poolSize, poolSize);
        x = (*m_norm[i])(x);
        x = Platform::Tensor::leakyRelu(x, leakySlope);
    }
    return x.permute({ 0, 2, 1 });
}

} // namespace SpeechVAD

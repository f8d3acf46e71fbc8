// SincNet.h - the learned filter bank on the raw waveform in front of the segmentation network.
//
// Stage i: a 1-D convolution (no padding), the absolute value for the first stage only, max pooling
// over three frames, an InstanceNorm and a leaky ReLU. Keys "wav_norm", "conv.<i>", "norm.<i>".
// One thread at a time.
#pragma once

#include "Platform/Tensor/nn/Conv1d.h"
#include "SpeechVAD/Segmentation/InstanceNorm.h"
#include "SpeechVAD/Segmentation/SegmentationConfig.h"

#include <memory>
#include <vector>

namespace SpeechVAD {

class SincNet : public Platform::Tensor::nn::Module {
public:
    // One stage per entry of the shortest of sincnetFilters, sincnetKernelSizes and sincnetStrides;
    // one norm per entry of sincnetFilters. sincnetPoolSizes is not read: every stage pools by three.
    explicit SincNet(const SegmentationConfig& config);

    // waveform [batch, 1, samples] -> [batch, channels, frames].
    Platform::Tensor::Tensor operator()(const Platform::Tensor::Tensor& waveform) const;

    const InstanceNorm& wavNorm() const { return *m_wavNorm; }
    const std::vector<std::shared_ptr<Platform::Tensor::nn::Conv1d>>& conv() const { return m_conv; }
    const std::vector<std::shared_ptr<InstanceNorm>>& norm() const { return m_norm; }

    // The leaky ReLU's slope below zero, and the pooling window (also its stride).
    static constexpr float leakySlope = 0.01f;
    static constexpr int poolSize = 3;

private:
    std::shared_ptr<InstanceNorm> m_wavNorm;
    std::vector<std::shared_ptr<Platform::Tensor::nn::Conv1d>> m_conv;
    std::vector<std::shared_ptr<InstanceNorm>> m_norm;
};

} // namespace SpeechVAD

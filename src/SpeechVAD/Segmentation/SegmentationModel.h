// SegmentationModel.h - the network that tells, for about every 17 ms of a 10-second window of 16 kHz
// audio, which of up to three local speakers talk: SincNet, a bidirectional LSTM, linear layers and a
// softmax over the powerset classes (nobody, A, B, C, A+B, A+C, B+C).
//
// Keys "sincnet", "lstm_fwd", "lstm_bwd", "linear.<i>", "classifier" (see each layer for its own).
// Weights are random until loaded (loadSafetensorsWeights). Every call starts the LSTMs from zero
// state; nothing is kept between windows. One thread at a time; a window costs about 0.1 s of a core,
// so callers keep it off the main thread.
#pragma once

#include "MLXCommon/LSTMStack.h"
#include "Platform/Tensor/nn/Linear.h"
#include "SpeechVAD/Segmentation/SegmentationConfig.h"
#include "SpeechVAD/Segmentation/SincNet.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace SpeechVAD {

class SegmentationModel : public Platform::Tensor::nn::Module {
public:
    explicit SegmentationModel(const SegmentationConfig& config);
    ~SegmentationModel() override;

    // The configuration of the network `weights` describe: the default one with the recurrent and linear
    // sizes and the class count read off the shapes. A size that cannot be read, or one beyond what a
    // segmentation network has, keeps its default, so that loading then names the misfit.
    static SegmentationConfig configFor(const Platform::Tensor::nn::ParameterMap& weights);
    // The network <folder>/model.safetensors describes, with those weights. Blocks on the disk; throws as
    // loadSafetensorsWeights() does.
    static std::shared_ptr<SegmentationModel> load(const std::filesystem::path& folder);

    // waveform [batch, 1, samples] -> class probabilities [batch, frames, numClasses], each frame
    // summing to 1. Virtual so that tests can script the network.
    virtual Platform::Tensor::Tensor operator()(const Platform::Tensor::Tensor& waveform) const;

    const SegmentationConfig& config() const { return m_config; }
    const SincNet& sincnet() const { return *m_sincnet; }
    const MLXCommon::LSTMStack& lstmFwd() const { return *m_lstmFwd; }
    const MLXCommon::LSTMStack& lstmBwd() const { return *m_lstmBwd; }
    const std::vector<std::shared_ptr<Platform::Tensor::nn::Linear>>& linear() const { return m_linear; }
    const Platform::Tensor::nn::Linear& classifier() const { return *m_classifier; }

private:
    SegmentationConfig m_config;
    std::shared_ptr<SincNet> m_sincnet;
    std::shared_ptr<MLXCommon::LSTMStack> m_lstmFwd;
    std::shared_ptr<MLXCommon::LSTMStack> m_lstmBwd;
    std::vector<std::shared_ptr<Platform::Tensor::nn::Linear>> m_linear;
    std::shared_ptr<Platform::Tensor::nn::Linear> m_classifier;
};

} // namespace SpeechVAD

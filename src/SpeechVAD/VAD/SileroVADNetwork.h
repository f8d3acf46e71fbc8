// SileroVADNetwork.h - the Silero voice-activity network, version 5, on the tensor layer.
//
// Sub-modules (parameter keys): "stft" (1 -> 258 channels, kernel 256, stride 128, no bias),
// "encoder" (four kernel-3 convolutions 129->128, 128->64 stride 2, 64->64 stride 2, 64->128, each
// followed by ReLU), "lstm" (LSTMLayer 128 -> 128) and "decoder" (128 -> 1, kernel 1). Convolution
// weights are [out, kernel, in]. One thread at a time, like every module.
#pragma once

#include "MLXCommon/LSTMLayer.h"
#include "Platform/Tensor/nn/Conv1d.h"
#include "Platform/Tensor/nn/Module.h"

#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace SpeechVAD {

class SileroVADNetwork : public Platform::Tensor::nn::Module {
public:
    using Tensor = Platform::Tensor::Tensor;

    // Samples the network reads per step: 64 of context followed by a 512-sample chunk.
    static constexpr int inputSize = 576;
    static constexpr int stateSize = 128;

    // Random initial weights, normally replaced by loaded ones.
    SileroVADNetwork();

    // x [B, 576] and the recurrent states [1, B, 128] (absent: zero state) -> (speech probability [B],
    // new h, new c). Wrong shapes stop the program.
    std::tuple<Tensor, Tensor, Tensor> operator()(
        const Tensor& x, const std::optional<Tensor>& h, const std::optional<Tensor>& c) const;

    // One pass of the "lstm" layer over x [B, T, 128] starting from h and c ([1, B, 128]; absent means
    // no recurrent term, respectively no forget term, on the first step). Returns the last (h, c), each
    // [1, B, 128].
    std::pair<Tensor, Tensor> lstmStep(
        const Tensor& x, const std::optional<Tensor>& h, const std::optional<Tensor>& c) const;

    Platform::Tensor::nn::Conv1d& stft() const { return *m_stft; }
    void setStft(std::shared_ptr<Platform::Tensor::nn::Conv1d> stft);
    const std::vector<std::shared_ptr<Platform::Tensor::nn::Conv1d>>& encoder() const { return m_encoder; }
    MLXCommon::LSTMLayer& lstm() const { return *m_lstm; }
    void setLstm(std::shared_ptr<MLXCommon::LSTMLayer> lstm);
    Platform::Tensor::nn::Conv1d& decoder() const { return *m_decoder; }
    void setDecoder(std::shared_ptr<Platform::Tensor::nn::Conv1d> decoder);

private:
    std::shared_ptr<Platform::Tensor::nn::Conv1d> m_stft;
    std::vector<std::shared_ptr<Platform::Tensor::nn::Conv1d>> m_encoder;
    std::shared_ptr<MLXCommon::LSTMLayer> m_lstm;
    std::shared_ptr<Platform::Tensor::nn::Conv1d> m_decoder;
};

} // namespace SpeechVAD

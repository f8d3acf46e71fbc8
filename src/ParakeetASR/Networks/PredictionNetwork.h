// PredictionNetwork.h - the native network behind decoder.mlmodelc: the transducer's prediction network,
// a token embedding and a stack of LSTM layers, one token per call.
//
// Contract (model.json): inputs "token" int32 [1, 1], "h" and "c" float16 [layers, 1, hidden]; outputs
// "decoder_output" float16 [1, 1, hidden] (the top layer's new h), "h_out" and "c_out" float16
// [layers, 1, hidden]. Weights under the checkpoint's names: decoder.prediction.embed.weight
// [tokens, hidden] and decoder.prediction.dec_rnn.lstm.{weight_ih,weight_hh,bias_ih,bias_hh}_l<k>
// (gates in the order input, forget, cell, output; both biases added). The caller carries the state;
// the network keeps none between calls.
#pragma once

#include "ParakeetASR/Networks/PanelMatrix.h"
#include "Platform/Async/ComputeLoop.h"
#include "Platform/ModelRuntime/NativeNetwork.h"

#include <vector>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace ParakeetASR::Networks {

class PredictionNetwork final : public Platform::ModelRuntime::NativeNetwork {
public:
    // Throws MLModelError (InvalidModel) naming the feature, file or tensor that does not fit.
    // `threads` participants share each product (at least 1).
    PredictionNetwork(const Platform::ModelRuntime::NativeNetworkContext& context, int threads);

    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider& inputs) override;

    int tokenCount() const { return m_tokens; }

private:
    struct Layer {
        PanelMatrix input, recurrent;
        std::vector<float> bias; // both biases summed
    };

    int m_tokens = 0;
    int m_hidden = 0;
    std::vector<float> m_embedding; // [tokens][hidden]
    std::vector<Layer> m_layers;
    Platform::Async::ComputeLoop m_loop;
};

} // namespace ParakeetASR::Networks

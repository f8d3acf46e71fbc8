// JointNetwork.h - the native network behind joint.mlmodelc: the TDT joint network for one encoder frame
// and one prediction output.
//
// Contract (model.json): inputs "encoder_output" float16 [1, 1, width] and "decoder_output" float16
// [1, 1, hidden]; outputs "token_logits" float16 [1, 1, 1, tokens] (the blank last) and
// "duration_logits" float16 [1, 1, 1, durations]. Computes joint_net.2(ReLU(enc(frame) + pred(output)))
// under the checkpoint's names joint.enc.*, joint.pred.*, joint.joint_net.2.*; its outputs are the
// token scores followed by the duration scores.
// A greedy search scores one frame against several prediction outputs and one prediction output against
// several frames, so the network keeps the projection of the last frame and of the last prediction
// output and reuses it while its input is unchanged. The runtime serialises predict().
#pragma once

#include "ParakeetASR/Networks/PanelMatrix.h"
#include "Platform/Async/ComputeLoop.h"
#include "Platform/ModelRuntime/NativeNetwork.h"

#include <vector>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace ParakeetASR::Networks {

class JointNetwork final : public Platform::ModelRuntime::NativeNetwork {
public:
    // Throws MLModelError (InvalidModel) naming the feature, file or tensor that does not fit.
    // `threads` participants share each product (at least 1).
    JointNetwork(const Platform::ModelRuntime::NativeNetworkContext& context, int threads);

    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider& inputs) override;

private:
    struct Projection {
        PanelMatrix matrix;
        std::vector<float> bias;
        std::vector<_Float16> lastInput;
        std::vector<float> lastOutput;

        const std::vector<float>& apply(std::span<const _Float16> input, Platform::Async::ComputeLoop& loop);
    };

    int m_tokens = 0;
    int m_durations = 0;
    int m_hidden = 0;
    Projection m_encoder;
    Projection m_prediction;
    PanelMatrix m_output;
    std::vector<float> m_outputBias;
    Platform::Async::ComputeLoop m_loop;
};

} // namespace ParakeetASR::Networks

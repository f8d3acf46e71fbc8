// SortformerNetwork.h - the native network behind Sortformer.mlmodelc: one streaming step of the
// diarizer (contract in SortformerArchitecture.h).
//
// The chunk's mel frames pass the eight-fold convolution subsampling (frames past the chunk's length
// masked at every stage); its valid embeddings follow the valid speaker-cache rows and FIFO rows; the rows
// are scaled by √D and pass the conformer layers with relative positions, the projection to the
// transformer's width, the post-norm transformer layers and the speaker heads (ReLU, linear, ReLU,
// linear, sigmoid). Weights: one safetensors file under the checkpoint's names (encoder.pre_encode.*,
// encoder.layers.N.*, sortformer_modules.*, transformer_encoder.layers.N.*), header metadata "xscaling"
// ("true" or "false") and "transformer_heads" (a decimal count). With cpuOnly compute units every product
// is float32 (the exact path); otherwise matrices are quantized on load to 8-bit codes for integer
// products. The runtime serialises predict(). Internal to SpeechVAD.
#pragma once

#include "ParakeetASR/Networks/ConformerLayer.h"
#include "ParakeetASR/Networks/ConvolutionSubsampling.h"
#include "ParakeetASR/Networks/PanelMatrix.h"
#include "Platform/Async/ComputeLoop.h"
#include "Platform/ModelRuntime/NativeNetwork.h"
#include "SpeechVAD/Diarization/SortformerTransformerLayer.h"

#include <memory>
#include <vector>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace SpeechVAD {

class SortformerNetwork final : public Platform::ModelRuntime::NativeNetwork {
public:
    // Reads the context's one weight file and checks it against the declared features. Throws
    // MLModelError (InvalidModel) naming the feature, file or tensor that does not fit. `threads`
    // participants share each step (at least 1).
    SortformerNetwork(const Platform::ModelRuntime::NativeNetworkContext& context, int threads);
    ~SortformerNetwork() override;

    // Throws MLModelError when a length lies outside its input's rows or no row is valid.
    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider& inputs) override;

private:
    void readHeads(ParakeetASR::Networks::NetworkWeights& weights, int speakers);
    // Rows [rows][hidden] through the heads into probabilities [rows][speakers].
    std::vector<float> speakerProbabilities(std::vector<float>& hidden, int rows);

    int m_bands = 0;
    int m_chunkFrames = 0;
    int m_spkcacheFrames = 0;
    int m_fifoFrames = 0;
    int m_width = 0;
    int m_hidden = 0;
    int m_speakers = 0;
    bool m_scaleInput = true;
    std::unique_ptr<ParakeetASR::Networks::ConvolutionSubsampling> m_subsampling;
    std::vector<std::unique_ptr<ParakeetASR::Networks::ConformerLayer>> m_conformer;
    // Relative positions of the longest step: rows P − 1 down to −(P − 1) for P = S + F + C / 8.
    std::vector<float> m_positions;
    int m_maxRows = 0;
    bool m_hasProjection = false;
    ParakeetASR::Networks::PanelMatrix m_projection;
    std::vector<float> m_projectionBias;
    std::vector<std::unique_ptr<SortformerTransformerLayer>> m_transformer;
    ParakeetASR::Networks::PanelMatrix m_hiddenToHidden, m_hiddenToSpeakers;
    std::vector<float> m_hiddenToHiddenBias, m_hiddenToSpeakersBias;
    Platform::Async::ComputeLoop m_loop;
};

} // namespace SpeechVAD

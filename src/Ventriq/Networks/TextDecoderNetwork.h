// TextDecoderNetwork.h - the native network behind TextDecoder.mlmodelc: Whisper's text decoder, one
// token per prediction, with the key-value cache held by the caller.
//
// Per prediction: the token's embedding plus the learned position row `cache_length`; per layer a
// pre-norm self-attention whose keys and values are the cache's columns, except that every column
// flagged in `kv_cache_update_mask` takes this step's new key and value; the additive
// `decoder_key_padding_mask` (0 or -10000) on the scores; pre-norm cross-attention over the encoder
// output; a GELU feed-forward layer; a final norm and logits against the token embedding (tied). The
// step's new keys and values come back layer-major as "key_cache_updates" / "value_cache_updates"
// [1, layers x D, 1, 1]; with alignment heads, "alignment_heads_weights" [1, 1500] is the mean of their
// cross-attention weights. Cross-attention keys and values are computed once per encoder output and
// reused while the same output comes back. The contract is WhisperVariantFolder::textDecoderManifest.
// Any compute units but `cpuOnly` quantize the per-step products' weights (projections, feed-forward,
// logits) to 8 bits at load where the processor has 8-bit dot products (WeightMatrix).
// predict() keeps those caches and scratch memory (the runtime serialises calls).
#pragma once

#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Platform/Async/ComputeLoop.h"
#include "Ventriq/Networks/WhisperDimensions.h"

#include <memory>
#include <span>
#include <vector>

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace Ventriq::Networks {

class TextDecoderNetwork final : public Platform::ModelRuntime::NativeNetwork {
public:
    // Reads and checks the weights (CompiledWeights::read); throws as it does.
    explicit TextDecoderNetwork(const Platform::ModelRuntime::NativeNetworkContext& context);
    ~TextDecoderNetwork() override;

    // Throws std::out_of_range when `cache_length` is outside the cache or the learned positions, or
    // `input_ids` is not a token of the vocabulary; the runtime reports it as a prediction failure.
    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider& inputs) override;

    const WhisperDimensions& dimensions() const;
    // How often the cross-attention keys and values have been computed (once per new encoder output).
    std::int64_t crossAttentionComputations() const { return m_crossComputations; }

    struct Weights;

private:
    void prepareCrossAttention(std::span<const _Float16> encoderOutput);
    void selfAttention(std::size_t layer, std::span<const _Float16> keyCache, std::span<const _Float16> valueCache,
        std::span<const std::int32_t> updateMask, std::span<const _Float16> paddingMask, float* keyUpdate,
        float* valueUpdate);
    void crossAttention(std::size_t layer, float* alignment);
    void feedForward(std::size_t layer);

    std::unique_ptr<Weights> m_weights;
    Platform::Async::ComputeLoop m_loop;
    std::int64_t m_crossComputations = 0;
    // The encoder output the cross-attention keys and values below belong to.
    std::vector<_Float16> m_encoderOutput;
    // Per layer: keys [D][1500], values [1500][D].
    std::vector<std::vector<float>> m_crossKeys;
    std::vector<std::vector<float>> m_crossValues;
    // Scratch reused across steps.
    std::vector<float> m_x, m_normed, m_projected, m_attended, m_hidden, m_keys, m_scores, m_mix;
    std::vector<std::int64_t> m_flagged;
    std::vector<float> m_matrix;
};

} // namespace Ventriq::Networks

// FireRedVADNetwork.h - the FireRedVAD detector's DFSMN network on the CPU: per frame of 80 features,
// an input layer and a projection, R memory blocks (depthwise filters over N1 past and N2 future
// frames, strides S1 and S2), M dense layers and a sigmoid output, one speech probability per frame.
// Any mean and variance normalisation of the features is folded into the input layer's weights.
//
// Immutable once built: operator() may run on several threads at once.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace SpeechVAD {

// The sizes the publisher's arguments give (their letters).
struct FireRedVADDimensions {
    static constexpr int featureSize = 80;

    int H = 256; // hidden width of the input, block and dense layers
    int P = 128; // projection (memory) width
    int R = 8; // memory blocks, the first included
    int M = 1; // dense layers after the blocks
    int N1 = 20; // lookback taps
    int N2 = 20; // lookahead taps (0: none)
    int S1 = 1; // lookback stride
    int S2 = 1; // lookahead stride

    // The eight sizes as text under their letters, and back. fromMetadata() throws std::invalid_argument
    // naming the size that is missing, not a plain number, or outside the bounds any such network keeps
    // (H, P up to 4096; R up to 64; M up to 16; N1 1–256, N2 0–256; S1, S2 1–64).
    std::map<std::string, std::string> toMetadata() const;
    static FireRedVADDimensions fromMetadata(const std::map<std::string, std::string>& metadata);

    // Every parameter the network takes, under the publisher's names ("dfsmn.fc1.0.weight", ...), with
    // its shape.
    std::vector<std::pair<std::string, Platform::Tensor::Shape>> parameters() const;

    bool operator==(const FireRedVADDimensions&) const = default;
};

class FireRedVADNetwork {
public:
    // Takes exactly the parameters dimensions.parameters() names, with those shapes, as float32. Throws
    // std::invalid_argument naming the first one missing, misshapen, extra or not finite.
    FireRedVADNetwork(const FireRedVADDimensions& dimensions, std::map<std::string, Platform::Tensor::Tensor> weights);

    const FireRedVADDimensions& dimensions() const { return m_dimensions; }

    // One probability per frame of `frames` frames of 80 features each (frame-major).
    std::vector<float> operator()(std::span<const float> features, std::int64_t frames) const;

private:
    struct Dense {
        std::vector<float> weight; // [out, in]
        std::vector<float> bias; // [out], empty when the layer has none
        int in = 0;
        int out = 0;
    };
    struct Memory {
        std::vector<float> lookback; // [N1][P]: tap k multiplies the frame (N1 − 1 − k) · S1 back
        std::vector<float> lookahead; // [N2][P]: tap k multiplies the frame (k + 1) · S2 ahead
    };
    struct Block {
        Dense expand; // P → H, ReLU
        Dense project; // H → P, no bias, no activation
        Memory memory;
    };

    void dense(const Dense& layer, const float* in, float* out, std::int64_t frames, bool relu) const;
    // out[t] += the memory filters over z around t.
    void addMemory(const Memory& memory, const float* z, float* out, std::int64_t frames) const;

    FireRedVADDimensions m_dimensions;
    Dense m_input; // 80 → H, ReLU
    Dense m_projection; // H → P, ReLU
    Memory m_firstMemory;
    std::vector<Block> m_blocks; // R − 1
    std::vector<Dense> m_dense; // M, ReLU
    Dense m_output; // H → 1, then sigmoid
};

} // namespace SpeechVAD

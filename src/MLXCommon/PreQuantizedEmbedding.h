// PreQuantizedEmbedding.h - a token-embedding table stored quantized (packed U32 codes, BF16 scales
// and biases), looked up without expanding the whole table.
//
// Parameters "weight" [count, dimensions * bits / 32] (U32), "scales" and "biases"
// [count, dimensions / groupSize] (BF16), zero placeholders until a weight update fills them. The
// layer is frozen. Results are F32.
#pragma once

#include "Platform/Tensor/nn/Module.h"

namespace MLXCommon {

class PreQuantizedEmbedding : public Platform::Tensor::nn::Module {
public:
    // bits 1 to 32 (codes of widths that do not divide 32 run across word boundaries) and groupSize
    // positive; anything else stops the program, as does a dimension whose codes do not fill whole
    // words.
    PreQuantizedEmbedding(int embeddingCount, int dimensions, int groupSize, int bits);

    // Integer indices of any shape -> that shape plus a trailing axis of `dimensions`. Only the
    // selected rows are expanded.
    Platform::Tensor::Tensor operator()(const Platform::Tensor::Tensor& indices) const;
    // Uses the table as the weight of a linear layer: x [..., dimensions] -> [..., embeddingCount].
    Platform::Tensor::Tensor asLinear(const Platform::Tensor::Tensor& x) const;

    int groupSize() const { return m_groupSize; }
    int bits() const { return m_bits; }
    int embeddingCount() const { return m_embeddingCount; }
    int dimensions() const { return m_dimensions; }

    const Platform::Tensor::Tensor& weight() const { return parameter("weight"); }
    void setWeight(Platform::Tensor::Tensor value) { setParameter("weight", std::move(value)); }
    const Platform::Tensor::Tensor& scales() const { return parameter("scales"); }
    void setScales(Platform::Tensor::Tensor value) { setParameter("scales", std::move(value)); }
    const Platform::Tensor::Tensor& biases() const { return parameter("biases"); }
    void setBiases(Platform::Tensor::Tensor value) { setParameter("biases", std::move(value)); }

private:
    int m_groupSize;
    int m_bits;
    int m_embeddingCount;
    int m_dimensions;
};

} // namespace MLXCommon

// QuantizedLinear.h - affine layer over an affine-quantized weight (see Quantization.h).
//
// Parameters: "weight" (U32 packed [out, in * bits / 32]), "scales" and "biases"
// [out, in / groupSize], and "bias" [out] when present. The layer is frozen when built.
#pragma once

#include "Platform/Tensor/nn/Linear.h"
#include "Platform/Tensor/nn/Module.h"

#include <optional>

namespace Platform::Tensor::nn {

class QuantizedLinear : public Module {
public:
    // A random linear layer (as Linear) quantized with `groupSize` and `bits`.
    QuantizedLinear(int inputDims, int outputDims, HasBias bias = HasBias::yes, int groupSize = 64, int bits = 4);
    // Quantizes an existing linear layer's weight; its bias is copied.
    static std::shared_ptr<QuantizedLinear> fromLinear(const Linear& linear, int groupSize = 64, int bits = 4);

    // x [..., in] -> F32 [..., out].
    Tensor operator()(const Tensor& x) const;

    int groupSize() const { return m_groupSize; }
    int bits() const { return m_bits; }
    const Tensor& weight() const { return parameter("weight"); }
    const Tensor& scales() const { return parameter("scales"); }
    const Tensor& biases() const { return parameter("biases"); }
    std::optional<Tensor> bias() const;

private:
    QuantizedLinear(const Tensor& weight, const std::optional<Tensor>& bias, int groupSize, int bits);

    int m_groupSize;
    int m_bits;
};

} // namespace Platform::Tensor::nn

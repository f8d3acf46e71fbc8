// Linear.cpp - affine layer.
#include "Platform/Tensor/nn/Linear.h"

#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Random.h"

#include <cmath>

namespace Platform::Tensor::nn {

// Registers a randomly drawn weight and optional bias, then applies them through linear.
Linear::Linear(int inputDims, int outputDims, HasBias bias)
{
    // For 256 inputs this is 1 / 16 = 0.0625.
    const float scale = 1.0f / std::sqrt(static_cast<float>(inputDims));
    // Drawn before the bias; swapping the two would change the values a given generator state
    // yields.
    registerParameter("weight", uniform({ outputDims, inputDims }, -scale, scale));
    if (bias == HasBias::yes)
        registerParameter("bias", uniform({ outputDims }, -scale, scale));
}

std::optional<Tensor> Linear::bias() const
{
    if (!hasParameter("bias"))
        return std::nullopt;
    return parameter("bias");
}

Tensor Linear::operator()(const Tensor& x) const { return linear(x, weight(), bias()); }

} // namespace Platform::Tensor::nn

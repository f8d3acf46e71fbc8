// QuantizedLinear.cpp - affine layer over a quantized weight.
#include "Platform/Tensor/nn/QuantizedLinear.h"

#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Quantization.h"
#include "Platform/Tensor/Random.h"

#include <cmath>

namespace Platform::Tensor::nn {
namespace {

    // Builds an affine layer whose weight is held in packed, quantized form. The public
    // constructor draws a random float weight and optional bias and hands them to the private
    // constructor, which fromLinear() also uses. That one quantizes the weight, registers the
    // parameters by name and freezes them. The call operator reads them back by the same names, so
    // these strings must match the registrations.
    std::optional<Tensor> randomBias(int inputDims, int outputDims, HasBias bias)
    {
        if (bias == HasBias::no)
            return std::nullopt;
        const float scale = 1.0f / std::sqrt(static_cast<float>(inputDims));
        return uniform({ outputDims }, -scale, scale);
    }

    Tensor randomWeight(int inputDims, int outputDims)
    {
        // The bound shrinks as the input widens: 64 inputs give values between -0.125 and 0.125.
        const float scale = 1.0f / std::sqrt(static_cast<float>(inputDims));
        return uniform({ outputDims, inputDims }, -scale, scale);
    }

} // namespace

QuantizedLinear::QuantizedLinear(int inputDims, int outputDims, HasBias bias, int groupSize, int bits)
    : QuantizedLinear(randomWeight(inputDims, outputDims), randomBias(inputDims, outputDims, bias), groupSize, bits)
{
}

QuantizedLinear::QuantizedLinear(const Tensor& weight, const std::optional<Tensor>& bias, int groupSize, int bits)
    : m_groupSize(groupSize)
    , m_bits(bits)
{
    QuantizedWeights q = quantize(weight, groupSize, bits);
    registerParameter("weight", std::move(q.weight));
    registerParameter("scales", std::move(q.scales));
    registerParameter("biases", std::move(q.biases));
    if (bias)
        registerParameter("bias", *bias);
    // Comes after the registrations because a slot starts out unfrozen.
    freeze();
}

std::shared_ptr<QuantizedLinear> QuantizedLinear::fromLinear(const Linear& linear, int groupSize, int bits)
{
    // The constructor used here is private, so std::make_shared could not call it.
    return std::shared_ptr<QuantizedLinear>(new QuantizedLinear(linear.weight(), linear.bias(), groupSize, bits));
}

std::optional<Tensor> QuantizedLinear::bias() const
{
    if (!hasParameter("bias"))
        return std::nullopt;
    return parameter("bias");
}

Tensor QuantizedLinear::operator()(const Tensor& x) const
{
    Tensor y = quantizedMatmul(x, weight(), scales(), biases(), m_groupSize, m_bits);
    if (hasParameter("bias"))
        y = y + parameter("bias");
    return y;
}

} // namespace Platform::Tensor::nn

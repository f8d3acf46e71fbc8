// InstanceNorm.cpp - per-channel normalisation over the time axis.
#include "SpeechVAD/Segmentation/InstanceNorm.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Ops.h"

namespace SpeechVAD {

using Platform::Tensor::KeepDims;
using Platform::Tensor::Tensor;

InstanceNorm::InstanceNorm(int dimensions)
    : m_dimensions(dimensions)
{
    registerParameter("weight", Tensor::ones({ dimensions }));
    registerParameter("bias", Tensor::zeros({ dimensions }));
}

Tensor InstanceNorm::operator()(const Tensor& x) const
{
    TAVRIN_INVARIANT(x.ndim() == 3, "InstanceNorm: expected [batch, time, channels]");
    const Tensor mean = Platform::Tensor::mean(x, 1, KeepDims::yes);
    const Tensor variance = Platform::Tensor::variance(x, 1, KeepDims::yes);
    const Tensor scale = Platform::Tensor::rsqrt(variance + epsilon);
    return (x - mean) * scale * weight() + bias();
}

} // namespace SpeechVAD

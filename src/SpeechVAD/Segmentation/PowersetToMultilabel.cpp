// PowersetToMultilabel.cpp - sums of the classes each speaker takes part in.
#include "SpeechVAD/Segmentation/PowersetToMultilabel.h"

#include "Platform/Foundation/Invariant.h"

namespace SpeechVAD {

using Platform::Tensor::Tensor;

Tensor powersetToMultilabel(const Tensor& probabilities)
{
    TAVRIN_INVARIANT(
        probabilities.ndim() == 3 && probabilities.dim(2) == 7, "powersetToMultilabel: expected [batch, frames, 7]");
    const Tensor p = probabilities.astype(Platform::Tensor::DType::f32);
    Tensor out(Platform::Tensor::Shape { p.dim(0), p.dim(1), 3 }, Platform::Tensor::DType::f32);
    const float* in = p.values<float>().data();
    float* o = out.mutableValues<float>().data();
    const std::int64_t frames = p.dim(0) * p.dim(1);
    for (std::int64_t f = 0; f < frames; ++f, in += 7, o += 3) {
        o[0] = in[1] + in[4] + in[5];
        o[1] = in[2] + in[4] + in[6];
        o[2] = in[3] + in[5] + in[6];
    }
    return out;
}

} // namespace SpeechVAD

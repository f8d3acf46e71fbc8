// Pooling.cpp - 1-D max pooling.
#include "Platform/Tensor/Pooling.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>

namespace Platform::Tensor {

// Slides a window along the time axis and keeps the largest value per channel, working in F32.
// Each output row starts as a copy of the window's first frame and is then raised by the remaining
// window - 1 frames, so the inner loop runs over contiguous channels.
Tensor maxPool1d(const Tensor& input, int window, int stride)
{
    TAVRIN_INVARIANT(input.ndim() == 3, "maxPool1d: expected [batch, time, channels]");
    TAVRIN_INVARIANT(window >= 1 && stride >= 1, "maxPool1d: window and stride must be positive");
    const std::int64_t batch = input.dim(0), length = input.dim(1), channels = input.dim(2);
    // The length test is needed because integer division truncates toward zero: length 2, window
    // 3, stride 2 would give -1 / 2 + 1 = 1 frame, reading past the input. Length 10 with the same
    // window and stride gives 7 / 2 + 1 = 4.
    const std::int64_t frames = length >= window ? (length - window) / stride + 1 : 0;
    Tensor out(Shape { batch, frames, channels }, DType::f32);
    if (out.size() == 0)
        return out;
    const Tensor fin = input.astype(DType::f32);
    const float* in = fin.values<float>().data();
    float* o = out.mutableValues<float>().data();
    for (std::int64_t n = 0; n < batch; ++n) {
        for (std::int64_t t = 0; t < frames; ++t) {
            const float* first = in + (n * length + t * stride) * channels;
            float* row = o + (n * frames + t) * channels;
            std::copy(first, first + channels, row);
            for (int k = 1; k < window; ++k) {
                const float* tap = first + k * channels;
                for (std::int64_t c = 0; c < channels; ++c)
                    row[c] = std::max(row[c], tap[c]);
            }
        }
    }
    return out;
}

} // namespace Platform::Tensor

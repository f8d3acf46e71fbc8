// Pooling.h - max pooling along the time axis of a channels-last sequence.
#pragma once

#include "Platform/Tensor/Tensor.h"

namespace Platform::Tensor {

// input [N, L, C] -> [N, (L - window) / stride + 1, C]: output frame t holds, per channel, the maximum
// of input frames t · stride ... t · stride + window - 1 (no padding; trailing frames that fill no
// whole window are dropped; an input shorter than one window gives 0 frames). F32 result.
// window >= 1 and stride >= 1, else the program stops.
Tensor maxPool1d(const Tensor& input, int window, int stride);

} // namespace Platform::Tensor

// PowersetToMultilabel.h - per-speaker activities from the segmentation network's powerset classes.
#pragma once

#include "Platform/Tensor/Tensor.h"

namespace SpeechVAD {

// probabilities [batch, frames, 7] (nobody, A, B, C, A+B, A+C, B+C) -> [batch, frames, 3] (A, B, C):
// A = p1 + p4 + p5, B = p2 + p4 + p6, C = p3 + p5 + p6. F32. Any thread. Another shape stops the
// program.
Platform::Tensor::Tensor powersetToMultilabel(const Platform::Tensor::Tensor& probabilities);

} // namespace SpeechVAD

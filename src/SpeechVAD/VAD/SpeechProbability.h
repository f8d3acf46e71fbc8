// SpeechProbability.h - speech probabilities from the speaker models' segmentation network output.
#pragma once

#include "Platform/Tensor/Tensor.h"

namespace SpeechVAD {

// `segmentation` is [batch, frames, classes], a softmax over the classes with class 0 meaning no speech.
// Returns [batch, frames]: 1 − p(class 0), in the output's floating type. Any thread. A tensor of another
// rank is a programming error (the tensor layer stops the program).
Platform::Tensor::Tensor speechProbability(const Platform::Tensor::Tensor& segmentation);

} // namespace SpeechVAD

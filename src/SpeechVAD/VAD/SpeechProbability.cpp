// SpeechProbability.cpp - one minus the no-speech class.
#include "SpeechVAD/VAD/SpeechProbability.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Ops.h"

namespace SpeechVAD {

Platform::Tensor::Tensor speechProbability(const Platform::Tensor::Tensor& segmentation)
{
    TAVRIN_INVARIANT(segmentation.ndim() == 3, "speechProbability: expected [batch, frames, classes]");
    // The slice keeps a class axis of size 1 and squeeze removes it: [2, 100, 7] becomes [2, 100,
    // 1], then [2, 100].
    const Platform::Tensor::Tensor noSpeech = segmentation.slice(2, 0, 1).squeeze(2);
    return 1.0f - noSpeech;
}

} // namespace SpeechVAD

/*
 * Checks that speechProbability() reduces a tensor of batch, frame and class axes to one minus
 * class 0 for each frame, dropping the class axis.
 */
#include "SpeechVAD/VAD/SpeechProbability.h"

#include <gtest/gtest.h>

using Platform::Tensor::DType;
using Platform::Tensor::Tensor;

TEST(SpeechProbability, isOneMinusTheNoSpeechClassForEveryFrame)
{
    // Frame 0: 0.25 no speech, 0.75 spread over the speaker classes; frame 1: certainly no speech.
    const std::vector<float> classes = { 0.25f, 0.5f, 0.25f, 1.0f, 0.0f, 0.0f };
    const Tensor segmentation = Tensor::fromVector(classes, { 1, 2, 3 });
    const Tensor speech = SpeechVAD::speechProbability(segmentation);
    EXPECT_EQ(speech.shape(), (Platform::Tensor::Shape { 1, 2 }));
    EXPECT_EQ(speech.toFloats(), (std::vector<float> { 0.75f, 0.0f }));
}

TEST(SpeechProbability, keepsTheBatchAndFrameAxesAndTheElementType)
{
    const Tensor segmentation = Tensor::full({ 1, 10, 7 }, 1.0 / 7.0, DType::f16);
    const Tensor speech = SpeechVAD::speechProbability(segmentation);
    EXPECT_EQ(speech.shape(), (Platform::Tensor::Shape { 1, 10 }));
    EXPECT_EQ(speech.dtype(), DType::f16);
    // Exact equality needs the operands rounded to float16 first: one minus the float16 value
    // nearest 1/7 is not what the same subtraction gives in float32.
    EXPECT_EQ(speech.toFloats()[9], static_cast<float>(_Float16(1.0f) - _Float16(1.0 / 7.0)));
}

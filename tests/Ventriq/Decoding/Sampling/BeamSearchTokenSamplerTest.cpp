// BeamSearchTokenSamplerTest.cpp - the beam-search placeholder's construction rule and its stops.
#include "Ventriq/Decoding/Sampling/BeamSearchTokenSampler.h"

#include "Platform/ModelRuntime/MLMultiArray.h"

#include <gtest/gtest.h>

using Ventriq::BeamSearchTokenSampler;

// The count is beam size times patience: 5 * 1.0 = 5 and 4 * 1.5 = 6.
TEST(BeamSearchTokenSampler, keepsBeamSizeTimesPatienceCandidates)
{
    BeamSearchTokenSampler sampler(5, 50257, 1.0f);
    EXPECT_EQ(sampler.maxCandidates(), 5);
    EXPECT_EQ(BeamSearchTokenSampler(4, 50257, 1.5f).maxCandidates(), 6);
    EXPECT_TRUE(sampler.finishedSequences().empty());
}

TEST(BeamSearchTokenSamplerDeathTest, stopsWhenNoCandidateIsLeftOrWhenItIsUsed)
{
    // A patience of 0 leaves 5 * 0 = 0 candidates, which already stops the constructor. The
    // expected text is a regular expression, hence the escaped dot.
    EXPECT_DEATH(BeamSearchTokenSampler(5, 50257, 0.0f), "Invalid beam size 5 or patience 0\\.0");
    // Built with valid arguments, so the stops below come from the calls. Each death check runs in
    // a child process, which leaves this object usable for the next.
    BeamSearchTokenSampler sampler(5, 50257, 1.0f);
    Platform::ModelRuntime::MLMultiArray logits({ 1, 1, 4 }, Platform::ModelRuntime::MLMultiArrayDataType::float16);
    EXPECT_DEATH(sampler.update({}, logits, {}), "Not implemented: update\\(tokens:logits:logProbs:\\)");
    EXPECT_DEATH(sampler.finalize({}, {}), "Not implemented: finalize\\(tokens:logProbs:\\)");
}

// KaldiFbankExtractorTest.cpp - the filterbank front end against features computed independently in
// double precision, its frame count and its silence floor.
#include "SpeechVAD/VAD/KaldiFbankExtractor.h"

#include "SpeechVAD/DiarizationFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using SpeechVAD::KaldiFbankExtractor;

const KaldiFbankExtractor& fbankExtractor()
{
    static const KaldiFbankExtractor instance;
    return instance;
}

TEST(KaldiFbankExtractor, WindowAndFilterbankMatchTheReference)
{
    const auto expected = Tavrin::Testing::reference("kaldi-fbank-reference.safetensors");
    EXPECT_LE(Tavrin::Testing::maxAbsDifference(fbankExtractor().window(), expected.at("window").toFloats()), 1e-6f);
    EXPECT_LE(Tavrin::Testing::maxAbsDifference(fbankExtractor().melFilterbank(), expected.at("filterbank").toFloats()),
        5e-5f); // corners near 8 kHz in float move by ~1e-3 Hz on triangles tens of Hz wide
}

TEST(KaldiFbankExtractor, FeaturesOfADictationMatchTheReferenceWithinItsBands)
{
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::dictationWav());
    const auto features = fbankExtractor().extract(audio);
    const std::vector<float> expected
        = Tavrin::Testing::reference("kaldi-fbank-reference.safetensors").at("features").toFloats();
    ASSERT_EQ(features.size(), expected.size());
    // Within 16 of a frame's strongest band the values stand well above the float DFT's noise.
    float strong = 0, weak = 0;
    for (size_t t = 0; t < expected.size() / 80; ++t) {
        const float* reference = expected.data() + t * 80;
        const float peak = *std::max_element(reference, reference + 80);
        for (size_t m = 0; m < 80; ++m) {
            float& worst = reference[m] >= peak - 16 ? strong : weak;
            worst = std::max(worst, std::fabs(features[t * 80 + m] - reference[m]));
        }
    }
    EXPECT_LE(strong, 2e-3f);
    EXPECT_LE(weak, 5e-2f);
}

TEST(KaldiFbankExtractor, CountsWholeFramesAndFloorsSilence)
{
    for (const auto& [samples, frames] : { std::pair { 399, 0 }, { 400, 1 }, { 560, 2 }, { 719, 2 } })
        EXPECT_EQ(fbankExtractor().extract(std::vector<float>(samples, 0.1f)).size(), size_t(frames) * 80)
            << samples << " samples";
    const auto silence = fbankExtractor().extract(std::vector<float>(1600, 0.0f));
    ASSERT_EQ(silence.size(), 8u * 80);
    for (const float value : silence)
        ASSERT_FLOAT_EQ(value, -15.942385f);
}

} // namespace

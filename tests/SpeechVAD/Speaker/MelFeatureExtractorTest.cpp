// MelFeatureExtractorTest.cpp - the speaker features against the independent reference of dictation-16k.
#include "SpeechVAD/Speaker/MelFeatureExtractor.h"

#include "SpeechVAD/DiarizationFixtures.h"

#include <gtest/gtest.h>

using namespace Tavrin::Testing;

// Checks the speaker features from the inside out: first the filterbank and window tables, then
// the features computed with them from a recording, each against stored reference values. A second
// test covers the frame count and the short and empty inputs.
TEST(MelFeatureExtractor, filterbankAndFeaturesMatchTheReference)
{
    const auto expected = reference("wespeaker-features-reference.safetensors");
    SpeechVAD::MelFeatureExtractor extractor;
    EXPECT_LE(maxAbsDifference(extractor.melFilterbank(), expected.at("filterbank").toFloats()), 1e-6f);
    EXPECT_LE(maxAbsDifference(extractor.window(), expected.at("window").toFloats()), 1e-6f);

    const auto audio = loadWav(dictationWav());
    const auto features = extractor.extract(audio);
    EXPECT_EQ(features.frames, 874);
    EXPECT_LE(maxAbsDifference(features.features, expected.at("features").toFloats()), 2e-3f);
}

TEST(MelFeatureExtractor, framesFollowTheHopAndShortAudioIsPaddedInside)
{
    SpeechVAD::MelFeatureExtractor extractor;
    // One frame per 160 samples plus one: 8000 / 160 + 1 = 51. The three samples below give 0 + 1
    // = 1 frame of 80 values.
    EXPECT_EQ(extractor.extract(std::vector<float>(8000, 0.1f)).frames, 51);
    // Shorter than the reflect padding: indices are clamped into the signal.
    const auto tiny = extractor.extract(std::vector<float> { 0.5f, -0.25f, 0.125f });
    EXPECT_EQ(tiny.frames, 1);
    EXPECT_EQ(tiny.features.size(), 80u);
    // Empty audio is a case of its own: the same formula would give one frame.
    EXPECT_EQ(extractor.extract({}).frames, 0);
}

// SortformerMelExtractorTest.cpp - the Sortformer log-mel front end against an independent
// double-precision reference, its frame counts, padding of very short input, silence and the window.
#include "SpeechVAD/Diarization/SortformerMelExtractor.h"

#include "SpeechVAD/DiarizationFixtures.h"

#include <cblas.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace SpeechVAD;

namespace {

const SortformerMelExtractor& extractor()
{
    static const SortformerMelExtractor instance = [] {
        // The mel product is far too small to share between threads while CTest runs many processes.
        openblas_set_num_threads(1);
        return SortformerMelExtractor(SortformerConfig::defaultConfig());
    }();
    return instance;
}

} // namespace

TEST(SortformerMelExtractor, filterbankAndWindowMatchTheReference)
{
    const auto expected = Tavrin::Testing::reference("sortformer-mel-reference.safetensors");
    EXPECT_LE(
        Tavrin::Testing::maxAbsDifference(extractor().melFilterbank(), expected.at("filterbank").toFloats()), 1e-6f);
    EXPECT_LE(Tavrin::Testing::maxAbsDifference(extractor().window(), expected.at("window").toFloats()), 1e-7f);
    ASSERT_EQ(extractor().window().size(), 400u);
    EXPECT_EQ(extractor().window().front(), 0.0f);
    EXPECT_EQ(extractor().window().back(), 0.0f);
    EXPECT_EQ(extractor().paddedFFT(), 512);
    EXPECT_EQ(extractor().log2PaddedFFT(), 9u);
}

TEST(SortformerMelExtractor, logMelOfADictationMatchesTheReferenceWithinItsBands)
{
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::dictationWav());
    const auto features = extractor().extract(audio);
    const std::vector<float> expected
        = Tavrin::Testing::reference("sortformer-mel-reference.safetensors").at("mel").toFloats();
    ASSERT_EQ(features.frames, 874);
    ASSERT_EQ(features.mel.size(), expected.size());
    // Within 16 (natural-log units) of a frame's strongest band the values are well above the float
    // FFT's noise floor; weaker bands only need to stay near it.
    float strong = 0, weak = 0;
    for (int t = 0; t < features.frames; ++t) {
        const float* reference = expected.data() + t * 128;
        const float peak = *std::max_element(reference, reference + 128);
        for (int m = 0; m < 128; ++m) {
            const float difference = std::fabs(features.mel[t * 128 + m] - reference[m]);
            (reference[m] >= peak - 16 ? strong : weak)
                = std::max(reference[m] >= peak - 16 ? strong : weak, difference);
        }
    }
    EXPECT_LE(strong, 2e-3f);
    EXPECT_LE(weak, 5e-2f);
}

TEST(SortformerMelExtractor, frameCountsFollowTheHop)
{
    struct Case {
        std::size_t samples;
        int frames;
    };
    for (const Case& c : std::vector<Case> { { 16000, 101 }, { 159, 1 }, { 160, 2 }, { 1, 1 }, { 139680, 874 } }) {
        std::vector<float> audio(c.samples);
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = std::sin(0.05f * static_cast<float>(i));
        const auto features = extractor().extract(audio);
        EXPECT_EQ(features.frames, c.frames) << c.samples;
        EXPECT_EQ(features.mel.size(), static_cast<std::size_t>(c.frames) * 128) << c.samples;
    }
    const auto empty = extractor().extract({});
    EXPECT_EQ(empty.frames, 0);
    EXPECT_TRUE(empty.mel.empty());
}

TEST(SortformerMelExtractor, aSingleSampleIsPaddedWithCopiesOfItself)
{
    // 401 samples of 0.5 under the window: every value is the DC term, 4 (0.5 · Σ window)² in bin 0,
    // spread by the filters to their share of bin 0, and the Hann window leaks into bins 1 and 2.
    const std::vector<float> one { 0.5f };
    const auto features = extractor().extract(one);
    ASSERT_EQ(features.frames, 1);
    // The same frame as 401 copies of the sample.
    const std::vector<float> copies(401, 0.5f);
    const auto reference = extractor().extract(copies);
    ASSERT_EQ(reference.frames, 3);
    for (int m = 0; m < 128; ++m)
        EXPECT_NEAR(features.mel[m], reference.mel[128 + m], 1e-5f) << m;
}

TEST(SortformerMelExtractor, digitalSilenceIsTheLogFloorEverywhere)
{
    const auto features = extractor().extract(std::vector<float>(16000, 0.0f));
    ASSERT_EQ(features.frames, 101);
    const float floor = std::log(1e-10f);
    for (const float value : features.mel)
        ASSERT_EQ(value, floor);
    // The first band starts at 0 Hz and covers no FFT bin: it stays at the floor even for speech.
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::dictationWav());
    const auto speech = extractor().extract(audio);
    for (int t = 0; t < speech.frames; ++t)
        ASSERT_EQ(speech.mel[t * 128], floor) << t;
}

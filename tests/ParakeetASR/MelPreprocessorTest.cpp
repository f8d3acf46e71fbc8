// MelPreprocessor: window, filterbank, the features of the shared reference recording, and inputs
// the front end cannot take.
#include "ParakeetASR/MelPreprocessor.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "Platform/Tensor/Safetensors.h"

#include "ParakeetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using ParakeetASR::MelPreprocessor;
using ParakeetASR::ParakeetConfig;

namespace {

// One half-precision step at the magnitude of `value`.
float halfStep(float value)
{
    const float magnitude = std::max(std::fabs(value), 6.103515625e-05f);
    return std::ldexp(1.0f, std::ilogb(magnitude) - 10);
}

std::vector<float> noise(std::size_t count)
{
    std::vector<float> samples(count);
    std::uint32_t state = 12345;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    return samples;
}

} // namespace

TEST(MelPreprocessor, theWindowIsAPeriodicHannWindow)
{
    const MelPreprocessor front(ParakeetConfig::defaultConfig);
    const std::vector<float>& window = front.hannWindow();
    ASSERT_EQ(window.size(), 400u);
    EXPECT_EQ(window[0], 0.0f);
    EXPECT_NEAR(window[200], 1.0f, 1e-7f);
    EXPECT_EQ(std::max_element(window.begin(), window.end()) - window.begin(), 200);
    EXPECT_NEAR(window[100], 0.5f, 1e-6f);
    EXPECT_NEAR(window[399], window[1], 1e-6f) << "no closing zero";
}

TEST(MelPreprocessor, theFilterbankSpansZeroToNyquistWithoutAnEmptyBand)
{
    const MelPreprocessor front(ParakeetConfig::defaultConfig);
    const std::vector<float>& bank = front.melFilterbank();
    ASSERT_EQ(bank.size(), 128u * 257u);
    for (int band = 0; band < 128; ++band) {
        const auto row = std::span(bank).subspan(band * 257, 257);
        EXPECT_GT(*std::max_element(row.begin(), row.end()), 0.0f) << "band " << band;
    }
    // Band 0 rises from 0 Hz to 23.38 Hz and falls to 46.77 Hz: at bin 1 (31.25 Hz) its weight is
    // (46.77 - 31.25) / (46.77 - 23.38) × 2 / 46.77.
    EXPECT_NEAR(bank[1], (46.7652f - 31.25f) / (46.7652f - 23.3826f) * 2.0f / 46.7652f, 2e-5f);
    EXPECT_EQ(bank[0], 0.0f);
    EXPECT_EQ(bank[2], 0.0f) << "62.5 Hz lies past band 0";
    // Band 1 (23.38 to 70.15 Hz) peaks at 46.77 Hz.
    EXPECT_NEAR(bank[257 + 1], (31.25f - 23.3826f) / 23.3826f * 2.0f / (70.1478f - 23.3826f), 2e-5f);
    // The last band ends at 8000 Hz: bin 256 has weight 0, bin 255 does not.
    EXPECT_NEAR(bank[127 * 257 + 256], 0.0f, 1e-7f);
    EXPECT_GT(bank[127 * 257 + 255], 0.0f);
}

TEST(MelPreprocessor, featuresOfTheReferenceRecordingMatchTheIndependentComputation)
{
    const auto reference = Platform::Tensor::Safetensors::load(
        Tavrin::Testing::testDataDir() / "fixtures/parakeet/mel-reference.safetensors");
    const std::vector<float> audio = reference.tensors.at("audio").toFloats();
    const std::vector<float> expected = reference.tensors.at("features").toFloats();
    ASSERT_EQ(audio.size(), 79'840u);
    ASSERT_EQ(expected.size(), 128u * 500u);

    const MelPreprocessor front(ParakeetConfig::defaultConfig);
    const MelPreprocessor::Features features = front.compute(audio);
    EXPECT_EQ(features.features.shape(), (std::vector<std::int64_t> { 1, 128, 500 }));
    EXPECT_EQ(features.features.dataType(), Platform::ModelRuntime::MLMultiArrayDataType::float16);
    EXPECT_EQ(features.validFrames, 499);
    EXPECT_EQ(features.validFrames, reference.tensors.at("valid_frames").toFloats().at(0));

    const std::vector<float> got = features.features.floatValues();
    int outside = 0;
    float worst = 0.0f;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const float error = std::fabs(got[i] - expected[i]);
        worst = std::max(worst, error);
        if (error > halfStep(expected[i]) + 1e-3f && ++outside <= 5)
            ADD_FAILURE() << "band " << i / 500 << " frame " << i % 500 << ": " << got[i] << " vs " << expected[i];
    }
    EXPECT_EQ(outside, 0) << "largest difference " << worst;
    for (int band = 0; band < 128; ++band)
        EXPECT_EQ(got[band * 500 + 499], 0.0f) << "the last frame of band " << band;
}

TEST(MelPreprocessor, theTransformLengthIsFixedWhateverTheConfigurationSays)
{
    ParakeetConfig other = ParakeetConfig::defaultConfig;
    other.nFFT = 1024;
    const std::vector<float> audio = noise(16'000);
    const auto standard = MelPreprocessor(ParakeetConfig::defaultConfig).compute(audio);
    const auto changed = MelPreprocessor(other).compute(audio);
    EXPECT_EQ(changed.features.floatValues(), standard.features.floatValues());

    // 16,000 samples, a multiple of the hop, still give one frame more than the valid ones.
    EXPECT_EQ(standard.features.shape(), (std::vector<std::int64_t> { 1, 128, 101 }));
    EXPECT_EQ(standard.validFrames, 100);
}

TEST(MelPreprocessor, audioTooShortForTheReflectionOrTheStatisticsFailsInsteadOfReadingOutOfBounds)
{
    const MelPreprocessor front(ParakeetConfig::defaultConfig);
    for (std::size_t count : { 0, 1, 256, 257, 300, 319 }) {
        const std::vector<float> audio = noise(count);
        auto error = Tavrin::Testing::thrownBy<AudioCommon::AudioModelError>([&] { front.compute(audio); });
        EXPECT_EQ(error.kind(), AudioCommon::AudioModelError::Kind::inferenceFailed) << count;
        EXPECT_EQ(std::string(error.what()), "Inference failed during mel: Audio too short") << count;
    }
    const auto shortest = front.compute(noise(320));
    EXPECT_EQ(shortest.validFrames, 2);
    for (float value : shortest.features.floatValues())
        EXPECT_TRUE(std::isfinite(value));

    // With a longer hop the statistics need correspondingly more samples.
    ParakeetConfig longHop = ParakeetConfig::defaultConfig;
    longHop.hopLength = 400;
    EXPECT_THROW(MelPreprocessor(longHop).compute(noise(799)), AudioCommon::AudioModelError);
    EXPECT_EQ(MelPreprocessor(longHop).compute(noise(800)).validFrames, 2);
}

// MelSpectrogramNetworkTest.cpp - the compiled mel model against the fixture's reference, and where a pure
// tone lands with 80 and 128 bands.
#include "Platform/ModelRuntime/MLModel.h"
#include "Ventriq/Networks/MelFilterBank.h"
#include "WhisperNetworkTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace Tavrin::Testing;
using Platform::ModelRuntime::MLDictionaryFeatureProvider;
using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Ventriq::Networks::MelFilterBank;
using Ventriq::Networks::WhisperDimensions;

namespace {

std::vector<float> runMel(MLModel& model, const std::vector<float>& audio)
{
    MLMultiArray samples({ 480000 }, MLMultiArrayDataType::float32);
    samples.setFloatValues(audio);
    const auto result
        = model.prediction(MLDictionaryFeatureProvider({ { "audio", MLFeatureValue(std::move(samples)) } }));
    return result.featureValue("melspectrogram_features")->multiArrayValue()->floatValues();
}

} // namespace

TEST(MelSpectrogramNetwork, fixtureAudioGivesTheReferenceLogMelWithinOneTenThousandth)
{
    auto model = loadModel("MelSpectrogram.mlmodelc");
    EXPECT_EQ(model->modelDescription().outputs.at(0).shape, (std::vector<std::int64_t> { 1, 80, 1, 3000 }));
    const std::vector<float> mel = runMel(*model, referenceValues("audio"));
    const std::vector<float> expected = referenceValues("mel");
    ASSERT_EQ(mel.size(), expected.size());
    EXPECT_LT(largestDifference(mel, expected), 1e-4);
}

TEST(MelSpectrogramNetwork, aOneKilohertzToneFillsTheBandCentredNearestToIt)
{
    std::vector<float> tone(480000);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(n) / 16000.0));
    for (const std::int64_t bands : { 80, 128 }) {
        Tavrin::Testing::TemporaryFolder folder;
        WhisperDimensions dimensions;
        dimensions.melBins = bands;
        const auto path = folder.path() / "MelSpectrogram.mlmodelc";
        Ventriq::Networks::WhisperVariantFolder::melSpectrogramManifest(dimensions).write(path);
        Ventriq::Networks::registerWhisperArchitectures();
        auto model = MLModel::load(path, Platform::ModelRuntime::MLComputeUnits::cpuOnly);
        const std::vector<float> mel = runMel(*model, tone);
        ASSERT_EQ(mel.size(), std::size_t(bands * 3000));

        // The band with the most energy in a middle frame is the one whose centre lies nearest 1 kHz.
        const std::size_t frame = 1500;
        std::size_t loudest = 0;
        for (std::size_t m = 1; m < std::size_t(bands); ++m)
            if (mel[m * 3000 + frame] > mel[loudest * 3000 + frame])
                loudest = m;
        const double top = MelFilterBank::hertzToMel(8000.0);
        std::size_t nearest = 0;
        double nearestDistance = 1e9;
        for (std::size_t m = 0; m < std::size_t(bands); ++m) {
            const double centre = MelFilterBank::melToHertz(top * double(m + 1) / double(bands + 1));
            if (std::abs(centre - 1000.0) < nearestDistance) {
                nearestDistance = std::abs(centre - 1000.0);
                nearest = m;
            }
        }
        EXPECT_EQ(loudest, nearest) << bands << " bands";
        // Far from the tone the floor (8 below the maximum, scaled) is reached.
        EXPECT_NEAR(mel[(std::size_t(bands) - 1) * 3000 + frame], mel[loudest * 3000 + frame] - 2.0f, 1e-5)
            << bands << " bands";
    }
}

TEST(MelSpectrogramNetwork, slaneyScaleIsLinearBelowOneKilohertzAndLogarithmicAbove)
{
    EXPECT_DOUBLE_EQ(MelFilterBank::hertzToMel(1000.0), 15.0);
    EXPECT_DOUBLE_EQ(MelFilterBank::hertzToMel(200.0), 3.0);
    EXPECT_NEAR(MelFilterBank::hertzToMel(6400.0), 42.0, 1e-12); // 15 + 27 mel per factor 6.4
    for (const double hertz : { 0.0, 300.0, 999.0, 1000.0, 2500.0, 8000.0 })
        EXPECT_NEAR(MelFilterBank::melToHertz(MelFilterBank::hertzToMel(hertz)), hertz, 1e-9);
    // Slaney normalisation: every filter has area 1 in Hz (weights x bin spacing of 40 Hz).
    const MelFilterBank bank(80, 400, 16000.0);
    for (int m = 10; m < 80; m += 17) {
        double area = 0;
        for (int bin = 0; bin < bank.binCount(); ++bin)
            area += bank.weights()[std::size_t(m * bank.binCount() + bin)] * 40.0;
        EXPECT_NEAR(area, 1.0, 0.05) << "band " << m;
    }
}

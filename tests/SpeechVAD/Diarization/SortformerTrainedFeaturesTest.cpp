// SortformerTrainedFeaturesTest.cpp - the trained form of the Sortformer front end (the features a
// converted network learned from) against a direct double-precision computation, and its frame counts,
// pre-emphasis, power scale, log guard and zero edges, each in a case whose answer is known in closed form.
#include "SpeechVAD/Diarization/SortformerMelExtractor.h"

#include "SpeechVAD/DiarizationFixtures.h"
#include "Support/SlaneyFilterbank.h"

#include <cblas.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>

using namespace SpeechVAD;

namespace {

constexpr int trainedBins = SortformerMelExtractor::binCount;

const std::vector<double>& trainedSlaney()
{
    static const std::vector<double> weights = Tavrin::Testing::slaneyFilterbank(128, 512, 16000);
    return weights;
}

const std::vector<double>& trainedHann()
{
    static const std::vector<double> window = Tavrin::Testing::symmetricHann(400);
    return window;
}

const SortformerMelExtractor& trainedExtractor()
{
    static const SortformerMelExtractor instance = [] {
        openblas_set_num_threads(1);
        return SortformerMelExtractor(SortformerConfig::defaultConfig(),
            { Tavrin::Testing::toFloats(trainedHann()), Tavrin::Testing::toFloats(trainedSlaney()) });
    }();
    return instance;
}

// log(Σ_k fb[m][k] · |DFT_512(window · frame t)|² + 2^-24) of the pre-emphasised audio with 200 zeros on
// each side, straight from the definitions in double precision.
std::vector<double> trainedDirectLogMel(std::span<const float> audio, int frames)
{
    const std::size_t n = audio.size();
    std::vector<double> padded(n + 400, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        padded[200 + i] = audio[i] - (i > 0 ? 0.97 * audio[i - 1] : 0.0);
    std::vector<std::complex<double>> twiddle(512);
    for (int r = 0; r < 512; ++r)
        twiddle[r] = std::polar(1.0, -2.0 * M_PI * r / 512.0);
    std::vector<double> mel(static_cast<std::size_t>(frames) * 128);
    std::vector<double> power(trainedBins);
    for (int t = 0; t < frames; ++t) {
        for (int k = 0; k < trainedBins; ++k) {
            std::complex<double> sum = 0;
            for (int j = 0; j < 400; ++j)
                sum += trainedHann()[j] * padded[static_cast<std::size_t>(t) * 160 + j] * twiddle[(k * j) % 512];
            power[k] = std::norm(sum);
        }
        for (int m = 0; m < 128; ++m) {
            const double energy
                = std::inner_product(power.begin(), power.end(), trainedSlaney().begin() + m * trainedBins, 0.0);
            mel[static_cast<std::size_t>(t) * 128 + m] = std::log(energy + std::ldexp(1.0, -24));
        }
    }
    return mel;
}

// Σ_k fb[m][k]: a band's energy for a flat unit power spectrum.
double trainedBandSum(int m)
{
    return std::accumulate(
        trainedSlaney().begin() + m * trainedBins, trainedSlaney().begin() + (m + 1) * trainedBins, 0.0);
}

} // namespace

TEST(SortformerTrainedFeatures, aDictationMatchesTheDirectComputationFrameForFrame)
{
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::dictationWav());
    ASSERT_EQ(audio.size(), 139680u);
    const auto features = trainedExtractor().extract(audio);
    ASSERT_EQ(features.validFrames, 873);
    ASSERT_EQ(features.frames, 880);
    const std::vector<double> expected = trainedDirectLogMel(audio, features.validFrames);
    // The guard keeps the range small enough for the float transform to stay within 1e-3 everywhere.
    double worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::fabs(features.mel[i] - expected[i]));
    EXPECT_LE(worst, 1e-3);
}

TEST(SortformerTrainedFeatures, validFramesAreTheWholeHopsAndTheMatrixIsZeroUpToAMultipleOf16)
{
    struct Case {
        std::size_t samples;
        int validFrames;
        int frames;
    };
    const std::vector<Case> cases { { 16000, 100, 112 }, { 15999, 99, 112 }, { 160, 1, 16 }, { 160 * 15, 15, 16 },
        { 160 * 16, 16, 32 }, { 160 * 31 + 159, 31, 32 }, { 159, 0, 16 }, { 1, 0, 16 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        std::vector<float> audio(c.samples);
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        const auto features = trainedExtractor().extract(audio);
        EXPECT_EQ(features.validFrames, c.validFrames);
        EXPECT_EQ(features.frames, c.frames);
        ASSERT_EQ(features.mel.size(), static_cast<std::size_t>(c.frames) * 128);
        EXPECT_TRUE(std::all_of(
            features.mel.begin() + c.validFrames * 128, features.mel.end(), [](float value) { return value == 0.0f; }));
        EXPECT_TRUE(std::none_of(features.mel.begin(), features.mel.begin() + c.validFrames * 128,
            [](float value) { return value == 0.0f; }));
    }
    const auto empty = trainedExtractor().extract({});
    EXPECT_EQ(empty.frames, 0);
    EXPECT_EQ(empty.validFrames, 0);
}

TEST(SortformerTrainedFeatures, anImpulseAfterPreEmphasisGivesTheSquaredWindowFlatAcrossTheSpectrum)
{
    // x[i] = 0.97^(i − p) from p on is a single unit impulse at p once pre-emphasised. A frame holding it at
    // window position j has |X_k|² = w_j² in every bin (not four times that), so band m is
    // log(w_j² Σ_k fb[m][k] + 2^-24); a frame without it is silence. The impulse at sample 0 also shows the
    // zero padding: reflected padding would copy the decaying tail in front of it.
    for (const int p : { 0, 8000 }) {
        SCOPED_TRACE(p);
        std::vector<float> audio(16000, 0.0f);
        for (int i = p; i < 16000; ++i)
            audio[i] = static_cast<float>(std::pow(0.97, i - p));
        const auto features = trainedExtractor().extract(audio);
        ASSERT_EQ(features.validFrames, 100);
        const float silence = std::log(0x1p-24f);
        for (int t = 0; t < features.validFrames; ++t) {
            const int j = p - (t * 160 - 200);
            for (int m = 0; m < 128; ++m) {
                const double expected = j >= 0 && j < 400
                    ? std::log(trainedHann()[j] * trainedHann()[j] * trainedBandSum(m) + std::ldexp(1.0, -24))
                    : std::log(std::ldexp(1.0, -24));
                ASSERT_NEAR(features.mel[t * 128 + m], expected, j >= 0 && j < 400 ? 1e-4 : 1e-3)
                    << "frame " << t << " band " << m;
            }
            if (j < 0 || j >= 400) {
                EXPECT_NEAR(features.mel[t * 128], silence, 1e-3) << t;
            }
        }
    }
}

TEST(SortformerTrainedFeatures, digitalSilenceIsTheLogGuardInEveryValidFrame)
{
    const auto features = trainedExtractor().extract(std::vector<float>(16000, 0.0f));
    ASSERT_EQ(features.validFrames, 100);
    const float guard = std::log(0x1p-24f);
    EXPECT_NEAR(guard, -16.635532f, 1e-6f);
    for (int i = 0; i < features.validFrames * 128; ++i)
        ASSERT_EQ(features.mel[i], guard) << i;
    // The trained form keeps the window and filterbank it was given.
    EXPECT_TRUE(trainedExtractor().isTrained());
    EXPECT_LE(
        Tavrin::Testing::maxAbsDifference(trainedExtractor().window(), Tavrin::Testing::toFloats(trainedHann())), 0.0f);
    EXPECT_LE(Tavrin::Testing::maxAbsDifference(
                  trainedExtractor().melFilterbank(), Tavrin::Testing::toFloats(trainedSlaney())),
        0.0f);
}

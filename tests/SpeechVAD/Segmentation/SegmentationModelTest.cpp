// SegmentationModelTest.cpp - the segmentation network with the shared generated weights against an
// independent double-precision reference, its shape chain, a silent window, and the layout its
// constructor builds.
#include "SpeechVAD/Segmentation/SegmentationModel.h"

#include "Platform/Tensor/Convolution.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Pooling.h"
#include "SpeechVAD/Segmentation/PowersetToMultilabel.h"
#include "SpeechVAD/SafetensorsWeights.h"

#include "SpeechVAD/DiarizationFixtures.h"

#include <cblas.h>
#include <gtest/gtest.h>

using namespace SpeechVAD;
using Platform::Tensor::Shape;
using Platform::Tensor::Tensor;

namespace {

// Runs the segmentation network from a waveform of [1, 1, samples] to seven class probabilities
// per frame, and from there through powersetToMultilabel() to three activities. The tests that
// compute share one network with loaded weights, built on first use; the parameter table test
// builds its own from configurations alone. Frame counts, parameter counts and activities are
// checked against figures that can be worked out by hand, the speech output against a stored
// reference.
constexpr std::int64_t windowSamples = 160000;

// The network with the shared weights, built once for the tests of this file.
const SegmentationModel& loadedNetwork()
{
    // A local static is initialised on the first call only, so the weights are read once however
    // many tests ask. If loading throws, the static stays uninitialised and the next call tries
    // again.
    static const auto network = [] {
        openblas_set_num_threads(1);
        auto model = std::make_shared<SegmentationModel>(SegmentationConfig::defaultConfig());
        loadSafetensorsWeights(*model, Tavrin::Testing::segmentationWeightsFolder());
        return model;
    }();
    return *network;
}

// dictation-16k.wav followed by zeros up to one window, as [1, 1, 160000].
Tensor dictationWindow()
{
    std::vector<float> samples = Tavrin::Testing::loadWav(Tavrin::Testing::dictationWav());
    // resize() would silently cut a longer recording. EXPECT is used because ASSERT returns
    // without a value, which a function returning a Tensor does not allow.
    EXPECT_LE(samples.size(), static_cast<std::size_t>(windowSamples));
    samples.resize(windowSamples, 0.0f);
    return Tensor::fromVector(samples, { 1, 1, windowSamples });
}

// Takes probabilities whose last axis is the classes, walks them frame by frame and reports only
// the largest deviation from 1.
void expectFramesSumToOne(const Tensor& probabilities)
{
    const std::vector<float> values = probabilities.toFloats();
    const std::int64_t classes = probabilities.dim(-1);
    float worst = 0;
    for (std::size_t f = 0; f < values.size(); f += classes) {
        // Summing in double keeps the rounding of the additions out of the measured error.
        double sum = 0;
        for (std::int64_t c = 0; c < classes; ++c) {
            // Needed before the maximum below: std::max(worst, NaN) compares false and keeps
            // `worst`, so a NaN frame would otherwise go unnoticed.
            ASSERT_TRUE(std::isfinite(values[f + c])) << "frame " << f / classes;
            sum += values[f + c];
        }
        worst = std::max(worst, static_cast<float>(std::fabs(sum - 1.0)));
    }
    EXPECT_LE(worst, 1e-5f);
}

} // namespace

TEST(SegmentationModel, reproducesTheReferenceProbabilitiesAndActivitiesOfADictationWindow)
{
    const Tensor probabilities = loadedNetwork()(dictationWindow());
    ASSERT_EQ(probabilities.shape(), (Shape { 1, 589, 7 }));
    const auto expected = Tavrin::Testing::reference("segmentation-reference.safetensors");
    EXPECT_LE(Tavrin::Testing::maxAbsDifference(probabilities.toFloats(), expected.at("probs").toFloats()), 3e-3f);
    // The activities are derived from the same probabilities, so if only their comparison fails,
    // the conversion is the place to look.
    const Tensor activity = powersetToMultilabel(probabilities);
    ASSERT_EQ(activity.shape(), (Shape { 1, 589, 3 }));
    EXPECT_LE(Tavrin::Testing::maxAbsDifference(activity.toFloats(), expected.at("activity").toFloats()), 3e-3f);
    expectFramesSumToOne(probabilities);
}

TEST(SegmentationModel, aTenSecondWindowShrinksToFiveHundredEightyNineFrames)
{
    // Stage by stage through the loaded layers: convolution, pooling by three, three times.
    const SincNet& sincnet = loadedNetwork().sincnet();
    // The single layers take [batch, time, channel], so the waveform is permuted to [1, 160000, 1]
    // and dim(1) is the time length. The per-stage norms are left out of the walk because they do
    // not change a length.
    Tensor x = sincnet.wavNorm()(dictationWindow().permute({ 0, 2, 1 }));
    std::vector<std::int64_t> lengths { x.dim(1) };
    for (std::size_t i = 0; i < sincnet.conv().size(); ++i) {
        x = (*sincnet.conv()[i])(x);
        lengths.push_back(x.dim(1));
        x = Platform::Tensor::maxPool1d(x, 3, 3);
        lengths.push_back(x.dim(1));
    }
    // The first kernel of 251 moves by 10: (160000 − 251) / 10 + 1 = 15975, rounding down. Pooling
    // divides by three, and each kernel of 5 takes off 4: 5325 to 5321, 1773 to 1769, then 589.
    EXPECT_EQ(lengths, (std::vector<std::int64_t> { 160000, 15975, 5325, 5321, 1773, 1769, 589 }));
    // Called as a whole, SincNet takes and returns channels before time, unlike its inner layers.
    // The limit of 991 samples follows from the same chain: 75, 25, 21, 7, 3, 1. With 990 it runs
    // 74, 24, 20, 6, 2, 0.
    EXPECT_EQ(sincnet(dictationWindow()).shape(), (Shape { 1, 60, 589 }));
    // The shortest input that still yields a frame.
    EXPECT_EQ(loadedNetwork()(Tensor::zeros({ 1, 1, 991 })).shape(), (Shape { 1, 1, 7 }));
}

TEST(SegmentationModel, aSilentWindowGivesFiniteProbabilitiesThatSumToOne)
{
    // All-zero input has no variance, so every normalisation on the way depends on its epsilon to
    // avoid 0 / 0.
    const Tensor probabilities = loadedNetwork()(Tensor::zeros({ 1, 1, windowSamples }));
    ASSERT_EQ(probabilities.shape(), (Shape { 1, 589, 7 }));
    expectFramesSumToOne(probabilities);
}

TEST(SegmentationModel, buildsTheParameterTableOfItsConfiguration)
{
    const SegmentationModel model(SegmentationConfig::defaultConfig());
    const auto parameters = model.parameters();
    std::int64_t total = 0;
    for (const auto& [name, tensor] : parameters)
        total += tensor.size();
    // The 44 tensors are 2 for the waveform norm, 12 for three convolutions and their norms, 24
    // for two directions of four LSTM layers, 4 for two linear layers and 2 for the classifier.
    EXPECT_EQ(parameters.size(), 44u);
    EXPECT_EQ(total, 1489249);
    // The 512 rows of Wx are four gates of 128 units. The first layer reads the 60 SincNet
    // channels, later ones 256 values, the outputs of both directions side by side.
    const std::vector<std::pair<std::string, Shape>> expected {
        { "sincnet.wav_norm.weight", { 1 } },
        { "sincnet.conv.0.weight", { 80, 251, 1 } },
        { "sincnet.conv.2.weight", { 60, 5, 60 } },
        { "sincnet.norm.1.bias", { 60 } },
        { "lstm_fwd.layers.0.Wx", { 512, 60 } },
        { "lstm_bwd.layers.3.Wx", { 512, 256 } },
        { "lstm_bwd.layers.3.Wh", { 512, 128 } },
        { "linear.0.weight", { 128, 256 } },
        { "linear.1.weight", { 128, 128 } },
        { "classifier.weight", { 7, 128 } },
        { "classifier.bias", { 7 } },
    };
    for (const auto& [name, shape] : expected) {
        // Asserted before at(), so that a missing entry is reported by its name and not as an
        // out_of_range exception.
        ASSERT_TRUE(parameters.contains(name)) << name;
        EXPECT_EQ(parameters.at(name).shape(), shape) << name;
    }
    // A smaller configuration: two stages (the shortest list), norms for every filter entry.
    SegmentationConfig small;
    small.sincnetFilters = { 8, 6, 4 };
    small.sincnetKernelSizes = { 11, 3 };
    small.lstmHiddenSize = 16;
    small.lstmNumLayers = 2;
    small.linearHiddenSize = 12;
    small.linearNumLayers = 1;
    small.numClasses = 5;
    const SegmentationModel smallModel(small);
    EXPECT_EQ(smallModel.sincnet().conv().size(), 2u);
    EXPECT_EQ(smallModel.sincnet().norm().size(), 3u);
    const auto smallParameters = smallModel.parameters();
    // 64 is 4 × 16. The input width of the first layer is the last filter entry, 4, and that of
    // the second is both directions together, 2 × 16.
    EXPECT_EQ(smallParameters.at("lstm_fwd.layers.0.Wx").shape(), (Shape { 64, 4 }));
    EXPECT_EQ(smallParameters.at("lstm_fwd.layers.1.Wx").shape(), (Shape { 64, 32 }));
    EXPECT_EQ(smallParameters.at("classifier.weight").shape(), (Shape { 5, 12 }));
}

TEST(SegmentationModel, powersetActivitiesAddTheClassesEachSpeakerTakesPartIn)
{
    // Frames: one class at a time for the seven classes, then a spread frame.
    std::vector<float> frames;
    for (int c = 0; c < 7; ++c)
        for (int k = 0; k < 7; ++k)
            frames.push_back(k == c ? 1.0f : 0.0f);
    // The eight values of the class axis are nobody, A, B, C, A+B, A+C, B+C in that order; these
    // seven add up to 1, like a real frame.
    const std::vector<float> spread { 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.15f, 0.1f };
    frames.insert(frames.end(), spread.begin(), spread.end());
    const Tensor activity = powersetToMultilabel(Tensor::fromVector(frames, { 1, 8, 7 }));
    ASSERT_EQ(activity.shape(), (Shape { 1, 8, 3 }));
    const std::vector<float> expected {
        0, 0, 0, // nobody
        1, 0, 0, 0, 1, 0, 0, 0, 1, // A, B, C alone
        1, 1, 0, 1, 0, 1, 0, 1, 1, // A+B, A+C, B+C
        0.5f, 0.5f, 0.45f, // A = .1 + .25 + .15, B = .15 + .25 + .1, C = .2 + .15 + .1
    };
    // Three activities per frame, so the spread frame, number 7, starts at index 21.
    const auto values = activity.toFloats();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-6f) << i;
    // The three activities of a frame sum to p1 + p2 + p3 + 2 (p4 + p5 + p6).
    EXPECT_NEAR(values[21] + values[22] + values[23], 0.1f + 0.15f + 0.2f + 2 * (0.25f + 0.15f + 0.1f), 1e-6f);
}

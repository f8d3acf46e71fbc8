// FeatureExtractorTest.cpp - the mel stage over a scripted model: shapes, prediction, failures.
#include "Ventriq/Stages/FeatureExtractor.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Support/TemporaryFolder.h"
#include "Ventriq/Fakes/ScriptedModel.h"
#include "Ventriq/Fakes/WhisperModelDescriptions.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

namespace {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Ventriq::Fakes::ScriptedModel;

// Answers every prediction with a spectrogram whose elements are the sum of the audio samples.
std::shared_ptr<ScriptedModel> makeMelModel(const std::filesystem::path& folder)
{
    // The numbers 8, 3 and 5 are the window in samples, the mel count and the frames. The audio
    // and the spectrogram built in this file have to agree with them.
    return ScriptedModel::make(folder, Ventriq::Fakes::melSpectrogramDescription(8, 3, 5),
        [](std::size_t, const ScriptedModel::Inputs& inputs) {
            // Summing makes the answer depend on the complete window: eight samples of 0.5 give
            // 4.0, and a lost or repeated sample would change it.
            float sum = 0;
            for (float sample : inputs.at("audio").floatValues())
                sum += sample;
            MLMultiArray mel({ 1, 3, 1, 5 }, MLMultiArrayDataType::float32);
            mel.fill(sum);
            return ScriptedModel::Outputs { { "melspectrogram_features", mel } };
        });
}

std::shared_ptr<MLMultiArray> audioOf(float value)
{
    // Eight samples, the full window of makeMelModel's description.
    auto audio = std::make_shared<MLMultiArray>(std::vector<std::int64_t> { 8 }, MLMultiArrayDataType::float32);
    audio->fill(value);
    return audio;
}

// The missing shapes are reported as absent values, while a prediction is refused with an
// exception; callers have to handle the two differently.
TEST(FeatureExtractor, withoutAModelKnowsNoShapesAndRefusesToPredict)
{
    Ventriq::FeatureExtractor stage;
    EXPECT_EQ(stage.melCount(), std::nullopt);
    EXPECT_EQ(stage.windowSamples(), std::nullopt);
    try {
        stage.logMelSpectrogram(audioOf(0));
        FAIL() << "expected modelsUnavailable";
    } catch (const Ventriq::WhisperError& error) {
        EXPECT_EQ(error, Ventriq::WhisperError::modelsUnavailable("Models are unavailable"));
    }
}

TEST(FeatureExtractor, readsItsShapesFromTheModelAndReturnsTheSpectrogram)
{
    Tavrin::Testing::TemporaryFolder folder;
    auto scripted = makeMelModel(folder.path() / "MelSpectrogram.mlmodelc");
    Ventriq::FeatureExtractor stage;
    stage.setModel(scripted->model());

    EXPECT_EQ(stage.windowSamples(), 8);
    EXPECT_EQ(stage.melCount(), 3);
    auto mel = stage.logMelSpectrogram(audioOf(0.5f));
    ASSERT_NE(mel, nullptr);
    EXPECT_EQ(mel->shape(), (std::vector<std::int64_t> { 1, 3, 1, 5 }));
    // Element 14 is the last of 1 * 3 * 1 * 5 = 15; its value is the sum 8 * 0.5.
    EXPECT_FLOAT_EQ(mel->floatValue(14), 4.0f);
    // Checks the other direction too: the model received the caller's samples, unchanged, under
    // the name "audio".
    EXPECT_EQ(scripted->recordedInputs().at(0).at("audio").floatValues(), audioOf(0.5f)->floatValues());
}

TEST(FeatureExtractor, aCancelledCallerGetsTheCancellationErrorBeforeAnyPrediction)
{
    Tavrin::Testing::TemporaryFolder folder;
    auto scripted = makeMelModel(folder.path() / "MelSpectrogram.mlmodelc");
    Ventriq::FeatureExtractor stage;
    stage.setModel(scripted->model());
    std::stop_source source;
    source.request_stop();

    // The stop was requested before the call, so the error has to come first; the count of 0 below
    // shows that the model was not asked.
    EXPECT_THROW(stage.logMelSpectrogram(audioOf(1), source.get_token()), Platform::Async::CancellationError);
    EXPECT_EQ(scripted->predictionCount(), 0u);
}

TEST(FeatureExtractor, aFailingPredictionReachesTheCallerUnchanged)
{
    Tavrin::Testing::TemporaryFolder folder;
    auto scripted = makeMelModel(folder.path() / "MelSpectrogram.mlmodelc");
    // Replaces the summing script of makeMelModel. The script throws a std::runtime_error, but the
    // caller sees an MLModelError, so a failure inside the model arrives as the runtime's own
    // error type.
    scripted->setScript([](std::size_t, const ScriptedModel::Inputs&) -> ScriptedModel::Outputs {
        throw std::runtime_error("out of memory");
    });
    Ventriq::FeatureExtractor stage;
    stage.setModel(scripted->model());

    EXPECT_THROW(stage.logMelSpectrogram(audioOf(1)), Platform::ModelRuntime::MLModelError);
}

// Goes through the stage's model states in order: none after prewarming, loaded, still loaded
// after a failed load, none after unloading. The steps build on each other and cannot be
// reordered.
TEST(FeatureExtractor, loadingKeepsTheModelUnlessPrewarmingAndAFailedLoadKeepsTheOldOne)
{
    Tavrin::Testing::TemporaryFolder folder;
    auto scripted = makeMelModel(folder.path() / "MelSpectrogram.mlmodelc");
    Ventriq::FeatureExtractor stage;

    // The last argument asks for prewarming: the load runs through without an error, yet the stage
    // holds no model afterwards.
    stage.loadModel(folder.path() / "MelSpectrogram.mlmodelc", Platform::ModelRuntime::MLComputeUnits::cpuOnly, true);
    EXPECT_EQ(stage.model(), nullptr);

    stage.loadModel(folder.path() / "MelSpectrogram.mlmodelc", Platform::ModelRuntime::MLComputeUnits::cpuOnly, false);
    // Kept for comparison after the failed load below, where the stage must still hold this same
    // model and not merely some model.
    auto loaded = stage.model();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(stage.windowSamples(), 8);

    // The path does not exist in the temporary folder. The error must leave the stage usable with
    // the model it had.
    EXPECT_THROW(
        stage.loadModel(folder.path() / "Missing.mlmodelc", Platform::ModelRuntime::MLComputeUnits::cpuOnly, false),
        Platform::ModelRuntime::MLModelError);
    EXPECT_EQ(stage.model(), loaded);

    stage.unloadModel();
    EXPECT_EQ(stage.model(), nullptr);
}

} // namespace

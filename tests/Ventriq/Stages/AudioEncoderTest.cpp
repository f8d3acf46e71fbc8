// AudioEncoderTest.cpp - the encoder stage over a scripted model.
#include "Ventriq/Stages/AudioEncoder.h"

#include "Platform/Async/CancellationError.h"
#include "Support/TemporaryFolder.h"
#include "Ventriq/Fakes/ScriptedModel.h"
#include "Ventriq/Fakes/WhisperModelDescriptions.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

namespace {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Ventriq::Fakes::ScriptedModel;

// The description's numbers reappear below: 3 and 5 are the spectrogram's mel and frame counts, 4
// and 6 the embedding width and length that the stage reports.
TEST(AudioEncoder, readsEmbeddingWidthAndLengthAndEncodesTheSpectrogram)
{
    Tavrin::Testing::TemporaryFolder folder;
    auto scripted = ScriptedModel::make(folder.path() / "AudioEncoder.mlmodelc",
        Ventriq::Fakes::audioEncoderDescription(3, 5, 4, 6), [](std::size_t, const ScriptedModel::Inputs& inputs) {
            MLMultiArray embeds({ 1, 4, 1, 6 }, MLMultiArrayDataType::float16);
            // Doubling the first input element ties the output to the input: 1.5 must come back as
            // 3.0, which a fixed answer would not prove.
            embeds.fill(inputs.at("melspectrogram_features").floatValue(0) * 2);
            return ScriptedModel::Outputs { { "encoder_output_embeds", embeds } };
        });
    Ventriq::AudioEncoder stage;
    // Without a model the sizes are absent, not zero.
    EXPECT_EQ(stage.embedSize(), std::nullopt);
    EXPECT_EQ(stage.sequenceLength(), std::nullopt);
    stage.setModel(scripted->model());
    EXPECT_EQ(stage.embedSize(), 4);
    EXPECT_EQ(stage.sequenceLength(), 6);

    auto mel = std::make_shared<MLMultiArray>(std::vector<std::int64_t> { 1, 3, 1, 5 }, MLMultiArrayDataType::float32);
    mel->fill(1.5f);
    auto embeds = stage.encodeFeatures(mel);
    ASSERT_NE(embeds, nullptr);
    EXPECT_EQ(embeds->dataType(), MLMultiArrayDataType::float16);
    // Element 23 is the last of 1 * 4 * 1 * 6 = 24, and 3.0 is exact in half precision.
    EXPECT_FLOAT_EQ(embeds->floatValue(23), 3.0f);

    std::stop_source source;
    // Stopped before the call, so the encoder must throw without predicting; the count stays at 1
    // from the earlier encoding.
    source.request_stop();
    EXPECT_THROW(stage.encodeFeatures(mel, source.get_token()), Platform::Async::CancellationError);
    EXPECT_EQ(scripted->predictionCount(), 1u);
}

TEST(AudioEncoder, withoutAModelFailsWithModelsUnavailable)
{
    Ventriq::AudioEncoder stage;
    // Has the shape a model would accept in the test above, so the missing model is what makes the
    // call fail.
    auto mel = std::make_shared<MLMultiArray>(std::vector<std::int64_t> { 1, 3, 1, 5 }, MLMultiArrayDataType::float32);
    try {
        stage.encodeFeatures(mel);
        FAIL() << "expected modelsUnavailable";
    } catch (const Ventriq::WhisperError& error) {
        EXPECT_EQ(error, Ventriq::WhisperError::modelsUnavailable("Models are unavailable"));
    }
}

} // namespace

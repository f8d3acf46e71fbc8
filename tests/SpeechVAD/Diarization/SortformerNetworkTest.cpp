// SortformerNetworkTest.cpp - the tiny Sortformer archive, converted and loaded through the model runtime,
// reproduces one streaming step of an independent float64 implementation for three cases: empty caches,
// partly filled ones, and a short chunk (odd lengths inside the subsampling) with full caches.
#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "SpeechVAD/Diarization/SortformerArchitecture.h"
#include "SpeechVAD/Diarization/SortformerConversion.h"
#include "Support/NpzArchive.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;
using namespace Platform::ModelRuntime;
using Tavrin::Testing::NpzArchive;

namespace {

const NpzArchive& references()
{
    static const NpzArchive archive(Tavrin::Testing::testDataDir() / "fixtures/sortformer/tiny_ref.npz");
    return archive;
}

// The reference's values in an input of the declared shape, rows past the reference's left zero.
MLMultiArray floatInput(const MLModel& model, const std::string& name, const std::string& reference)
{
    MLMultiArray array(model.modelDescription().input(name)->shape, MLMultiArrayDataType::float32);
    const auto values = references().at(reference).floats();
    EXPECT_LE(values.size(), array.count()) << reference;
    std::copy_n(values.begin(), std::min(values.size(), array.count()), array.float32Values().begin());
    return array;
}

MLMultiArray lengthInput(const std::string& reference)
{
    MLMultiArray array({ 1 }, MLMultiArrayDataType::int32);
    array.int32Values()[0] = static_cast<std::int32_t>(references().at(reference).values.at(0));
    return array;
}

MLDictionaryFeatureProvider step(const MLModel& model, const std::string& prefix)
{
    MLDictionaryFeatureProvider::Dictionary inputs;
    for (const char* name : { "chunk", "spkcache", "fifo" }) {
        inputs.emplace(name, MLFeatureValue(floatInput(model, name, prefix + name)));
        inputs.emplace(std::string(name) + "_lengths", MLFeatureValue(lengthInput(prefix + name + "_lengths")));
    }
    return MLDictionaryFeatureProvider(std::move(inputs));
}

float largestDifference(std::span<const float> got, const std::vector<float>& want, std::size_t count)
{
    float largest = 0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, std::abs(got[i] - want[i]));
    return largest;
}

// Preds and valid embedding rows against the three reference cases; returns the largest differences.
std::pair<float, float> compareWithReferences(MLModel& model)
{
    float worstPreds = 0, worstEmbeddings = 0;
    for (int index = 0; index < 3; ++index) {
        const std::string prefix = "case" + std::to_string(index) + "/";
        SCOPED_TRACE(prefix);
        const auto result = model.prediction(step(model, prefix));
        const MLMultiArray& preds = *result.featureValue("speaker_preds_out")->multiArrayValue();
        const MLMultiArray& embeddings = *result.featureValue("chunk_pre_encoder_embs_out")->multiArrayValue();
        const int valid = result.featureValue("chunk_pre_encoder_lengths_out")->multiArrayValue()->int32Values()[0];

        const auto& wantPreds = references().at(prefix + "speaker_preds_out");
        const auto& wantEmbeddings = references().at(prefix + "chunk_pre_encoder_embs_out");
        EXPECT_EQ(valid, static_cast<int>(references().at(prefix + "chunk_pre_encoder_lengths_out").values.at(0)));
        EXPECT_EQ(preds.shape(), std::vector<std::int64_t>(wantPreds.shape.begin(), wantPreds.shape.end()));
        EXPECT_EQ(
            embeddings.shape(), std::vector<std::int64_t>(wantEmbeddings.shape.begin(), wantEmbeddings.shape.end()));
        if (preds.count() != static_cast<std::size_t>(wantPreds.elementCount()) || embeddings.shape().size() != 3)
            continue;
        worstPreds = std::max(worstPreds, largestDifference(preds.float32Values(), wantPreds.floats(), preds.count()));
        // Rows at or past the valid length are never read.
        const auto validValues = static_cast<std::size_t>(valid * embeddings.shape()[2]);
        worstEmbeddings = std::max(
            worstEmbeddings, largestDifference(embeddings.float32Values(), wantEmbeddings.floats(), validValues));
    }
    return { worstPreds, worstEmbeddings };
}

class SortformerNetwork : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new Tavrin::Testing::TemporaryFolder();
        SpeechVAD::convertSortformerNemo(
            Tavrin::Testing::testDataDir() / "fixtures/sortformer/tiny.nemo", s_folder->path() / "sortformer");
        SpeechVAD::registerSortformerArchitecture();
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    static fs::path networkFolder() { return s_folder->path() / "sortformer" / SpeechVAD::sortformerNetworkFolderName; }

    static Tavrin::Testing::TemporaryFolder* s_folder;
};

Tavrin::Testing::TemporaryFolder* SortformerNetwork::s_folder = nullptr;

TEST_F(SortformerNetwork, theConvertedArchiveReproducesTheThreeReferenceStepsInFloat32)
{
    const auto model = MLModel::load(networkFolder(), MLComputeUnits::cpuOnly);
    const auto [preds, embeddings] = compareWithReferences(*model);
    EXPECT_LE(preds, 1e-4f);
    EXPECT_LE(embeddings, 1e-4f);
}

TEST_F(SortformerNetwork, theEightBitPathOfTheOtherComputeUnitsStaysCloseToTheReference)
{
    const auto model = MLModel::load(networkFolder(), MLComputeUnits::cpuAndNeuralEngine);
    const auto [preds, embeddings] = compareWithReferences(*model);
    EXPECT_LE(preds, 0.01f);
    EXPECT_LE(embeddings, 0.01f);
}

TEST_F(SortformerNetwork, lengthsOutsideTheirInputsAndAStepWithoutRowsAreRefused)
{
    const auto model = MLModel::load(networkFolder(), MLComputeUnits::cpuOnly);
    struct Case {
        const char* input;
        std::int32_t length;
        const char* message;
    };
    const Case cases[] = {
        { "chunk_lengths", 113, "chunk_lengths 113 is outside the 112 rows" },
        { "spkcache_lengths", -1, "spkcache_lengths -1 is outside the 188 rows" },
        { "fifo_lengths", 41, "fifo_lengths 41 is outside the 40 rows" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.input);
        MLDictionaryFeatureProvider::Dictionary inputs;
        for (const auto& feature : model->modelDescription().inputs) {
            MLMultiArray array(feature.shape, feature.dataType);
            if (feature.name == each.input)
                array.int32Values()[0] = each.length;
            inputs.emplace(feature.name, MLFeatureValue(std::move(array)));
        }
        try {
            model->prediction(MLDictionaryFeatureProvider(std::move(inputs)));
            ADD_FAILURE() << "accepted";
        } catch (const MLModelError& error) {
            EXPECT_NE(std::string(error.what()).find(each.message), std::string::npos) << error.what();
        }
    }
    MLDictionaryFeatureProvider::Dictionary empty;
    for (const auto& feature : model->modelDescription().inputs)
        empty.emplace(feature.name, MLFeatureValue(MLMultiArray(feature.shape, feature.dataType)));
    EXPECT_THROW(model->prediction(MLDictionaryFeatureProvider(std::move(empty))), MLModelError);
}

} // namespace

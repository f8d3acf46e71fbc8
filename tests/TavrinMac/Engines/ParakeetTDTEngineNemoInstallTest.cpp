// ParakeetTDTEngine installed the way a user installs it: the loopback hub serves the publisher's
// repository with the tiny archive under the real archive's name, the engine manager downloads and
// converts it, and the loaded encoder computes exactly what the folder made by make-parakeet-model
// from the same weights computes. A later start loads the converted folder without any request.
#include "Support/EngineManagerRig.h"
#include "ParakeetASR/Networks/ParakeetModelFolder.h"
#include "ParakeetASR/ParakeetASRModel.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/Engines/ParakeetTDTEngine.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/Tensor/Safetensors.h"
#include "Support/Files.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace TavrinMac;
using namespace Tavrin::Testing;
namespace fs = std::filesystem;

namespace {

const std::string publisherRepository = "nvidia/parakeet-tdt-0.6b-v3";
const std::string archiveName = "parakeet-tdt-0.6b-v3.nemo";

std::vector<float> encode(
    const std::function<Platform::ModelRuntime::MLDictionaryFeatureProvider(Platform::ModelRuntime::MLMultiArray)>& run)
{
    const fs::path tiny = fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/parakeet/tiny-random";
    const auto reference = Platform::Tensor::Safetensors::load(tiny / "reference.safetensors");
    Platform::ModelRuntime::MLMultiArray mel({ 1, 128, 200 }, Platform::ModelRuntime::MLMultiArrayDataType::float16);
    mel.setFloatValues(reference.tensors.at("mel_bucket").toFloats());
    const auto outputs = run(std::move(mel));
    const Platform::ModelRuntime::MLFeatureValue* encoded = outputs.featureValue("encoded");
    EXPECT_TRUE(encoded && encoded->multiArrayValue());
    return encoded && encoded->multiArrayValue() ? encoded->multiArrayValue()->floatValues() : std::vector<float> {};
}

TEST(ParakeetTDTEngineNemoInstall, downloadsConvertsAndLoadsThePublishedArchiveThenStartsWithoutARequest)
{
    Tavrin::Testing::ScopedModelCache cache;
    Tavrin::Testing::LoopbackHub hub;
    hub.addFile(publisherRepository, archiveName,
        Tavrin::Testing::fileText(
            fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/parakeet/tiny-random-nemo/tiny-random.nemo"));
    auto requests = [&] {
        return hub.hits(Tavrin::Testing::LoopbackHub::listingPath(publisherRepository))
            + hub.hits(Tavrin::Testing::LoopbackHub::filePath(publisherRepository, archiveName));
    };

    // The recogniser's reports: the conversion is a stage of its own, at the fraction the engine
    // reports as preparing.
    std::vector<std::pair<double, std::string>> reports;
    auto recording = [&](ParakeetASR::ParakeetASRModel::ProgressHandler progress) {
        return [&reports, progress](double fraction, const std::string& status) {
            reports.emplace_back(fraction, status);
            if (progress)
                progress(fraction, status);
        };
    };
    std::vector<float> installed;
    {
        EngineManagerRig rig;
        rig.factory->parakeetLoader
            = [&](std::string modelId, ParakeetASR::ParakeetASRModel::ProgressHandler progress) {
                  return ParakeetASR::ParakeetASRModel::fromPretrained(
                      rig.queue, std::move(modelId), recording(std::move(progress)), hub.endpoint());
              };
        EngineManager& manager = rig.start();
        auto download = rig.run(manager.download(EngineID::parakeetTDT));
        ASSERT_TRUE(download.outcome->done);
        ASSERT_FALSE(download.outcome->error);
        ASSERT_TRUE(manager.parakeetEngine() && manager.parakeetEngine()->model());
        EXPECT_EQ(manager.parakeetEngine()->model()->config().vocabSize, 40);
        EXPECT_GE(requests(), 2);
        EXPECT_NE(std::find(reports.begin(), reports.end(), std::pair<double, std::string>(0.7, "Preparing model...")),
            reports.end());
        installed = encode([&](Platform::ModelRuntime::MLMultiArray mel) {
            return manager.parakeetEngine()->model()->runEncoder(std::move(mel), 113);
        });
    }
    const fs::path folder = cache.modelFolder(publisherRepository);
    EXPECT_FALSE(fs::exists(folder / archiveName));
    EXPECT_FALSE(fs::exists(folder / ".partial"));

    // The folder the tool makes from the same weights as a safetensors checkpoint computes the same, on the
    // compute units the engine loads its encoder with.
    Tavrin::Testing::TemporaryFolder made;
    ParakeetASR::Networks::ParakeetModelFolder::make(fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/parakeet/tiny-random",
        made.path(), ParakeetASR::Networks::ParakeetModelFolder::WeightFormat::int8);
    const std::vector<float> expected = encode([&](Platform::ModelRuntime::MLMultiArray mel) {
        Platform::ModelRuntime::MLMultiArray length({ 1 }, Platform::ModelRuntime::MLMultiArrayDataType::int32);
        length.int32Values()[0] = 113;
        auto encoder = Platform::ModelRuntime::MLModel::load(
            made.path() / "encoder.mlmodelc", Platform::ModelRuntime::MLComputeUnits::all);
        return encoder->prediction(Platform::ModelRuntime::MLDictionaryFeatureProvider(
            { { "mel", Platform::ModelRuntime::MLFeatureValue(mel) },
                { "length", Platform::ModelRuntime::MLFeatureValue(length) } }));
    });
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(installed, expected);

    // A later start of the application loads the installed engine from the converted folder.
    const int before = requests();
    EngineManagerRig restarted;
    reports.clear();
    restarted.factory->parakeetLoader
        = [&](std::string modelId, ParakeetASR::ParakeetASRModel::ProgressHandler progress) {
              return ParakeetASR::ParakeetASRModel::fromPretrained(
                  restarted.queue, std::move(modelId), recording(std::move(progress)), hub.endpoint());
          };
    restarted.storeInstalled({ "parakeetTDT" });
    EngineManager& manager = restarted.start();
    auto load = restarted.run(manager.loadEngineIfInstalled(EngineID::parakeetTDT));
    ASSERT_TRUE(load.outcome->done);
    ASSERT_FALSE(load.outcome->error);
    ASSERT_TRUE(manager.parakeetEngine() && manager.parakeetEngine()->model());
    EXPECT_EQ(requests(), before);
    EXPECT_FALSE(reports.empty());
    for (const auto& [fraction, status] : reports)
        EXPECT_NE(status, "Preparing model...");
}

} // namespace

namespace {

TEST(ParakeetTDTEngineNemoInstall, anArchiveThatCannotBeConvertedFailsTheInstallAndLeavesNothingInTheCache)
{
    Tavrin::Testing::ScopedModelCache cache;
    Tavrin::Testing::LoopbackHub hub;
    hub.addFile(publisherRepository, archiveName, "not a tar archive, only its name");
    EngineManagerRig rig;
    rig.factory->parakeetLoader = [&](std::string modelId, ParakeetASR::ParakeetASRModel::ProgressHandler progress) {
        return ParakeetASR::ParakeetASRModel::fromPretrained(
            rig.queue, std::move(modelId), std::move(progress), hub.endpoint());
    };
    EngineManager& manager = rig.start();
    auto download = rig.run(manager.download(EngineID::parakeetTDT));
    ASSERT_TRUE(download.outcome->done);
    EXPECT_TRUE(download.outcome->error);
    EXPECT_FALSE(manager.parakeetEngine());
    EXPECT_EQ(Tavrin::Testing::regularFilesBelow(cache.modelFolder(publisherRepository)), std::set<std::string> {});
}

TEST(ParakeetTDTEngineNemoInstall, aFailedDownloadSaysWhatTheUserCanActOnAndNamesThePublishersRepository)
{
    std::string closedEndpoint;
    {
        LoopbackHub gone;
        closedEndpoint = gone.endpoint(); // nothing listens there once it is gone
    }
    LoopbackHub empty; // reachable, but without the repository
    struct Case {
        const char* name;
        std::string endpoint;
        EngineDownloadError::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        { "hub unreachable", closedEndpoint, EngineDownloadError::Kind::network,
            "Download failed. Check your internet connection and try again." },
        { "repository missing", empty.endpoint(), EngineDownloadError::Kind::unknown,
            "Download failed: Failed to load model '" + publisherRepository + "': Download failed (" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tavrin::Testing::ScopedModelCache cache;
        EngineManagerRig rig;
        rig.factory->parakeetLoader
            = [&](std::string modelId, ParakeetASR::ParakeetASRModel::ProgressHandler progress) {
                  return ParakeetASR::ParakeetASRModel::fromPretrained(
                      rig.queue, std::move(modelId), std::move(progress), c.endpoint);
              };
        EngineManager& manager = rig.start();
        auto download = rig.run(manager.download(EngineID::parakeetTDT));
        ASSERT_TRUE(download.outcome->done);
        ASSERT_TRUE(download.outcome->error);
        try {
            std::rethrow_exception(download.outcome->error);
        } catch (const EngineDownloadError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()).substr(0, c.text.size()), c.text) << error.what();
            EXPECT_EQ(std::string(error.what()).find(ParakeetTDTEngine::modelRepository()), std::string::npos)
                << error.what();
        } catch (...) {
            ADD_FAILURE() << "not an EngineDownloadError";
        }
        EXPECT_FALSE(manager.parakeetEngine());
    }
}

} // namespace

// SileroVADModel loading: local model folders and their failures, the compiled model folder maker, and
// fromPretrained() through the speech-model cache and a loopback model hub.
#include "SpeechVAD/VAD/SileroVADModel.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/Loading/DownloadError.h"
#include "MLXCommon/WeightLoadingError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/nn/UpdateError.h"
#include "SpeechVAD/VAD/SileroCompiledModel.h"

#include "Support/AsyncTestSupport.h"
#include "Support/SileroTestSupport.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/ThrownBy.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace SpeechVAD;
namespace fs = std::filesystem;
using Tavrin::Testing::TemporaryFolder;
using Tavrin::Testing::thrownBy;

namespace {

using Tavrin::Testing::fileText;

// Saves the shared weights after `change` has edited them.
void saveEditedWeights(
    const fs::path& file, const std::function<void(std::map<std::string, Platform::Tensor::Tensor>&)>& change)
{
    // The edit happens on tensors in memory and is saved to `file`, so the shared weights stay as
    // they are for other tests.
    auto tensors = Platform::Tensor::Safetensors::load(Tavrin::Testing::weightsFile()).tensors;
    change(tensors);
    // Lets callers name a file in a folder that does not exist yet.
    fs::create_directories(file.parent_path());
    Platform::Tensor::Safetensors::save(file, tensors);
}

} // namespace

TEST(SileroVADModelLoading, compiledModelFolderFailures)
{
    TemporaryFolder folder;
    // Reads the folder afresh on each call, so the same lambda serves every broken state below.
    auto loadCoreML = [&] { SileroVADModel::load(folder.path(), "owner/vad", SileroVADEngine::coreml); };

    // A folder holding only the float32 weights is no compiled model.
    Tavrin::Testing::fillModelFolder(folder.path(), SileroVADEngine::mlx);
    const fs::path modelPath = folder.path() / "silero_vad.mlmodelc";
    auto missing = thrownBy<AudioCommon::AudioModelError>(loadCoreML);
    EXPECT_EQ(missing.kind(), AudioCommon::AudioModelError::Kind::modelLoadFailed);
    // The message combines the id given by the caller with the full path that was looked for.
    EXPECT_EQ(std::string(missing.what()),
        "Failed to load model 'owner/vad': CoreML model not found at " + modelPath.string());

    struct Case {
        const char* name;
        // Damages a complete compiled folder in one place, just before the load.
        std::function<void()> breakIt;
        const char* runtimeMessage;
    };
    const std::vector<Case> cases = {
        { "no model.json", [&] { fs::remove(modelPath / "model.json"); }, "No model.json" },
        { "unknown architecture",
            [&] {
                // Starts from the valid manifest and changes one field, so nothing else can cause
                // the failure.
                auto manifest = SileroCompiledModel::manifest();
                manifest.architecture = "silero-vad-v4";
                manifest.write(modelPath);
            },
            "unknown architecture 'silero-vad-v4'" },
        { "features off the contract",
            [&] {
                // The contract declares the first input, "audio", as float16; declaring float32
                // leaves the file readable but breaks the match with the network.
                auto manifest = SileroCompiledModel::manifest();
                manifest.description.inputs[0].dataType = Platform::ModelRuntime::MLMultiArrayDataType::float32;
                manifest.write(modelPath);
            },
            "the features do not match" },
        { "a weight missing",
            [&] {
                // Replaces the folder's weight file with a copy that lacks one tensor; the
                // manifest stays valid, so the failure comes from the weights.
                saveEditedWeights(modelPath / "model.safetensors", [](auto& tensors) { tensors.erase("lstm.Wh"); });
            },
            "lstm.Wh" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a newly built folder, so the damage of earlier cases does not carry over.
        fs::remove_all(modelPath);
        SileroCompiledModel::make(Tavrin::Testing::weightsFile(), modelPath);
        c.breakIt();
        auto error = thrownBy<AudioCommon::AudioModelError>(loadCoreML);
        EXPECT_EQ(error.kind(), AudioCommon::AudioModelError::Kind::modelLoadFailed);
        const std::string text = error.what();
        // Here the runtime's error is wrapped in an AudioModelError, with the runtime's text kept
        // inside the brackets. The comparison stops before the path, which differs from run to
        // run.
        EXPECT_EQ(
            text.rfind("Failed to load model 'owner/vad': Failed to load CoreML model (Cannot load model at '", 0), 0u)
            << text;
        // Searched for anywhere in the text, because the temporary path comes before it.
        EXPECT_NE(text.find(c.runtimeMessage), std::string::npos) << text;
    }
}

TEST(SileroVADModelLoading, weightFileFailures)
{
    TemporaryFolder folder;
    const fs::path weights = folder.path() / "model.safetensors";
    // Returns the model because the last step expects a successful load.
    auto loadMLX = [&] { return SileroVADModel::load(folder.path(), "owner/vad", SileroVADEngine::mlx); };

    auto none = thrownBy<MLXCommon::WeightLoadingError>(loadMLX);
    EXPECT_EQ(none.kind(), MLXCommon::WeightLoadingError::Kind::noWeightsFound);
    // The error carries the full path of the expected file, not just the folder.
    EXPECT_EQ(none.payload(), weights.string());

    // The temporary stream closes the file at the end of the statement, so the load sees the
    // complete text.
    std::ofstream(weights) << "not a safetensors file";
    thrownBy<Platform::Tensor::SafetensorsError>(loadMLX);

    // Overwrites the unreadable file with the full weights plus one tensor the network has no
    // place for.
    saveEditedWeights(
        weights, [](auto& tensors) { tensors.emplace("lstm.extra", Platform::Tensor::Tensor::zeros({ 1 })); });
    auto unknown = thrownBy<Platform::Tensor::nn::UpdateError>(loadMLX);
    // The error names the offending tensor, which tells this failure from others of the same type.
    EXPECT_EQ(unknown.key(), "lstm.extra");

    // Only names are checked: weights the file lacks keep their initial values.
    saveEditedWeights(weights, [](auto& tensors) { tensors.erase("decoder.bias"); });
    // The same kind of gap makes a compiled model fail to load, as the test above shows; this
    // engine accepts it.
    EXPECT_TRUE(loadMLX()->isLoaded());
}

TEST(SileroCompiledModel, makesAFolderTheRuntimeLoadsAndRefusesIncompleteWeights)
{
    TemporaryFolder folder;
    const fs::path destination = folder.path() / "silero_vad.mlmodelc";
    SileroCompiledModel::make(Tavrin::Testing::weightsFile(), destination);
    const auto manifest = Platform::ModelRuntime::CompiledModelManifest::read(destination);
    EXPECT_EQ(manifest.architecture, "silero-vad-v5");
    EXPECT_EQ(manifest.weightFiles, std::vector<std::string> { "model.safetensors" });
    // Asserted, since the checks below index the list.
    ASSERT_EQ(manifest.description.inputs.size(), 3u);
    EXPECT_EQ(manifest.description.inputs[0].name, "audio");
    EXPECT_EQ(manifest.description.inputs[0].shape, (std::vector<std::int64_t> { 1, 1, 576 }));
    EXPECT_EQ(manifest.description.inputs[0].dataType, Platform::ModelRuntime::MLMultiArrayDataType::float16);

    const fs::path incomplete = folder.path() / "incomplete.safetensors";
    // Unlike the direct loading of a weight file, making a compiled folder demands that every
    // tensor is present.
    saveEditedWeights(incomplete, [](auto& tensors) { tensors.erase("stft.weight"); });
    const fs::path other = folder.path() / "other.mlmodelc";
    auto error = thrownBy<Platform::Tensor::nn::UpdateError>([&] { SileroCompiledModel::make(incomplete, other); });
    EXPECT_EQ(error.key(), "stft.weight");
    // The failed call must leave no destination folder behind that could later be taken for a
    // usable model.
    EXPECT_FALSE(fs::exists(other));
}

namespace {

// The speech-model cache in a temporary folder, a loopback hub serving one repository per variant, and
// a loop with a manual work queue that runs the offloaded download and load on the test's thread.
class SileroFromPretrained : public testing::Test {
protected:
    void SetUp() override
    {
        // Needed only during setup: the hub is given the text of the files, not their paths.
        TemporaryFolder source;
        Tavrin::Testing::fillModelFolder(source.path(), SileroVADEngine::coreml);
        const fs::path compiled = source.path() / "silero_vad.mlmodelc";
        // Each repository holds only the files of its own engine, so a load that asked for the
        // wrong variant's files would not find them.
        m_hub.addFile("owner/vad-coreml", "config.json", "{}");
        m_hub.addFile("owner/vad-coreml", "silero_vad.mlmodelc/model.json", fileText(compiled / "model.json"));
        m_hub.addFile(
            "owner/vad-coreml", "silero_vad.mlmodelc/model.safetensors", fileText(compiled / "model.safetensors"));
        m_hub.addFile("owner/vad-mlx", "config.json", "{}");
        m_hub.addFile("owner/vad-mlx", "model.safetensors", fileText(Tavrin::Testing::weightsFile()));
    }

    struct Report {
        double fraction;
        std::string status;
    };

    // Runs a whole fromPretrained() call before returning, so tests can look at the outcome and
    // the reports straight away.
    Tavrin::Testing::Started<std::shared_ptr<SileroVADModel>> load(std::string repository, SileroVADEngine engine)
    {
        auto started = Tavrin::Testing::startCapturing(m_loop,
            SileroVADModel::fromPretrained(
                m_queue, std::move(repository), engine,
                [this](double fraction, const std::string& status) {
                    // Writes to the fixture through `this`, which outlives the call because the
                    // loop is run to its end below.
                    reports.push_back({ fraction, status });
                },
                m_hub.endpoint()));
        Tavrin::Testing::runToEnd(m_loop, m_queue, started);
        return started;
    }

    fs::path clientFolder(const std::string& repository) const { return m_cache.modelFolder(repository); }

    // Grows with every load, so a test that loads more than once has to clear it in between.
    std::vector<Report> reports;

private:
    // Declared first and so destroyed last, after the hub, the loop and the queue.
    Tavrin::Testing::ScopedModelCache m_cache;
    Tavrin::Testing::LoopbackHub m_hub;
    Platform::Async::ManualLoop m_loop;
    Platform::Async::ManualWorkQueue m_queue;
};

} // namespace

TEST_F(SileroFromPretrained, downloadsThenLoadsEachVariantReportingInOrder)
{
    struct Case {
        SileroVADEngine engine;
        std::string repository;
        std::string downloading;
        std::string loading;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        { SileroVADEngine::coreml, "owner/vad-coreml", "Downloading CoreML model...", "Loading CoreML model...",
            { "config.json", "silero_vad.mlmodelc/model.json", "silero_vad.mlmodelc/model.safetensors" } },
        { SileroVADEngine::mlx, "owner/vad-mlx", "Downloading weights...", "Loading model...",
            { "config.json", "model.safetensors" } },
    };
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::speechWav());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repository);
        reports.clear();
        auto started = load(c.repository, c.engine);
        // Order matters: finished, then without error, and only then is the value dereferenced.
        ASSERT_TRUE(started.outcome->done);
        ASSERT_FALSE(started.outcome->error) << AudioCommon::AudioModelError::describe(started.outcome->error);
        const std::shared_ptr<SileroVADModel>& model = *started.outcome->value;
        EXPECT_EQ(model->engine(), c.engine);
        EXPECT_TRUE(model->isLoaded());
        // Samples 48000–48511 lie in a spoken part of the recording, so a value above 0.5 shows
        // that the downloaded weights really are in use.
        EXPECT_GT(model->processChunk(std::span(audio).subspan(48000, 512)), 0.5f);
        // Loaded from the folder it was downloaded into.
        for (const std::string& file : c.files)
            EXPECT_TRUE(fs::is_regular_file(clientFolder(c.repository) / file)) << file;

        ASSERT_GE(reports.size(), 4u);
        // The first report has the same text for both engines; the text that depends on the engine
        // starts with the second.
        EXPECT_EQ(reports.front().status, "Downloading model...");
        EXPECT_EQ(reports.front().fraction, 0.0);
        double last = 0.0;
        // Looks at the download steps only, leaving out the first report and the last two. With
        // four reports just index 1 is checked.
        for (std::size_t i = 1; i + 2 < reports.size(); ++i) {
            EXPECT_EQ(reports[i].status, c.downloading);
            EXPECT_GE(reports[i].fraction, last);
            EXPECT_LE(reports[i].fraction, 0.8);
            // Kept for the next step's comparison, so fractions may repeat but not fall.
            last = reports[i].fraction;
        }
        // `last` comes from the download steps alone, so 0.8 is reported twice: once to end the
        // download and once with the loading text.
        EXPECT_DOUBLE_EQ(last, 0.8) << "the download completes at 0.8";
        EXPECT_EQ(reports[reports.size() - 2].status, c.loading);
        EXPECT_DOUBLE_EQ(reports[reports.size() - 2].fraction, 0.8);
        EXPECT_EQ(reports.back().status, "Ready");
        EXPECT_EQ(reports.back().fraction, 1.0);
    }
}

TEST_F(SileroFromPretrained, aRepositoryTheHubDoesNotHaveFailsTheDownload)
{
    auto started = load("owner/missing", SileroVADEngine::coreml);
    // A failed run also counts as done; the error is stored in the outcome and not thrown by
    // load().
    ASSERT_TRUE(started.outcome->done);
    try {
        std::rethrow_exception(started.outcome->error);
    } catch (const AudioCommon::DownloadError& error) {
        EXPECT_EQ(error.kind(), AudioCommon::DownloadError::Kind::failedToDownload);
        // Only the beginning is fixed, with the repository's name in it; the reason after it is
        // left open.
        EXPECT_EQ(std::string(error.what()).rfind("Failed to download: owner/missing: ", 0), 0u) << error.what();
    } catch (const std::exception& other) {
        // Any other exception is reported with its text, which says more than an uncaught one.
        ADD_FAILURE() << "another error: " << other.what();
    }
    // The opening report at fraction 0 comes before anything is fetched, so it appears even when
    // the repository does not exist.
    EXPECT_EQ(reports.size(), 1u) << "only the first report precedes the failed download";
}

TEST(SileroVADModel, defaultRepositories)
{
    const std::string mlx = SileroVADModel::defaultModelId(SileroVADEngine::mlx);
    const std::string coreml = SileroVADModel::defaultModelId(SileroVADEngine::coreml);
    // Checks the ending only, so the owner in front of the slash is not tied to a fixed name here.
    EXPECT_TRUE(mlx.ends_with("/Silero-VAD-v5-MLX")) << mlx;
    EXPECT_TRUE(coreml.ends_with("/Silero-VAD-v5-CoreML")) << coreml;
    // Compares the parts before the slash: both variants must come from the same owner, whichever
    // it is.
    EXPECT_EQ(mlx.substr(0, mlx.find('/')), coreml.substr(0, coreml.find('/')));
}

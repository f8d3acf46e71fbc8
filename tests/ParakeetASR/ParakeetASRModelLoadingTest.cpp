// ParakeetASRModel::fromPretrained(): through the speech-model cache and a loopback model hub serving a
// repository of scripted networks; progress, missing parts, hostile listings and offline loading.
#include "ParakeetASR/ParakeetASRModel.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/Loading/DownloadError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/ModelRuntime/MLModel.h"

#include "ParakeetTestSupport.h"
#include "Support/AsyncTestSupport.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace Tavrin::Testing;
using AudioCommon::AudioModelError;
using ParakeetASR::ParakeetASRModel;
using ParakeetASR::ParakeetConfig;
using Tavrin::Testing::LoopbackHub;

namespace {

// Loads a ParakeetASRModel end to end from a scripted hub into a scoped cache, and checks both the
// finished model and the steps on the way. A test fills the hub with `serve()`; `load()` then
// starts `fromPretrained()` and drives its loop and queue until the outcome is done, collecting
// progress in `reports`. The outcome holds a model or an exception, which the tests rethrow to
// examine its type and text. The cache lives as long as the fixture, so a second `load()` in one
// test meets the files of the first.
const char* const repository = "owner/parakeet";
// The "▁" marks the start of a word: tokens 280 and 281 in a row decode to "hello world", with a
// space between the words and none in front.
const char* const vocabularyJson = R"({"280": "▁hello", "281": "▁world"})";

using Tavrin::Testing::regularFilesBelow;

// Rethrows because an exception_ptr gives no other access to its message. The pointer must not be
// null, and an exception not derived from std::exception passes on to the caller.
std::string rethrownText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

class ParakeetFromPretrained : public testing::Test {
protected:
    void SetUp() override
    {
        m_hub.emplace();
        // Kept as a copy because `load()` still needs the address after `stopHub()` has emptied
        // the optional.
        m_endpoint = m_hub->endpoint();
    }

    void serve(const std::map<std::string, std::string>& files, const std::string& repo = repository)
    {
        for (const auto& [path, content] : files)
            m_hub->addFile(repo, path, content);
    }

    // Runs fromPretrained() to its end; the manual queue runs the offloaded work on this thread.
    Tavrin::Testing::Started<std::shared_ptr<ParakeetASRModel>> load(
        bool withProgress = true, const std::string& repo = repository)
    {
        // Clearing first means the reports checked after a second `load()` belong to that run
        // alone.
        reports.clear();
        ParakeetASRModel::ProgressHandler handler;
        // Without progress the handler stays an empty std::function, which fromPretrained() has to
        // accept.
        if (withProgress)
            handler = [this](double fraction, const std::string& status) { reports.emplace_back(fraction, status); };
        auto started = Tavrin::Testing::startCapturing(
            m_loop, ParakeetASRModel::fromPretrained(m_queue, repo, handler, m_endpoint));
        Tavrin::Testing::runToEnd(m_loop, m_queue, started);
        EXPECT_TRUE(started.outcome->done);
        return started;
    }

    fs::path modelFolder() const { return m_cache.modelFolder(repository); }
    fs::path cacheRoot() const { return m_cache.path(); }
    void stopHub() { m_hub.reset(); }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    // Declared after `script` because members are initialised in order of declaration and this one
    // is built from it.
    ScriptedNetworks networks { script };
    std::vector<std::pair<double, std::string>> reports;
    std::optional<LoopbackHub> m_hub;

private:
    Tavrin::Testing::ScopedModelCache m_cache;
    std::string m_endpoint;
    Platform::Async::ManualLoop m_loop;
    Platform::Async::ManualWorkQueue m_queue;
};

} // namespace

TEST_F(ParakeetFromPretrained, downloadsThenLoadsReportingEachStepInOrder)
{
    ParakeetConfig config = smallConfig();
    config.preEmphasis = 0.9f;
    serve(repositoryFiles(config, vocabularyJson));
    auto started = load();
    // The streamed text is evaluated only when the assertion fails, so `rethrownText()` is not
    // reached with a null pointer here.
    ASSERT_FALSE(started.outcome->error) << rethrownText(started.outcome->error);
    const std::shared_ptr<ParakeetASRModel>& model = *started.outcome->value;
    EXPECT_TRUE(model->isLoaded());
    EXPECT_EQ(model->config(), config);
    EXPECT_EQ(model->melPreprocessor().config(), config);
    EXPECT_EQ(model->vocabulary().idToToken.size(), 2u);
    EXPECT_EQ(model->lastConfidence(), 0.0f);
    EXPECT_EQ(model->encoder()->computeUnits(), Platform::ModelRuntime::MLComputeUnits::all);
    EXPECT_EQ(model->decoder()->computeUnits(), Platform::ModelRuntime::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(model->joint()->computeUnits(), Platform::ModelRuntime::MLComputeUnits::cpuAndNeuralEngine);
    // Eight files are config.json, vocab.json, and a model.json and model.safetensors for each of
    // the three networks.
    EXPECT_EQ(regularFilesBelow(modelFolder()).size(), 8u) << "loaded from the folder it was downloaded into";

    // Six reports belong to loading, so eight leave at least two for the download. That keeps the
    // subtraction below from wrapping round and lets the loop run at least once; with exactly
    // eight, it checks index 1 only.
    ASSERT_GE(reports.size(), 8u);
    EXPECT_EQ(reports.front(), (std::pair<double, std::string> { 0.0, "Downloading model..." }));
    double last = 0.0;
    const std::size_t downloadReports = reports.size() - 6;
    for (std::size_t i = 1; i < downloadReports; ++i) {
        EXPECT_EQ(reports[i].second, "Downloading model...");
        // The number of download reports is not fixed, so only their order is checked: fractions
        // may repeat but not fall.
        EXPECT_GE(reports[i].first, last);
        last = reports[i].first;
    }
    EXPECT_DOUBLE_EQ(last, 0.7) << "the download completes at 0.7";
    const std::vector<std::pair<double, std::string>> loading(reports.begin() + downloadReports, reports.end());
    const std::vector<std::pair<double, std::string>> expected {
        { 0.7, "Loading configuration..." },
        { 0.75, "Loading vocabulary..." },
        { 0.8, "Loading CoreML models..." },
        { 0.9, "Loading decoder..." },
        { 0.95, "Loading joint network..." },
        { 1.0, "Model loaded" },
    };
    EXPECT_EQ(loading, expected);

    // The model transcribes with the downloaded networks.
    script->steps[0] = { { 280, 10.0f, 1 } };
    // Each entry gives a token, its score and a third value of 1. The two tokens sit on successive
    // steps and come out as the two words in that order.
    script->steps[1] = { { 281, 10.0f, 1 } };
    const std::vector<float> audio(16'000, 0.01f);
    EXPECT_EQ(model->transcribe(audio, 16'000), "hello world");
}

TEST_F(ParakeetFromPretrained, aRepositoryWithoutConfigurationUsesTheBuiltInOne)
{
    // Built-in sizes, without progress reports.
    serve(repositoryFiles(ParakeetConfig::defaultConfig, vocabularyJson, false));
    std::vector<std::string> debug;
    Platform::Foundation::Logger::setMinimumLevel(Platform::Foundation::LogLevel::debug);
    // The sink holds a reference to the local `debug`, so it has to be replaced before that vector
    // goes out of scope.
    auto previous = Platform::Foundation::Logger::setSink(
        [&debug](const Platform::Foundation::LogRecord& record) { debug.push_back(record.message); });
    auto started = load(false);
    // Sink and level are put back before the first ASSERT, which returns from the test on failure
    // and would otherwise leave the sink pointing at a dead vector.
    Platform::Foundation::Logger::setSink(previous);
    Platform::Foundation::Logger::setMinimumLevel(Platform::Foundation::LogLevel::info);
    ASSERT_FALSE(started.outcome->error) << rethrownText(started.outcome->error);
    EXPECT_EQ((*started.outcome->value)->config(), ParakeetConfig::defaultConfig);
    EXPECT_TRUE(reports.empty());
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Using default config"), debug.end());
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Loaded vocabulary: 2 tokens"), debug.end());
    EXPECT_NE(
        std::find(debug.begin(), debug.end(), "Loaded CoreML model: joint (compute: cpuAndNeuralEngine)"), debug.end());
}

TEST_F(ParakeetFromPretrained, aMissingJointNetworkFailsAfterTheOthersLoadedNamingIt)
{
    auto files = repositoryFiles(smallConfig(), vocabularyJson);
    // Both files go, so the hub lists nothing under joint.mlmodelc and the download itself still
    // succeeds. The gap shows only when the joint network is loaded.
    files.erase("joint.mlmodelc/model.json");
    files.erase("joint.mlmodelc/model.safetensors");
    serve(files);
    auto started = load();
    ASSERT_TRUE(started.outcome->error);
    const std::string path = (modelFolder() / "joint.mlmodelc").string();
    try {
        // An error of another type is not caught below; it leaves the test body and GoogleTest
        // records it as a failure.
        std::rethrow_exception(started.outcome->error);
    } catch (const AudioModelError& error) {
        EXPECT_EQ(error.kind(), AudioModelError::Kind::modelLoadFailed);
        EXPECT_EQ(std::string(error.what()), "Failed to load model 'joint': CoreML model not found at " + path);
    }
    ASSERT_GE(reports.size(), 2u);
    // The step is reported before it is tried, so the last report names the step that failed, and
    // 1.0 is not reached.
    EXPECT_EQ(reports.back(), (std::pair<double, std::string> { 0.95, "Loading joint network..." }));
    EXPECT_TRUE(fs::exists(modelFolder() / "encoder.mlmodelc/model.json")) << "downloaded files stay";
}

TEST_F(ParakeetFromPretrained, partsThatCannotBeReadFailWithTheirOwnReasons)
{
    // Each case has a repository name of its own, so no case finds the files another one left in
    // the cache. Only the start of the message is compared, as the rest carries details from the
    // underlying error.
    struct Case {
        const char* repository;
        std::function<void(std::map<std::string, std::string>&)> change;
        std::string messageStart;
    };
    const Case cases[] = {
        { "owner/bad-vocabulary", [](auto& files) { files["vocab.json"] = "[1, 2]"; },
            "Failed to load model 'owner/bad-vocabulary': Failed to load vocabulary (" },
        { "owner/bad-network", [](auto& files) { files["decoder.mlmodelc/model.json"] = "{}"; },
            "Failed to load model 'decoder': Failed to compile/load CoreML model (Cannot load model at '" },
        { "owner/missing", [](auto& files) { files.clear(); },
            "Failed to load model 'owner/missing': Download failed (Failed to download: owner/missing: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repository);
        auto files = repositoryFiles(smallConfig(), vocabularyJson);
        c.change(files);
        serve(files, c.repository);
        auto started = load(true, c.repository);
        ASSERT_TRUE(started.outcome->error);
        const std::string text = rethrownText(started.outcome->error);
        // rfind() with position 0 can match only at the very start, which makes this a prefix
        // test.
        EXPECT_EQ(text.rfind(c.messageStart, 0), 0u) << text;
    }

    // A configuration that does not decode ends loading with the JSON reader's own error.
    auto files = repositoryFiles(smallConfig(), vocabularyJson);
    // This is well-formed JSON with just one of the members, so it parses but does not decode.
    // Unlike the cases above, the error arrives without an AudioModelError around it.
    files["config.json"] = R"({"numMelBins": 128})";
    serve(files, "owner/bad-config");
    auto started = load(true, "owner/bad-config");
    EXPECT_THROW(std::rethrow_exception(started.outcome->error), nlohmann::json::exception);
}

TEST_F(ParakeetFromPretrained, aHostileListingIsRefusedAndWritesNothing)
{
    // The scripted listing pairs an ordinary file with a path whose "%2F" stands for an encoded
    // slash. Decoded, it goes into encoder.mlmodelc and then up three levels, which ends outside
    // the model folder.
    m_hub->setReply(LoopbackHub::listingPath(repository),
        { 200,
            "[{\"type\":\"file\",\"path\":\"vocab.json\",\"size\":2},"
            "{\"type\":\"file\",\"path\":\"encoder.mlmodelc/..%2F..%2F..%2Fevil\",\"size\":4}]",
            {} });
    auto started = load();
    ASSERT_TRUE(started.outcome->error);
    try {
        std::rethrow_exception(started.outcome->error);
    } catch (const AudioModelError& error) {
        EXPECT_EQ(error.kind(), AudioModelError::Kind::modelLoadFailed);
        const auto& payload = std::get<AudioModelError::ModelLoadFailed>(error.payload());
        EXPECT_EQ(payload.reason, "Download failed");
        // The refusal is wrapped: the outer error says that the model failed to load, and
        // `underlying` keeps the DownloadError that caused it.
        EXPECT_THROW(std::rethrow_exception(payload.underlying), AudioCommon::DownloadError);
    }
    // Looks below the cache root rather than the model folder, so a file placed beside that folder
    // would show too. The harmless vocab.json must be absent as well: one bad entry refuses the
    // whole listing.
    EXPECT_TRUE(regularFilesBelow(cacheRoot()).empty());
}

TEST_F(ParakeetFromPretrained, offlineAModelWhoseFilesArePresentLoadsWithoutTheHub)
{
    serve(repositoryFiles(smallConfig(), vocabularyJson));
    // This load is there to fill the cache while the hub still answers.
    ASSERT_FALSE(load().outcome->error);
    const std::set<std::string> downloaded = regularFilesBelow(modelFolder());
    stopHub();

    auto started = load();
    ASSERT_FALSE(started.outcome->error) << rethrownText(started.outcome->error);
    EXPECT_TRUE((*started.outcome->value)->isLoaded());
    // The same set of names means that the offline load neither added nor removed files.
    EXPECT_EQ(regularFilesBelow(modelFolder()), downloaded);
    EXPECT_EQ(reports.back(), (std::pair<double, std::string> { 1.0, "Model loaded" }));

    // Without one of the networks the cache cannot stand in for the hub.
    fs::remove_all(modelFolder() / "joint.mlmodelc");
    started = load();
    ASSERT_TRUE(started.outcome->error);
    EXPECT_NE(rethrownText(started.outcome->error).find("Download failed"), std::string::npos);
}

#include "TavrinMac/Engines/VentriqEngine.h"

#include "Support/EngineTestDoubles.h"
#include "Support/AsyncTestSupport.h"
#include "TavrinMac/Engines/EngineError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Platform::Async::ManualLoop;
using Platform::Locale::Locale;
using Tavrin::Testing::startCapturing;

namespace {

struct VentriqRig {
    ManualLoop loop;
    std::shared_ptr<FakeVentriqModelStore> store = std::make_shared<FakeVentriqModelStore>();
    ScriptedVentriqFactory factory;
    std::shared_ptr<VentriqEngine> engine = std::make_shared<VentriqEngine>(store, factory.factory());

    void loadInstalled()
    {
        store->installed = "/models/variant";
        auto load = startCapturing(loop, engine->loadInstalled());
        loop.runUntilIdle();
        ASSERT_TRUE(load.outcome->done && !load.outcome->error);
    }
};

} // namespace

TEST(VentriqEngine, bothLoadingPathsBuildTheSameFixedConfiguration)
{
    Ventriq::VentriqConfig config
        = VentriqEngine::makeConfig("/data/VentriqModels/openai_whisper-large-v3-v20240930_turbo_632MB");
    EXPECT_EQ(config.model, "openai_whisper-large-v3-v20240930_turbo_632MB");
    EXPECT_EQ(config.modelFolder, "/data/VentriqModels/openai_whisper-large-v3-v20240930_turbo_632MB");
    EXPECT_FALSE(
        config.downloadBase || config.modelRepo || config.modelToken || config.modelEndpoint || config.tokenizerFolder);
    EXPECT_FALSE(config.computeOptions || config.audioInputConfig || config.audioProcessor || config.featureExtractor
        || config.audioEncoder || config.textDecoder || config.logitsFilters || config.segmentSeeker
        || config.voiceActivityDetector);
    EXPECT_FALSE(config.verbose);
    EXPECT_EQ(config.logLevel, CorvaneCore::Logging::LogLevel::info);
    EXPECT_EQ(config.prewarm, true);
    EXPECT_EQ(config.load, true);
    EXPECT_FALSE(config.download);
    EXPECT_FALSE(config.useBackgroundDownloadSession);
}

TEST(VentriqEngine, decodesInTheLocalesLanguageWithTheFixedOptions)
{
    const std::pair<std::string, std::string> cases[]
        = { { "de_CH", "de" }, { "en_US", "en" }, { "", "en" }, { "_US", "en" }, { "nb_NO", "no" }, { "jv_ID", "jw" } };
    for (const auto& [identifier, language] : cases) {
        SCOPED_TRACE(identifier);
        Ventriq::DecodingOptions o = VentriqEngine::makeDecodingOptions(Locale(identifier));
        EXPECT_EQ(o.language, language);
        EXPECT_EQ(o.task, Ventriq::DecodingTask::transcribe);
        EXPECT_FALSE(o.verbose);
        EXPECT_EQ(o.temperature, 0.0f);
        EXPECT_EQ(o.temperatureIncrementOnFallback, 0.2f);
        EXPECT_EQ(o.temperatureFallbackCount, 5);
        EXPECT_EQ(o.sampleLength, 224);
        EXPECT_EQ(o.topK, 5);
        EXPECT_TRUE(o.usePrefillPrompt && o.usePrefillCache);
        EXPECT_FALSE(o.detectLanguage);
        EXPECT_FALSE(o.skipSpecialTokens || o.withoutTimestamps || o.wordTimestamps || o.suppressBlank);
        EXPECT_FALSE(
            o.maxInitialTimestamp || o.maxWindowSeek || o.promptTokens || o.prefixTokens || o.chunkingStrategy);
        EXPECT_TRUE(o.clipTimestamps.empty() && o.supressTokens.empty());
        EXPECT_EQ(o.windowClipTime, 1.0f);
        EXPECT_EQ(o.compressionRatioThreshold, 2.4f);
        EXPECT_EQ(o.logProbThreshold, -1.0f);
        EXPECT_EQ(o.firstTokenLogProbThreshold, -1.5f);
        EXPECT_EQ(o.noSpeechThreshold, 0.6f);
        EXPECT_EQ(o.concurrentWorkerCount, 16);
    }
}

TEST(VentriqEngine, joinsResultTextsWithSpacesAndTrimsOnlySpacesAndTabs)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        { { " Hello", "world " }, "Hello world" },
        { { "\tone\t" }, "one" },
        { { "\nline", "end\n" }, "\nline end\n" },
        { { "", "" }, "" },
        { {}, "" },
    };
    for (const auto& [texts, expected] : cases) {
        VentriqRig rig;
        rig.loadInstalled();
        rig.factory.facade->texts = texts;
        auto call = startCapturing(rig.loop, rig.engine->transcribeAudio({ 0.1f, 0.2f }, 16'000, Locale("en_US")));
        rig.loop.runUntilIdle();
        ASSERT_TRUE(call.outcome->value);
        EXPECT_EQ(*call.outcome->value, expected);
    }
}

TEST(VentriqEngine, resamplesOtherRatesAndPassesSixteenKilohertzUnchanged)
{
    VentriqRig rig;
    rig.loadInstalled();
    rig.factory.facade->texts = { "x" };
    std::vector<float> native(16'000);
    for (std::size_t i = 0; i < native.size(); ++i)
        native[i] = static_cast<float>(i);
    auto first = startCapturing(rig.loop, rig.engine->transcribeAudio(native, 16'000, Locale("de_CH")));
    auto second = startCapturing(
        rig.loop, rig.engine->transcribeAudio(std::vector<float>(32'000, 0.5f), 32'000, Locale("de_CH")));
    rig.loop.runUntilIdle();
    ASSERT_TRUE(first.outcome->value && second.outcome->value);
    ASSERT_EQ(rig.factory.facade->audio.size(), 2u);
    EXPECT_EQ(rig.factory.facade->audio[0], native);
    EXPECT_EQ(rig.factory.facade->audio[1].size(), 16'000u);
    EXPECT_EQ(rig.factory.facade->options[0]->language, "de");
    EXPECT_EQ(rig.factory.facade->callbacksGiven, 0);
}

TEST(VentriqEngine, downloadReportsScaledDownloadPhaseThenLoadPhase)
{
    VentriqRig rig;
    rig.store->fractions = { 0.0, 0.5, 1.0 };
    std::vector<std::pair<std::string, double>> reports;
    bool pipeSetAtFinalReport = false;
    auto load = startCapturing(rig.loop, rig.engine->downloadAndLoad([&](const std::string& phase, double f) {
        reports.emplace_back(phase, f);
        pipeSetAtFinalReport = rig.engine->pipe() != nullptr;
    }));
    rig.loop.runUntilIdle();
    ASSERT_TRUE(load.outcome->done && !load.outcome->error);
    const std::vector<std::pair<std::string, double>> expected { { "download", 0.0 }, { "download", 0.45 },
        { "download", 0.9 }, { "load", 0.9 }, { "load", 1.0 } };
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].first, expected[i].first);
        EXPECT_NEAR(reports[i].second, expected[i].second, 1e-12);
    }
    EXPECT_TRUE(pipeSetAtFinalReport);
    ASSERT_EQ(rig.factory.configs.size(), 1u);
    EXPECT_EQ(rig.factory.configs[0].modelFolder, "/models/openai_whisper-large-v3-v20240930_turbo_632MB");
}

TEST(VentriqEngine, aStoreConvertingItsDownloadReportsTheLoadPhaseAlready)
{
    VentriqRig rig;
    rig.store->fractions = { 1.0 };
    rig.store->reportsPreparing = true;
    std::vector<std::pair<std::string, double>> reports;
    auto load = startCapturing(rig.loop,
        rig.engine->downloadAndLoad([&](const std::string& phase, double f) { reports.emplace_back(phase, f); }));
    rig.loop.runUntilIdle();
    ASSERT_TRUE(load.outcome->done && !load.outcome->error);
    const std::vector<std::pair<std::string, double>> expected { { "download", 0.9 }, { "load", 0.9 }, { "load", 0.9 },
        { "load", 1.0 } };
    EXPECT_EQ(reports, expected);
}

TEST(VentriqEngine, failuresLeaveThePipelineAsItWas)
{
    VentriqRig rig;
    // No installed folder: modelNotLoaded, nothing created.
    auto missing = startCapturing(rig.loop, rig.engine->loadInstalled());
    rig.loop.runUntilIdle();
    ASSERT_TRUE(missing.outcome->error);
    EXPECT_THROW(std::rethrow_exception(missing.outcome->error), EngineError);
    EXPECT_FALSE(rig.engine->pipe());
    EXPECT_TRUE(rig.factory.configs.empty());

    auto noPipe = startCapturing(rig.loop, rig.engine->transcribeAudio({ 0.1f }, 16'000, Locale("en")));
    rig.loop.runUntilIdle();
    EXPECT_THROW(std::rethrow_exception(noPipe.outcome->error), EngineError);

    rig.loadInstalled();
    auto loaded = rig.engine->pipe();
    rig.factory.failure = std::make_exception_ptr(std::runtime_error("broken model files"));
    std::vector<std::string> phases;
    auto reload = startCapturing(
        rig.loop, rig.engine->downloadAndLoad([&](const std::string& phase, double) { phases.push_back(phase); }));
    rig.loop.runUntilIdle();
    EXPECT_THROW(std::rethrow_exception(reload.outcome->error), std::runtime_error);
    EXPECT_EQ(rig.engine->pipe(), loaded);
    EXPECT_EQ(phases.back(), "load") << "the last report is the one before the facade was created";

    rig.factory.facade->failure = std::make_exception_ptr(std::logic_error("decoder failed"));
    auto failing = startCapturing(rig.loop, rig.engine->transcribeAudio({ 0.1f }, 16'000, Locale("en")));
    rig.loop.runUntilIdle();
    EXPECT_THROW(std::rethrow_exception(failing.outcome->error), std::logic_error);
}

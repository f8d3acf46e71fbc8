#include "AudioCommon/Loading/ModelLoader.h"

#include "AudioCommon/AudioSupportLog.h"
#include "AudioCommon/Protocols/MessageRole.h"
#include "AudioCommon/Protocols/PipelineTool.h"
#include "Support/AsyncTestSupport.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/OneShot.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Foundation/Logger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

using namespace AudioCommon;
using Platform::Async::CancellationError;
using Platform::Async::ManualLoop;
using Platform::Async::Task;
using Platform::Foundation::Logger;
using Platform::Foundation::LogRecord;
using Tavrin::Testing::startCapturing;

namespace {

struct FakeVad : StreamingVADProvider {
    int inputSampleRate() const override { return 16000; }
    int chunkSize() const override { return 512; }
    float processChunk(std::span<const float>) override { return 0; }
    void resetState() override { }
};

struct FakeRecognizer : SpeechRecognitionModel {
    int inputSampleRate() const override { return 16000; }
    std::string recognisedText(std::span<const float>, int) override { return {}; }
    TranscriptionResult recognisedResult(std::span<const float>, int) override { return {}; }
};

struct FakeVadAndRecognizer : FakeVad, FakeRecognizer { };

struct FakeSpeaker : SpeechGenerationModel {
    int sampleRate() const override { return 24000; }
    Task<std::vector<float>> generate(std::string, std::string) override { co_return std::vector<float> {}; }
    std::vector<std::string> supportedLanguages() const override { return { "en" }; }
};

// A load the test drives: it waits (in virtual time) until released or failed, and ends early with
// CancellationError when its task is cancelled, unless told to ignore cancellation.
struct Script {
    bool started = false;
    bool released = false;
    bool cancelled = false;
    bool ignoresCancellation = false;
    std::exception_ptr error;
    ModelSpec::Progress progress;
    Platform::Async::OneShot<bool> gate; // what a load that ignores cancellation waits for

    void release()
    {
        released = true;
        gate.complete(true);
    }
};

template <class Model>
Task<std::shared_ptr<Model>> scriptedLoad(
    ManualLoop* loop, std::shared_ptr<Script> script, std::shared_ptr<Model> model, ModelSpec::Progress progress)
{
    script->started = true;
    script->progress = std::move(progress);
    if (script->ignoresCancellation) {
        bool released = co_await script->gate;
        Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
        script->cancelled = self.isCancelled();
        (void)released;
    }
    while (!script->released && !script->error) {
        bool elapsed = co_await Platform::Async::sleepFor(*loop, Platform::Async::seconds(0.01));
        if (!elapsed) {
            script->cancelled = true;
            throw CancellationError();
        }
    }
    if (script->error)
        std::rethrow_exception(script->error);
    co_return model;
}

template <class Role>
ModelSpec::TypedLoader<Role> scripted(ManualLoop& loop, std::shared_ptr<Script> script, std::shared_ptr<Role> model)
{
    return [loop = &loop, script, model](
               ModelSpec::Progress progress) { return scriptedLoad<Role>(loop, script, model, std::move(progress)); };
}

ModelSpec vadSpec(ManualLoop& loop, std::shared_ptr<Script> script, std::shared_ptr<StreamingVADProvider> model)
{
    return ModelSpec::vad(scripted(loop, std::move(script), std::move(model)));
}
ModelSpec asrSpec(ManualLoop& loop, std::shared_ptr<Script> script, std::shared_ptr<SpeechRecognitionModel> model)
{
    return ModelSpec::asr(scripted(loop, std::move(script), std::move(model)));
}
ModelSpec ttsSpec(ManualLoop& loop, std::shared_ptr<Script> script, std::shared_ptr<SpeechGenerationModel> model)
{
    return ModelSpec::tts(scripted(loop, std::move(script), std::move(model)));
}

// A model of no known role.
Task<AnyModel> scriptedOther(ManualLoop* loop, std::shared_ptr<Script> script, ModelSpec::Progress progress)
{
    Task<std::shared_ptr<int>> loading
        = scriptedLoad<int>(loop, std::move(script), std::make_shared<int>(7), std::move(progress));
    std::shared_ptr<int> value = co_await loading;
    co_return AnyModel(value);
}

struct Report {
    double fraction;
    std::string message;
};

class ModelLoaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_previousSink = Logger::setSink([this](const LogRecord& record) {
            std::lock_guard guard(mutex);
            logs.push_back(record);
        });
    }
    void TearDown() override { Logger::setSink(m_previousSink); }

    ModelSpec::Progress recorder()
    {
        return [this](double fraction, const std::string& message) {
            std::lock_guard guard(mutex);
            reports.push_back({ fraction, message });
        };
    }
    std::vector<std::string> logMessages()
    {
        std::vector<std::string> messages;
        for (const LogRecord& record : logs) {
            if (record.category == "ModelLoader" && record.subsystem == AudioSupportLog::subsystem)
                messages.push_back(record.message);
        }
        return messages;
    }

    ManualLoop loop;
    std::mutex mutex;
    std::vector<Report> reports;
    std::vector<LogRecord> logs;

private:
    Logger::Sink m_previousSink;
};

} // namespace

TEST_F(ModelLoaderTest, groupZeroLoadsTogetherThenTheRestWithWeightedProgress)
{
    auto vad = std::make_shared<Script>();
    auto asr = std::make_shared<Script>();
    auto tts = std::make_shared<Script>();
    auto vadModel = std::make_shared<FakeVad>();
    auto asrModel = std::make_shared<FakeRecognizer>();
    auto ttsModel = std::make_shared<FakeSpeaker>();
    auto started = startCapturing(loop,
        ModelLoader::loadAll(
            { vadSpec(loop, vad, vadModel), asrSpec(loop, asr, asrModel), ttsSpec(loop, tts, ttsModel) }, recorder()));
    loop.runUntilIdle();
    EXPECT_TRUE(vad->started && asr->started);
    EXPECT_FALSE(tts->started);

    vad->progress(0.5, "weights");
    asr->progress(0.5, "");
    asr->released = true;
    loop.advance(0.02);
    EXPECT_FALSE(tts->started) << "TTS waits for every group-0 load";
    vad->released = true;
    loop.advance(0.02);
    ASSERT_TRUE(tts->started);
    tts->progress(0.5, "decoder");
    tts->released = true;
    loop.advance(0.02);

    ASSERT_TRUE(started.outcome->done);
    ASSERT_TRUE(started.outcome->value);
    EXPECT_EQ(started.outcome->value->vad, vadModel);
    EXPECT_EQ(started.outcome->value->stt, asrModel);
    EXPECT_EQ(started.outcome->value->tts, ttsModel);

    const std::vector<std::pair<double, std::string>> expected {
        { 0.0, "VAD..." },
        { 0.0, "ASR..." },
        { 0.5 / 36, "VAD: weights" },
        { 7.5 / 36, "ASR" },
        { 16.0 / 36, "TTS..." },
        { 26.0 / 36, "TTS: decoder" },
        { 1.0, "Ready" },
    };
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(reports[i].fraction, expected[i].first, 1e-12) << i;
        EXPECT_EQ(reports[i].message, expected[i].second) << i;
    }
    EXPECT_NEAR(reports[5].fraction, 0.722, 0.001);
    EXPECT_EQ(logMessages(),
        (std::vector<std::string> { "Loading VAD...", "Loading ASR...", "ASR loaded", "VAD loaded", "Loading TTS...",
            "TTS loaded", "All models loaded" }));
}

TEST_F(ModelLoaderTest, aFailedGroupZeroLoadCancelsTheOthersAwaitsThemAndIsPassedOn)
{
    auto vad = std::make_shared<Script>();
    vad->ignoresCancellation = true; // a slow loader: the failure waits until it has ended
    auto asr = std::make_shared<Script>();
    auto tts = std::make_shared<Script>();
    auto started = startCapturing(loop,
        ModelLoader::loadAll(
            { vadSpec(loop, vad, std::make_shared<FakeVad>()), asrSpec(loop, asr, std::make_shared<FakeRecognizer>()),
                ttsSpec(loop, tts, std::make_shared<FakeSpeaker>()) },
            recorder()));
    loop.runUntilIdle();
    asr->error = std::make_exception_ptr(std::runtime_error("disk full"));
    loop.advance(0.05);
    EXPECT_FALSE(started.outcome->done) << "the failure waits for the other load to end";

    vad->release();
    loop.advance(0.05);
    EXPECT_TRUE(vad->cancelled);
    ASSERT_TRUE(started.outcome->done);
    ASSERT_TRUE(started.outcome->error);
    try {
        std::rethrow_exception(started.outcome->error);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk full");
    }
    EXPECT_FALSE(tts->started);
    for (const Report& report : reports)
        EXPECT_NE(report.message, "Ready");
    for (const std::string& message : logMessages())
        EXPECT_NE(message, "All models loaded");
}

TEST_F(ModelLoaderTest, aFailedLaterLoadStopsTheLoadingAndDropsWhatWasLoaded)
{
    auto vad = std::make_shared<Script>();
    auto first = std::make_shared<Script>();
    auto second = std::make_shared<Script>();
    vad->released = true;
    first->error = std::make_exception_ptr(std::runtime_error("broken weights"));
    ModelSpec secondSpec = ttsSpec(loop, second, std::make_shared<FakeSpeaker>());
    secondSpec.name = "TTS2";
    auto started = startCapturing(loop,
        ModelLoader::loadAll({ ttsSpec(loop, first, std::make_shared<FakeSpeaker>()),
                                 vadSpec(loop, vad, std::make_shared<FakeVad>()), secondSpec },
            recorder()));
    loop.runUntilQuiet(Platform::Async::seconds(1));
    ASSERT_TRUE(started.outcome->done);
    EXPECT_TRUE(started.outcome->error);
    EXPECT_TRUE(first->started);
    EXPECT_FALSE(second->started);
    EXPECT_NE(reports.back().message, "Ready");
}

TEST_F(ModelLoaderTest, weightsThatSumToNothingLoadNothing)
{
    for (double weight : { 0.0, -1.0 }) {
        auto script = std::make_shared<Script>();
        ModelSpec spec = vadSpec(loop, script, std::make_shared<FakeVad>());
        spec.weight = weight;
        auto started = startCapturing(loop, ModelLoader::loadAll({ spec, spec }, recorder()));
        loop.runUntilIdle();
        ASSERT_TRUE(started.outcome->done && started.outcome->value);
        EXPECT_FALSE(started.outcome->value->vad);
        EXPECT_FALSE(script->started);
    }
    auto empty = startCapturing(loop, ModelLoader::loadAll({}, recorder()));
    loop.runUntilIdle();
    EXPECT_TRUE(empty.outcome->done && empty.outcome->value);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(logMessages().empty());
}

TEST_F(ModelLoaderTest, rolesFollowTheCompletionOrderAndUnknownModelsAreDropped)
{
    auto early = std::make_shared<Script>();
    auto late = std::make_shared<Script>();
    auto both = std::make_shared<Script>();
    auto other = std::make_shared<Script>();
    auto earlyModel = std::make_shared<FakeRecognizer>();
    auto lateModel = std::make_shared<FakeRecognizer>();
    auto bothModel = std::make_shared<FakeVadAndRecognizer>();
    ModelSpec unknown { "Other", 1.0, 0,
        [this, other](ModelSpec::Progress progress) { return scriptedOther(&loop, other, std::move(progress)); } };
    // The later spec in the list finishes first; the earlier one then replaces it.
    auto started = startCapturing(loop,
        ModelLoader::loadAll({ asrSpec(loop, late, lateModel), asrSpec(loop, early, earlyModel),
                                 vadSpec(loop, both, bothModel), unknown },
            recorder()));
    loop.runUntilIdle();
    both->released = true;
    loop.advance(0.02);
    early->released = true;
    other->released = true;
    loop.advance(0.02);
    late->released = true;
    loop.advance(0.02);
    ASSERT_TRUE(started.outcome->done && started.outcome->value);
    EXPECT_EQ(started.outcome->value->stt, lateModel);
    EXPECT_EQ(started.outcome->value->vad, std::static_pointer_cast<StreamingVADProvider>(bothModel));
    EXPECT_FALSE(started.outcome->value->tts);
}

TEST_F(ModelLoaderTest, cancellingTheCallerCancelsTheConcurrentLoads)
{
    auto vad = std::make_shared<Script>();
    auto asr = std::make_shared<Script>();
    auto started = startCapturing(loop,
        ModelLoader::loadAll(
            { vadSpec(loop, vad, std::make_shared<FakeVad>()), asrSpec(loop, asr, std::make_shared<FakeRecognizer>()) },
            recorder()));
    loop.runUntilIdle();
    started.handle.cancel();
    loop.advance(0.05);
    EXPECT_TRUE(vad->cancelled && asr->cancelled);
    ASSERT_TRUE(started.outcome->done);
    EXPECT_THROW(std::rethrow_exception(started.outcome->error), CancellationError);
}

TEST_F(ModelLoaderTest, modelsMayReportProgressFromSeveralThreadsAtOnce)
{
    auto vad = std::make_shared<Script>();
    auto asr = std::make_shared<Script>();
    auto started = startCapturing(loop,
        ModelLoader::loadAll(
            { vadSpec(loop, vad, std::make_shared<FakeVad>()), asrSpec(loop, asr, std::make_shared<FakeRecognizer>()) },
            recorder()));
    loop.runUntilIdle();
    std::vector<std::thread> threads;
    for (Script* script : { vad.get(), asr.get(), vad.get(), asr.get() })
        threads.emplace_back([script] {
            for (int i = 0; i < 100; ++i)
                script->progress(i / 100.0, "step");
        });
    vad->released = true;
    asr->released = true;
    loop.advance(0.02);
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(started.outcome->done && started.outcome->value);
    // Reports that arrive after a model's load has returned are dropped, so the figure never passes 1.0
    // and "Ready" stays the last word.
    for (const Report& report : reports) {
        EXPECT_GE(report.fraction, 0.0);
        EXPECT_LE(report.fraction, 1.0);
    }
    EXPECT_EQ(reports.back().message, "Ready");
    EXPECT_EQ(reports.back().fraction, 1.0);
}

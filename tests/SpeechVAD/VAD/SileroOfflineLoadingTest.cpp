// SileroVADModel::fromPretrained() with the model hub out of reach: a model downloaded once loads again
// from the same cache folder with a warning, and only while every file it asks for is still there.
#include "SpeechVAD/VAD/SileroVADModel.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/Loading/DownloadError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Foundation/Logger.h"

#include "Support/AsyncTestSupport.h"
#include "Support/SileroTestSupport.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>

using namespace SpeechVAD;
using Platform::Foundation::Logger;
using Platform::Foundation::LogLevel;
using Platform::Foundation::LogRecord;
namespace fs = std::filesystem;

namespace {

using Tavrin::Testing::fileText;

using Tavrin::Testing::regularFilesBelow;

// Keeps the warnings (and worse) logged while it lives.
class WarningCapture {
public:
    WarningCapture()
    {
        m_previous = Logger::setSink([this](const LogRecord& record) {
            if (record.level < LogLevel::warning)
                return;
            std::lock_guard lock(m_mutex);
            m_warnings.push_back(record.message);
        });
    }
    ~WarningCapture() { Logger::setSink(m_previous); }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    int mentioning(const std::string& text) const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(m_warnings.begin(), m_warnings.end(),
            [&text](const std::string& message) { return message.find(text) != std::string::npos; }));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_warnings;
    Logger::Sink m_previous;
};

struct Variant {
    SileroVADEngine engine;
    std::string repository;
    // A file the variant asks for; without it the cache cannot stand in for the hub.
    std::string needed;
};

const std::vector<Variant>& variants()
{
    static const std::vector<Variant> all = {
        { SileroVADEngine::mlx, "owner/vad-mlx", "config.json" },
        { SileroVADEngine::coreml, "owner/vad-coreml", "silero_vad.mlmodelc/model.safetensors" },
    };
    return all;
}

// The speech-model cache in a temporary folder and a loopback hub that serves each variant's repository
// (the weights alone, no index, as the real repositories hold them) until the test stops it.
class SileroOffline : public testing::Test {
protected:
    void SetUp() override
    {
        m_hub.emplace();
        m_endpoint = m_hub->endpoint();
        Tavrin::Testing::TemporaryFolder source;
        Tavrin::Testing::fillModelFolder(source.path(), SileroVADEngine::coreml);
        const fs::path compiled = source.path() / "silero_vad.mlmodelc";
        m_hub->addFile("owner/vad-coreml", "config.json", "{}");
        m_hub->addFile("owner/vad-coreml", "silero_vad.mlmodelc/model.json", fileText(compiled / "model.json"));
        m_hub->addFile(
            "owner/vad-coreml", "silero_vad.mlmodelc/model.safetensors", fileText(compiled / "model.safetensors"));
        m_hub->addFile("owner/vad-mlx", "config.json", "{}");
        m_hub->addFile("owner/vad-mlx", "model.safetensors", fileText(Tavrin::Testing::weightsFile()));
        m_speech = Tavrin::Testing::loadWav(Tavrin::Testing::speechWav());
    }
    // Nothing listens at the hub's address afterwards.
    void stopHub() { m_hub.reset(); }

    Tavrin::Testing::Started<std::shared_ptr<SileroVADModel>> load(const Variant& variant)
    {
        auto started = Tavrin::Testing::startCapturing(
            m_loop, SileroVADModel::fromPretrained(m_queue, variant.repository, variant.engine, {}, m_endpoint));
        Tavrin::Testing::runToEnd(m_loop, m_queue, started);
        return started;
    }

    // The model, or a test failure with the load's error.
    std::shared_ptr<SileroVADModel> loaded(const Variant& variant)
    {
        auto started = load(variant);
        EXPECT_TRUE(started.outcome->done);
        EXPECT_FALSE(started.outcome->error) << AudioCommon::AudioModelError::describe(started.outcome->error);
        return started.outcome->value ? *started.outcome->value : nullptr;
    }

    // A chunk in the middle of a spoken word, scored on a fresh stream.
    float speechScore(SileroVADModel& model)
    {
        model.resetState();
        return model.processChunk(std::span(m_speech).subspan(48000, SileroVADModel::samplesPerChunk));
    }

    const fs::path& cache() const { return m_cache.path(); }
    fs::path clientFolder(const std::string& repository) const { return m_cache.modelFolder(repository); }

private:
    Tavrin::Testing::ScopedModelCache m_cache;
    std::optional<Tavrin::Testing::LoopbackHub> m_hub;
    std::string m_endpoint;
    std::vector<float> m_speech;
    Platform::Async::ManualLoop m_loop;
    Platform::Async::ManualWorkQueue m_queue;
};

} // namespace

TEST_F(SileroOffline, aDownloadedModelLoadsFromTheSameFolderWhileTheHubIsDown)
{
    std::map<std::string, float> onlineScores;
    for (const Variant& variant : variants()) {
        SCOPED_TRACE(variant.repository);
        std::shared_ptr<SileroVADModel> model = loaded(variant);
        ASSERT_TRUE(model);
        onlineScores[variant.repository] = speechScore(*model);
    }
    const std::set<std::string> downloaded = regularFilesBelow(cache());
    stopHub();

    WarningCapture warnings;
    for (const Variant& variant : variants()) {
        SCOPED_TRACE(variant.repository);
        std::shared_ptr<SileroVADModel> model = loaded(variant);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->engine(), variant.engine);
        EXPECT_TRUE(model->isLoaded());
        // The very weights that were downloaded: a speech chunk scores exactly as before.
        const float score = speechScore(*model);
        EXPECT_GT(score, 0.5f);
        EXPECT_EQ(score, onlineScores[variant.repository]);
        EXPECT_GE(warnings.mentioning(variant.repository), 1) << "the fall-back to the cache is logged";
    }
    // Nothing was fetched or moved: the models came from the folders they were downloaded into.
    EXPECT_EQ(regularFilesBelow(cache()), downloaded);
    for (const Variant& variant : variants())
        EXPECT_TRUE(fs::is_regular_file(clientFolder(variant.repository) / variant.needed));
}

TEST_F(SileroOffline, withTheHubDownAFileMissingFromTheCacheFailsTheDownload)
{
    for (const Variant& variant : variants())
        ASSERT_TRUE(loaded(variant)) << variant.repository;
    stopHub();

    WarningCapture warnings;
    for (const Variant& variant : variants()) {
        SCOPED_TRACE(variant.repository);
        ASSERT_TRUE(fs::remove(clientFolder(variant.repository) / variant.needed));
        auto started = load(variant);
        ASSERT_TRUE(started.outcome->done);
        try {
            std::rethrow_exception(started.outcome->error);
        } catch (const AudioCommon::DownloadError& error) {
            EXPECT_EQ(error.kind(), AudioCommon::DownloadError::Kind::failedToDownload);
            const std::string text = error.what();
            EXPECT_EQ(text.rfind("Failed to download: " + variant.repository + ": ", 0), 0u) << text;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "another error: " << other.what();
        }
        EXPECT_EQ(warnings.mentioning("already on disk"), 0);
    }
}

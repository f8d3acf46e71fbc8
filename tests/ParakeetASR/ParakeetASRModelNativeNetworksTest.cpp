// ParakeetASRModel with the native networks: the model folder written from the tiny random-weight
// checkpoint, served by a loopback model hub, loaded by fromPretrained() and run on recorded speech.
#include "ParakeetASR/ParakeetASRModel.h"

#include "ParakeetASR/Networks/ParakeetModelFolder.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"

#include "Support/AsyncTestSupport.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/TemporaryFolder.h"
#include "Support/WavFile.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ParakeetASR::ParakeetASRModel;
using Tavrin::Testing::TemporaryFolder;

const char* const tinyRepository = "owner/parakeet-tiny";

using Tavrin::Testing::fileText;

std::string errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

class ParakeetNativeNetworks : public testing::Test {
protected:
    // Writes the model folder from the checkpoint and serves every file of it.
    void serveModelFolder()
    {
        const fs::path checkpoint = fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/parakeet/tiny-random";
        ParakeetASR::Networks::ParakeetModelFolder::make(
            checkpoint, m_folder.path(), ParakeetASR::Networks::ParakeetModelFolder::WeightFormat::float16);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_folder.path())) {
            if (entry.is_regular_file())
                m_hub.addFile(tinyRepository, entry.path().lexically_relative(m_folder.path()).generic_string(),
                    fileText(entry.path()));
        }
    }

    // Runs fromPretrained() to its end; the manual queue runs the offloaded work on this thread.
    std::shared_ptr<ParakeetASRModel> load()
    {
        auto started = Tavrin::Testing::startCapturing(
            m_loop, ParakeetASRModel::fromPretrained(m_queue, tinyRepository, {}, m_hub.endpoint()));
        Tavrin::Testing::runToEnd(m_loop, m_queue, started);
        EXPECT_TRUE(started.outcome->done);
        if (started.outcome->error) {
            ADD_FAILURE() << errorText(started.outcome->error);
            return nullptr;
        }
        return *started.outcome->value;
    }

private:
    Tavrin::Testing::ScopedModelCache m_cache;
    TemporaryFolder m_folder;
    Tavrin::Testing::LoopbackHub m_hub;
    Platform::Async::ManualLoop m_loop;
    Platform::Async::ManualWorkQueue m_queue;
};

} // namespace

TEST_F(ParakeetNativeNetworks, transcribeRecordedSpeechThroughTheFolderWrittenFromTheCheckpoint)
{
    serveModelFolder();
    const std::shared_ptr<ParakeetASRModel> model = load();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->isLoaded());
    EXPECT_EQ(model->config().encoderHidden, 64);
    EXPECT_EQ(model->vocabulary().idToToken.size(), 40u);

    const Tavrin::Testing::WavFile wav
        = Tavrin::Testing::readWavFile(Tavrin::Testing::fixturePath("speech/dictation-16k.wav"));
    ASSERT_EQ(wav.sampleRate, 16'000);
    std::vector<float> audio;
    for (std::int16_t sample : wav.firstChannel())
        audio.push_back(float(sample) / 32768.0f);

    // Random weights: the words mean nothing, but every step must run on the real networks.
    std::string text;
    ASSERT_NO_THROW(text = model->transcribe(audio, wav.sampleRate));
    const AudioCommon::TranscriptionResult result = model->transcribeResult(audio, wav.sampleRate);
    EXPECT_EQ(result.text, text) << "the same audio decodes the same way";
}

// The chunker, the batch-on-stop speech check and the speech observation over the real Silero model
// (the compiled variant the session loads) and the speech fixtures.
#include "TavrinMac/Transcription/BatchOnStop.h"
#include "TavrinMac/Transcription/RecordingSpeechCheck.h"
#include "TavrinMac/Transcription/StreamingSpeechObservation.h"
#include "TavrinMac/Transcription/VADChunkedTranscriber.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "Support/ChunkingTestSupport.h"
#include "Support/SileroTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Tavrin::Testing;
using SpeechVAD::SileroVADModel;
using TavrinMac::TranscriptionResult;
using testing::ElementsAre;

namespace {

std::filesystem::path fixture(const char* name) { return Tavrin::Testing::testDataDir() / "fixtures/speech" / name; }

// The first channel of a fixture and its rate.
std::pair<std::vector<float>, int> loadFixture(const char* name)
{
    return AudioCommon::AudioFileLoader::loadWAV(fixture(name));
}

// The model is loaded once for the suite, so the tests share one instance and the state it carries
// from chunk to chunk. SetUp clears that state, which keeps a test's result independent of the
// ones run before it.
class SileroChunking : public testing::Test {
protected:
    static void SetUpTestSuite() { s_model = Tavrin::Testing::loadModel(SpeechVAD::SileroVADEngine::coreml); }
    static void TearDownTestSuite() { s_model.reset(); }
    void SetUp() override
    {
        // A fatal assertion in SetUp makes googletest skip the test body, so a model that did not
        // load is dereferenced neither there nor on the next line.
        ASSERT_NE(s_model, nullptr);
        s_model->resetState();
    }

    static std::shared_ptr<SileroVADModel> s_model;
};

std::shared_ptr<SileroVADModel> SileroChunking::s_model;

// Capture-sized buffers of `name`: 8192 frames, with as many identical channels as the file has.
std::vector<Platform::Audio::SharedAudioPCMBuffer> captureOf(const char* name, std::uint32_t channels, int& rate)
{
    auto [samples, fileRate] = loadFixture(name);
    // The file's own rate goes back through `rate`, because the caller has to describe the stream
    // with the rate these buffers really have.
    rate = fileRate;
    return captureBuffers(samples, 8192, fileRate, channels);
}

} // namespace

TEST_F(SileroChunking, cutsTheDictationIntoThreeUtterancesWhileCaptureGoesOn)
{
    struct Case {
        const char* file;
        std::uint32_t channels;
        std::optional<bool> paragraphBreaks;
        const char* joined;
    };
    const std::vector<Case> cases {
        // 2.0 s of silence before the second utterance, 0.4 s before the third.
        { "dictation-16k.wav", 1, std::nullopt, "u1\n\nu2 u3" },
        { "dictation-16k.wav", 1, false, "u1 u2 u3" },
        { "dictation-48k-stereo.wav", 2, true, "u1\n\nu2 u3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.paragraphBreaks == false ? ", paragraph breaks off" : ""));
        // SetUp resets the model once per test, not per case; without this a case would start with
        // the state left by the previous recording.
        s_model->resetState();
        Rig rig;
        // Without a value the preference stays unset, so the first case checks the default, which
        // has to give the same text as breaks switched on.
        if (c.paragraphBreaks)
            rig.preferences.setFlag("paragraphBreaksEnabled", *c.paragraphBreaks);
        int rate = 0;
        const auto buffers = captureOf(c.file, c.channels, rate);
        auto transcriber
            = std::make_shared<TavrinMac::VADChunkedTranscriber>(rig.loop, rig.engine, s_model, rig.preferences);
        auto results = rig.consume(transcriber->transcribe(std::move(rig.capture.receiver),
            Platform::Audio::AudioFormat::standard(rate, c.channels), Platform::Locale::Locale("en_US")));
        rig.sendAll(buffers);
        rig.stopCapture();

        const auto& calls = rig.engine->calls;
        ASSERT_EQ(calls.size(), 3u);
        std::size_t sent = 0;
        for (const auto& call : calls) {
            EXPECT_LT(call.buffersSentBefore, static_cast<int>(buffers.size())); // before capture stopped
            EXPECT_EQ(call.sampleRate, 16000);
            sent += call.samples.size();
        }
        // In order: each call takes up where the previous one stopped, from the start of the recording.
        EXPECT_LT(calls[0].buffersSentBefore, calls[1].buffersSentBefore);
        EXPECT_LT(calls[1].buffersSentBefore, calls[2].buffersSentBefore);
        // One capture buffer becomes 8192 samples at 16 kHz, and 2730 from 48 kHz (8192 / 3,
        // fraction dropped). A remainder would mean that a cut fell inside a buffer.
        EXPECT_EQ(sent % (8192 * 16000 / static_cast<std::size_t>(rate)), 0u); // whole buffers only
        // The text grows by one utterance per partial result, and the last partial comes again as
        // the final result. `joined` is compared through std::string because two const char* would
        // be compared by address.
        EXPECT_THAT(results->received,
            ElementsAre(partialResult("u1"), partialResult(c.joined == std::string("u1 u2 u3") ? "u1 u2" : "u1\n\nu2"),
                partialResult(c.joined), finalResult(c.joined)));
        EXPECT_TRUE(results->finished);
    }
}

TEST_F(SileroChunking, theSpeechCheckDecidesBatchOnStop)
{
    struct Case {
        const char* file;
        bool modelLoaded;
        // Also the number of results expected: a recording judged to hold no speech gives neither
        // a call nor a result, yet its stream still has to finish.
        std::size_t engineCalls;
    };
    const std::vector<Case> cases {
        { "noise-only-16k.wav", true, 0 }, { "dictation-16k.wav", true, 1 },
        { "noise-only-16k.wav", false, 1 }, // no answer: transcribed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.modelLoaded ? "" : ", model not loaded"));
        Rig rig;
        // Left null, this stands for a model that is not available. The check then has no answer
        // and the recording goes to the engine, even the one that holds just noise.
        std::shared_ptr<AudioCommon::VoiceActivityDetectionModel> loaded;
        if (c.modelLoaded)
            loaded = s_model;
        auto output = Platform::Async::makeChannel<TranscriptionResult>();
        int rate = 0;
        const auto buffers = captureOf(c.file, 1, rate);
        TavrinMac::runBatchOnStop(rig.loop, rig.background, std::move(output.sender),
            Platform::Audio::AudioFormat::standard(rate, 1), std::move(rig.capture.receiver),
            TavrinMac::recordingSpeechCheck([loaded] { return loaded; }), rig.engine,
            Platform::Locale::Locale("en_US"));
        auto results = rig.consume(std::move(output.receiver));
        rig.sendAll(buffers);
        rig.stopCapture();

        EXPECT_EQ(rig.engine->calls.size(), c.engineCalls);
        EXPECT_EQ(results->received.size(), c.engineCalls);
        EXPECT_TRUE(results->finished);
    }
}

TEST_F(SileroChunking, theObservationHearsTheDictationButNotTheNoise)
{
    for (const auto& [file, heard] :
        { std::pair { "dictation-16k.wav", true }, std::pair { "noise-only-16k.wav", false } }) {
        SCOPED_TRACE(file);
        s_model->resetState();
        Rig rig;
        // Built anew for each file, because an observation that has heard speech keeps saying so
        // and would carry the first file's answer into the second.
        auto observation = std::make_shared<TavrinMac::StreamingSpeechObservation>(rig.loop, rig.background, s_model);
        // Nothing reads the forwarded buffers here. The receiver stays in `forward` until the case
        // is over, since a receiver that ends its stream also stops the forwarding.
        auto forward = Platform::Async::makeChannel<Platform::Audio::SharedAudioPCMBuffer>();
        int rate = 0;
        const auto buffers = captureOf(file, 1, rate);
        observation->monitor(std::move(rig.capture.receiver), rate, forward.sender);
        rig.sendAll(buffers);
        rig.stopCapture();

        // Still true after capture has stopped: it tells that there is a model to listen with, not
        // that audio is flowing.
        EXPECT_TRUE(observation->isMonitoring());
        EXPECT_EQ(observation->sawSpeech(), heard);
    }
}

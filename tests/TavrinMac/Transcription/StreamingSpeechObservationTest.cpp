/*
 * Checks the observer that sits between capture and engine: it passes buffers on while a detector
 * listens for the start of speech. Capture buffers go in through the rig, a task on the rig's loop
 * collects what comes out, and the tests compare the two sides. The analysis may end early, fail
 * or be let go of without holding up the audio. When the detector can't judge, the answer leans
 * towards speech, so that a dictation is not taken for silence.
 */
#include "TavrinMac/Transcription/StreamingSpeechObservation.h"

#include "Support/ChunkingTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Tavrin::Testing;
using Platform::Audio::SharedAudioPCMBuffer;
using TavrinMac::StreamingSpeechObservation;

namespace {

// Sample levels that the probe detector turns into a low or a high score. Silence is not 0 because
// a score of 0 stands for a failed chunk.
constexpr float silence = 0.1f;
constexpr float speech = 0.9f;

// What has arrived on the engine's side, shared between the draining task and the test that reads
// it.
struct Forwarded {
    std::vector<SharedAudioPCMBuffer> buffers;
    bool finished = false;
};

// Both parameters are taken by value: the coroutine outlives the call that starts it, so
// references to the caller's locals would dangle after the first suspension.
Platform::Async::Task<void> drainForward(TavrinMac::AudioBufferStream stream, std::shared_ptr<Forwarded> forwarded)
{
    for (;;) {
        // An empty optional marks the end of the stream.
        std::optional<SharedAudioPCMBuffer> buffer = co_await Platform::Async::next(stream);
        if (!buffer)
            break;
        forwarded->buffers.push_back(std::move(*buffer));
    }
    // Reached just when the stream has ended, so a test can tell a finished stream from one that
    // merely has no more buffers yet.
    forwarded->finished = true;
}

struct Observer {
    Rig rig;
    std::shared_ptr<ProbeVADProvider> vad = std::make_shared<ProbeVADProvider>();
    // Members are initialised in the order of declaration, so `rig` and `vad` have to stay above
    // this one, which uses both.
    std::shared_ptr<StreamingSpeechObservation> observation
        = std::make_shared<StreamingSpeechObservation>(rig.loop, rig.background, vad);
    std::shared_ptr<Forwarded> forwarded = std::make_shared<Forwarded>();
    std::vector<SharedAudioPCMBuffer> sent;

    // Monitors; the engine's side drains the forwarding stream unless `engineStream` takes it.
    void monitor(TavrinMac::AudioBufferStream* engineStream = nullptr)
    {
        auto forward = Platform::Async::makeChannel<SharedAudioPCMBuffer>();
        observation->monitor(std::move(rig.capture.receiver), 16000, forward.sender);
        if (engineStream)
            *engineStream = std::move(forward.receiver);
        else
            Platform::Async::startTask(rig.loop, drainForward(std::move(forward.receiver), forwarded));
        // Lets the tasks just started run before the first buffer is sent.
        rig.pump();
    }
    void send(const std::vector<SharedAudioPCMBuffer>& buffers)
    {
        for (const SharedAudioPCMBuffer& buffer : buffers) {
            sent.push_back(buffer);
            rig.send(buffer);
        }
    }
};

} // namespace

TEST(StreamingSpeechObservation, withoutAModelNothingIsWatchedAndSpeechCountsAsHeard)
{
    Rig rig;
    // A null detector is allowed. The answer is then true from the start, with no audio seen, so a
    // missing model does not make a recording look silent.
    auto observation = std::make_shared<StreamingSpeechObservation>(rig.loop, rig.background, nullptr);
    EXPECT_FALSE(observation->isMonitoring());
    EXPECT_TRUE(observation->sawSpeech());
}

TEST(StreamingSpeechObservation, reportsWhetherTheDetectorHeardASpeechStart)
{
    struct Case {
        const char* name;
        std::vector<float> audio;
        bool heard;
    };
    // A speech start needs 0.25 s. Chunks are 512 samples at 16 kHz, 0.032 s each, so 7 give 0.224
    // s and fall short while 8 give 0.256 s and suffice. The extra 100 samples are less than a
    // chunk and count just when the end of the capture flushes them.
    std::vector<float> paddedToAQuarterSecond = chunks({ { silence, 20 }, { speech, 7 } });
    paddedToAQuarterSecond.insert(paddedToAQuarterSecond.end(), 100, speech);
    std::vector<float> paddedShort = chunks({ { silence, 20 }, { speech, 6 } });
    paddedShort.insert(paddedShort.end(), 100, speech);
    const std::vector<Case> cases {
        { "silence or noise", chunks({ { silence, 100 } }), false },
        { "an utterance", chunks({ { silence, 10 }, { speech, 20 }, { silence, 10 } }), true },
        { "0.224 s of speech at the very end", chunks({ { silence, 20 }, { speech, 7 } }), false },
        // The flush scores the last 100 samples padded with zeros: the 8th chunk of the stretch.
        { "the padded last chunk completes 0.25 s", paddedToAQuarterSecond, true },
        { "the padded last chunk is the 7th", paddedShort, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Observer observer;
        EXPECT_TRUE(observer.observation->isMonitoring());
        EXPECT_FALSE(observer.observation->sawSpeech());
        observer.monitor();
        // 1600 samples are 3.125 chunks, so chunks run across buffer borders and the remainder of
        // one buffer has to be kept for the next.
        observer.send(captureBuffers(c.audio, 1600));
        observer.rig.stopCapture();

        EXPECT_EQ(observer.observation->sawSpeech(), c.heard);
        EXPECT_FALSE(observer.observation->hasProcessor());
        // Every buffer reaches the engine unchanged, in order, and its stream ends with the capture.
        EXPECT_EQ(observer.forwarded->buffers, observer.sent);
        EXPECT_TRUE(observer.forwarded->finished);
        EXPECT_EQ(observer.vad->resets, 0); // the model's state is not reset
    }
}

TEST(StreamingSpeechObservation, stopsAnalysingOnceSpeechIsHeard)
{
    Observer observer;
    observer.monitor();
    // The 8th speech chunk is the 18th overall and ends at sample 9216, inside the 6th of 7
    // buffers, so the start is found while capture is still running.
    observer.send(captureBuffers(chunks({ { silence, 10 }, { speech, 10 } }), 1600));
    ASSERT_TRUE(observer.observation->sawSpeech());
    EXPECT_FALSE(observer.observation->hasProcessor());
    // The count from here on must stand still: the 50 chunks sent next are forwarded but no longer
    // scored.
    const int scored = observer.vad->scoredChunks;

    observer.send(captureBuffers(chunks({ { silence, 50 } }), 1600));
    observer.rig.stopCapture();
    EXPECT_EQ(observer.vad->scoredChunks, scored);
    EXPECT_TRUE(observer.observation->sawSpeech());
    EXPECT_EQ(observer.forwarded->buffers, observer.sent);
    EXPECT_TRUE(observer.forwarded->finished);
}

TEST(StreamingSpeechObservation, buffersWithoutFloatSamplesAreForwardedButNotAnalysed)
{
    Observer observer;
    observer.monitor();
    observer.send({ int16Buffer(1600), int16Buffer(1600), int16Buffer(1600) });
    observer.rig.stopCapture();

    EXPECT_EQ(observer.vad->scoredChunks, 0);
    // Audio that was not analysed does not count as heard, unlike audio on which the detector was
    // asked and failed.
    EXPECT_FALSE(observer.observation->sawSpeech());
    EXPECT_EQ(observer.forwarded->buffers, observer.sent);
    EXPECT_TRUE(observer.forwarded->finished);
}

TEST(StreamingSpeechObservation, aDetectorThatFailsOnEveryChunkDoesNotSilenceTheDictation)
{
    for (auto failure : { ProbeVADProvider::Failure::throws, ProbeVADProvider::Failure::answersZero }) {
        SCOPED_TRACE(failure == ProbeVADProvider::Failure::throws ? "throws" : "answers 0");
        Observer observer;
        observer.vad->fail = failure;
        observer.monitor();
        observer.send(captureBuffers(chunks({ { silence, 10 }, { speech, 20 }, { silence, 10 } }), 1600));
        observer.rig.stopCapture();

        // Shows that the detector really was asked, so the answer below comes from its failures
        // and not from skipped audio.
        EXPECT_GT(observer.vad->scoredChunks, 0);
        EXPECT_TRUE(observer.observation->sawSpeech());
        EXPECT_TRUE(observer.forwarded->finished);
    }
}

TEST(StreamingSpeechObservation, theEngineEndingItsStreamStopsTheForwarding)
{
    Observer observer;
    TavrinMac::AudioBufferStream engineStream;
    observer.monitor(&engineStream);
    observer.send(captureBuffers(chunks({ { silence, 4 } }), 1600));
    engineStream.cancel();
    // The forwarding task notices the cancelled stream when the loop runs, so the checks have to
    // come after this.
    observer.rig.pump();
    // The forwarding task stopped reading, which ended the capture stream.
    EXPECT_TRUE(observer.rig.capture.sender.isTerminated());
    EXPECT_FALSE(observer.observation->hasProcessor());
}

TEST(StreamingSpeechObservation, anObservationLetGoOfMidwayStillLetsTheStreamFinish)
{
    Observer observer;
    observer.monitor();
    observer.send(captureBuffers(chunks({ { silence, 4 } }), 1600));
    std::weak_ptr<StreamingSpeechObservation> weak = observer.observation;
    observer.observation.reset();
    // The forwarding task must not own the observation: with the test's pointer gone it is
    // destroyed at once, in the middle of the capture.
    EXPECT_TRUE(weak.expired());
    // Sent with the observation already gone; these buffers still have to reach the engine's side,
    // followed by the end of the stream.
    observer.send(captureBuffers(chunks({ { speech, 20 } }), 1600));
    observer.rig.stopCapture();
    EXPECT_EQ(observer.forwarded->buffers, observer.sent);
    EXPECT_TRUE(observer.forwarded->finished);
}

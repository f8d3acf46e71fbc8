// MacAudioCaptureServicePrepareTest.cpp - a capture opened at the hotkey press, before the session starts:
// the start that follows records from it, beginning with what it heard; one that no start takes is closed.
#include "CaptureServiceTestSupport.h"

using namespace TavrinMac;
using namespace Tavrin::Testing;

namespace {

float leadingSample(const SharedAudioPCMBuffer& buffer) { return buffer->floatChannel(0)[0]; }

const AudioFormat builtInMicrophone = AudioFormat::standard(48000, 2);

} // namespace

TEST_F(CaptureServiceTest, aStartAfterAPreparedCaptureRecordsFromItBeginningWithWhatItHeardBeforeTheStart)
{
    service->prepare();
    ASSERT_TRUE(pumpUntil([&] { return backend.streamCount() == 1 && backend.stream(0).isRunning(); }));
    EXPECT_TRUE(service->hasPreparedCapture());
    EXPECT_FALSE(service->isRecording());
    EXPECT_EQ(service->startGeneration(), 0);
    // Said between the press and the start.
    deliver(0, constantBuffer(builtInMicrophone, 0.01f));
    deliver(0, constantBuffer(builtInMicrophone, 0.02f));

    auto collected = startRecording();
    EXPECT_EQ(backend.streamCount(), 1u) << "the start opened a second stream";
    EXPECT_FALSE(service->hasPreparedCapture());
    EXPECT_TRUE(service->isRecording());
    EXPECT_EQ(service->inputFormat(), builtInMicrophone);
    deliver(0, constantBuffer(builtInMicrophone, 0.03f));
    service->stop();

    ASSERT_TRUE(pumpUntil([&] { return collected->ended; }));
    ASSERT_EQ(collected->buffers.size(), 3u);
    EXPECT_FLOAT_EQ(leadingSample(collected->buffers[0]), 0.01f);
    EXPECT_FLOAT_EQ(leadingSample(collected->buffers[1]), 0.02f);
    EXPECT_FLOAT_EQ(leadingSample(collected->buffers[2]), 0.03f);
    EXPECT_TRUE(pumpUntil([&] { return backend.stream(0).isDestroyed(); }));
}

TEST_F(CaptureServiceTest, aPreparedCaptureThatNoStartTakesIsClosedAndItsAudioNeverReachesALaterRecording)
{
    enum class Closer { expiry, discard, stop };
    for (Closer closer : { Closer::expiry, Closer::discard, Closer::stop }) {
        SCOPED_TRACE(static_cast<int>(closer));
        const std::size_t index = backend.streamCount();
        service->prepare();
        ASSERT_TRUE(pumpUntil([&] { return backend.streamCount() == index + 1 && backend.stream(index).isRunning(); }));
        deliver(index, constantBuffer(builtInMicrophone, 0.09f));
        switch (closer) {
        case Closer::expiry:
            loop.advance(MacAudioCaptureService::preparedCaptureSeconds - 0.01);
            EXPECT_TRUE(service->hasPreparedCapture());
            loop.advance(0.01);
            break;
        case Closer::discard:
            service->discardPrepared();
            break;
        case Closer::stop:
            service->stop();
            break;
        }
        EXPECT_FALSE(service->hasPreparedCapture());
        EXPECT_TRUE(pumpUntil([&] { return backend.stream(index).isDestroyed(); })) << "the microphone stayed open";
        EXPECT_EQ(backend.stream(index).stopCount(), 1);

        auto collected = startRecording();
        ASSERT_EQ(backend.streamCount(), index + 2) << "the start did not open a stream of its own";
        deliver(index + 1, constantBuffer(builtInMicrophone, 0.05f));
        service->stop();
        ASSERT_TRUE(pumpUntil([&] { return collected->ended; }));
        ASSERT_EQ(collected->buffers.size(), 1u);
        EXPECT_FLOAT_EQ(leadingSample(collected->buffers[0]), 0.05f);
    }
}

TEST_F(CaptureServiceTest, aPreparedCaptureStillOpeningWhenDiscardedIsStoppedWhenItArrives)
{
    backend.scriptStart(scripted(Script::Outcome::hold));
    service->prepare();
    ASSERT_TRUE(backend.waitForHeldStarts(1));
    service->discardPrepared();
    backend.releaseHeldStart(true);
    EXPECT_TRUE(pumpUntil([&] { return backend.stream(0).isDestroyed(); }));
    EXPECT_EQ(backend.stream(0).stopCount(), 1);
    EXPECT_FALSE(service->isRecording());
}

TEST_F(CaptureServiceTest, aStartAfterTheMicrophoneChoiceChangedOpensTheNewOneAndPrepareWaitsWhileRecording)
{
    service->prepare();
    ASSERT_TRUE(pumpUntil([&] { return backend.streamCount() == 1 && backend.stream(0).isRunning(); }));
    preferences.setString(MacAudioCaptureService::selectedAudioInputUIDKey, "alsa_input.usb");
    startRecording();
    ASSERT_EQ(backend.streamCount(), 2u);
    EXPECT_EQ(backend.stream(1).requestedDeviceUid(), std::optional<std::string>("alsa_input.usb"));
    EXPECT_EQ(service->inputFormat(), AudioFormat::standard(44100, 1));
    EXPECT_TRUE(pumpUntil([&] { return backend.stream(0).isDestroyed(); })) << "the prepared stream stayed open";

    // A press while recording (the one that will stop it) opens nothing.
    service->prepare();
    EXPECT_FALSE(service->hasPreparedCapture());
    loop.runUntilIdle();
    EXPECT_EQ(backend.streamCount(), 2u);
}

// MacAudioCaptureServiceRecoveryTest.cpp - surviving configuration changes: the debounce, restarting
// the stream, rebuilding into the same stream and reference format, and losing the microphone.
#include "CaptureServiceTestSupport.h"

#include <cmath>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Platform::Audio::AudioBackendError;

namespace {

// A 440 Hz tone: converted audio must keep its shape, not only its format.
SharedAudioPCMBuffer tone(const AudioFormat& format, std::size_t index)
{
    // The phase runs on from buffer to buffer: frame 0 of index 1 is sample 8192 of the same sine.
    // A restart at zero for each buffer would put a jump at every join and disturb the power
    // measured later. Only channel 0 is written, which is also the channel the energy sum reads.
    std::shared_ptr<AudioPCMBuffer> buffer = AudioPCMBuffer::create(format, 8192);
    buffer->setFrameLength(8192);
    for (std::uint32_t frame = 0; frame < 8192; ++frame)
        buffer->floatChannel(0)[frame]
            = 0.25f * std::sin(2.0 * M_PI * 440.0 * double(index * 8192 + frame) / format.sampleRate());
    return buffer;
}

} // namespace

TEST_F(CaptureServiceTest, aBurstOfChangesLeadsToOneRestartAFractionOfASecondAfterTheLast)
{
    startRecording();
    // Queued after startRecording() so that the first start does not use it up. Holding the
    // restart keeps the service in its rebuilding state long enough to observe it.
    backend.scriptStart(scripted(Script::Outcome::hold)); // the restart
    for (bool stops : { false, false, true }) {
        loop.advance(0.1);
        backend.stream(0).changeConfiguration(stops);
        backend.drain();
        loop.runUntilIdle();
    }
    // The changes come at 0.1, 0.2 and 0.3 s. At 0.59 s the last one is 0.29 s old, so nothing may
    // happen yet; the next step reaches the full 0.3 s. A wait counted from the first change would
    // have ended at 0.4 s.
    loop.advance(0.29);
    EXPECT_FALSE(service->isRebuilding()) << "recovered before the burst settled";
    loop.advance(0.01);
    EXPECT_TRUE(service->isRebuilding());
    ASSERT_TRUE(backend.waitForHeldStarts(1));
    backend.releaseHeldStart(true);
    ASSERT_TRUE(pumpUntil([&] { return deviceChanges == 1; }));
    EXPECT_FALSE(service->isRebuilding());
    // The initial start plus one restart: three changes were merged into a single recovery.
    EXPECT_EQ(backend.stream(0).startCount(), 2);
    EXPECT_TRUE(backend.stream(0).isRunning());
    EXPECT_EQ(backend.streamCount(), 1u) << "a restart keeps the stream";
    EXPECT_EQ(captureFailures, 0);

    // Still observed: another change restarts again.
    backend.stream(0).changeConfiguration(true);
    backend.drain();
    loop.runUntilIdle();
    loop.advance(0.3);
    ASSERT_TRUE(pumpUntil([&] { return deviceChanges == 2; }));
}

TEST_F(CaptureServiceTest, aChangeThatLeavesTheStreamRunningOrComesAfterStopChangesNothing)
{
    startRecording();
    backend.stream(0).changeConfiguration(/*stops=*/false);
    backend.drain();
    loop.runUntilIdle();
    // Well past the 0.3 s debounce, so a restart that was wrongly scheduled would have shown by
    // now.
    loop.advance(1.0);
    queue.runAll();
    EXPECT_EQ(backend.stream(0).startCount(), 1);
    EXPECT_EQ(deviceChanges, 0);

    // A change whose notification is still on its way when capture stops.
    backend.stream(0).changeConfiguration(true);
    backend.drain();
    // The loop does not run between the change and this stop, so the service can only handle the
    // notification once capture is over.
    service->stop();
    loop.advance(1.0);
    EXPECT_EQ(backend.stream(0).startCount(), 1);
    EXPECT_EQ(deviceChanges + captureFailures, 0);
}

// The restart fails, so a new stream is built on the device stored now (or the default when it is
// gone) and feeds the same output stream in the reference format chosen at the start.
TEST_F(CaptureServiceTest, aFailedRestartRebuildsIntoTheSameStreamAndReferenceFormat)
{
    struct Case {
        std::string storedDuringRecording;
        std::optional<std::string> requested;
        AudioFormat newFormat;
    };
    // The first case switches from stereo 48 kHz to a mono 44.1 kHz device, which needs both
    // resampling and a second channel. The second names a device that is absent, so no uid is
    // requested and the formats already match.
    const Case cases[] = {
        { "alsa_input.usb", "alsa_input.usb", AudioFormat::standard(44100, 1) },
        { "alsa_input.gone", std::nullopt, AudioFormat::standard(48000, 2) },
    };
    const AudioFormat reference = AudioFormat::standard(48000, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedDuringRecording);
        // Each pass must begin on the default device, because that start fixes the reference
        // format. Without this the second pass would find the uid stored by the first.
        preferences.remove(MacAudioCaptureService::selectedAudioInputUIDKey);
        deviceChanges = 0;
        const std::size_t old = backend.streamCount();
        auto collected = startRecording();
        // Sent through the old stream before it fails; it must still come out first, ahead of all
        // rebuilt audio.
        deliver(old, constantBuffer(reference, 0.01f));
        MacAudioCaptureService::saveSelectedDeviceUID(preferences, c.storedDuringRecording);

        // Only the restart is scripted to fail. The rebuild that follows has no script and
        // succeeds.
        backend.scriptStart({ Script::Outcome::fail, AudioBackendError::Kind::deviceUnavailable, "Gone.", {} });
        backend.stream(old).fail();
        backend.drain();
        loop.runUntilIdle();
        loop.advance(0.3);
        ASSERT_TRUE(pumpUntil([&] { return deviceChanges == 1; }));
        // The restart reuses the old stream, so only the rebuild adds one to the count.
        ASSERT_EQ(backend.streamCount(), old + 2);
        const std::size_t rebuilt = old + 1;
        EXPECT_EQ(backend.stream(rebuilt).requestedDeviceUid(), c.requested);
        EXPECT_EQ(backend.stream(rebuilt).format(), c.newFormat);
        EXPECT_TRUE(service->isRecording());
        EXPECT_EQ(service->inputFormat(), reference);
        EXPECT_TRUE(pumpUntil([&] { return backend.stream(old).isDestroyed(); })) << "old stream kept";

        for (std::size_t i = 0; i < 6; ++i)
            deliver(rebuilt, tone(c.newFormat, i));
        service->stop();
        ASSERT_TRUE(pumpUntil([&] { return collected->ended; }));
        EXPECT_EQ(deviceChanges, 1);
        EXPECT_EQ(captureFailures, 0);
        // Buffer 0 is the one from before the failure, so the sums below start at index 1 and
        // cover the tone alone.
        ASSERT_GE(collected->buffers.size(), 2u);
        EXPECT_FLOAT_EQ(collected->buffers[0]->floatChannel(0)[0], 0.01f);
        double frames = 0, energy = 0;
        for (std::size_t i = 1; i < collected->buffers.size(); ++i) {
            const auto& buffer = collected->buffers[i];
            EXPECT_EQ(buffer->format(), reference);
            frames += buffer->frameLength();
            for (float sample : buffer->floatChannel(0))
                energy += double(sample) * sample;
        }
        // Every frame arrives (resampled to 48 kHz), with the tone's power (0.25^2 / 2).
        const double expectedFrames = 6 * 8192 * reference.sampleRate() / c.newFormat.sampleRate();
        // For 44.1 kHz, 49152 frames become 49152 * 48000 / 44100, about 53498.8, so at least
        // 53499 must arrive; at 48 kHz it is exactly 49152. The energy is divided by the expected
        // count, so silent frames at the end would not lower the result.
        EXPECT_GE(frames, expectedFrames);
        EXPECT_NEAR(energy / expectedFrames, 0.03125, 0.003);
        EXPECT_EQ(service->droppedBufferCount(), 0u);
    }
}

TEST_F(CaptureServiceTest, aRebuildThatFailsOrStallsStopsCaptureAndReportsTheLostMicrophone)
{
    for (bool stalls : { false, true }) {
        SCOPED_TRACE(stalls ? "stalls" : "fails");
        captureFailures = 0;
        const std::size_t old = backend.streamCount();
        auto collected = startRecording();
        // Scripts are used in the order they are queued: the first meets the restart, the second
        // the rebuild.
        backend.scriptStart(scripted(Script::Outcome::fail)); // the restart
        backend.scriptStart(scripted(stalls ? Script::Outcome::hold : Script::Outcome::fail)); // the rebuild
        backend.stream(old).fail();
        backend.drain();
        loop.runUntilIdle();
        loop.advance(0.3);
        // A stalled rebuild has eight seconds. At 7.9 s capture still counts as recording, and the
        // last 0.1 s ends it.
        if (stalls) {
            ASSERT_TRUE(pumpUntil([&] { return backend.heldStartCount() == 1; }));
            loop.advance(7.9);
            EXPECT_TRUE(service->isRecording());
            loop.advance(0.1);
        }
        ASSERT_TRUE(pumpUntil([&] { return captureFailures == 1; }));
        EXPECT_FALSE(service->isRecording());
        EXPECT_EQ(service->inputFormat(), std::nullopt);
        EXPECT_EQ(deviceChanges, 0);
        ASSERT_TRUE(pumpUntil([&] { return collected->ended; })) << "the stream did not end";
        if (stalls) {
            // The rebuild's start succeeds only after capture was given up. Its stream must be
            // destroyed, and the failure must not be reported a second time.
            backend.releaseHeldStart(true);
            EXPECT_TRUE(pumpUntil([&] { return backend.stream(old + 1).isDestroyed(); }));
        }
        EXPECT_EQ(captureFailures, 1);
    }
}

TEST_F(CaptureServiceTest, aStopDuringTheRebuildDiscardsTheNewStreamWithoutCallbacks)
{
    auto collected = startRecording();
    backend.scriptStart(scripted(Script::Outcome::fail));
    backend.scriptStart(scripted(Script::Outcome::hold));
    backend.stream(0).fail();
    backend.drain();
    loop.runUntilIdle();
    loop.advance(0.3);
    ASSERT_TRUE(pumpUntil([&] { return backend.heldStartCount() == 1; }));
    service->stop();
    backend.releaseHeldStart(true);
    // The count is checked first so that stream 1 is not looked up before it exists.
    ASSERT_TRUE(pumpUntil([&] { return backend.streamCount() == 2 && backend.stream(1).isDestroyed(); }));
    ASSERT_TRUE(pumpUntil([&] { return collected->ended; }));
    // Goes past the eight-second limit, so a timer left over from the abandoned rebuild would show
    // up as a callback.
    loop.advance(10.0);
    EXPECT_EQ(deviceChanges, 0);
    EXPECT_EQ(captureFailures, 0);
    EXPECT_FALSE(service->isRecording());
}

TEST_F(CaptureServiceTest, aRestartThatStallsLeadsToARebuildAndItsLateStreamStopsAgain)
{
    startRecording();
    backend.scriptStart(scripted(Script::Outcome::hold)); // the restart
    backend.stream(0).fail();
    backend.drain();
    loop.runUntilIdle();
    loop.advance(0.3);
    ASSERT_TRUE(backend.waitForHeldStarts(1));
    loop.advance(8.0);
    ASSERT_TRUE(pumpUntil([&] { return deviceChanges == 1; }));
    ASSERT_EQ(backend.streamCount(), 2u);
    EXPECT_TRUE(backend.stream(1).isRunning());
    // The old stream's restart now succeeds although stream 1 has replaced it. It has to be torn
    // down without disturbing the running capture.
    backend.releaseHeldStart(true);
    EXPECT_TRUE(pumpUntil([&] { return backend.stream(0).isDestroyed(); }));
    EXPECT_TRUE(service->isRecording());
}

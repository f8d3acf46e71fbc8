// MacAudioCaptureServiceTest.cpp - starting and stopping capture, the start race, the tap and the
// device choice, on a ManualLoop with the fake backend.
#include "CaptureServiceTestSupport.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Platform::Audio::AudioBackendError;
using Platform::Audio::ChannelLayout;
using Platform::Audio::CommonFormat;

namespace {

float firstSample(const SharedAudioPCMBuffer& buffer) { return buffer->floatChannel(0)[0]; }

} // namespace

TEST_F(CaptureServiceTest, startRecordsTheDefaultDeviceInItsOwnFormatAndStopDeliversEveryBufferBeforeTheEnd)
{
    auto collected = startRecording();
    ASSERT_EQ(backend.streamCount(), 1u);
    EXPECT_EQ(backend.stream(0).requestedDeviceUid(), std::nullopt);
    EXPECT_EQ(backend.stream(0).framesPerBuffer(), 8192u);
    EXPECT_TRUE(service->isRecording());
    EXPECT_EQ(service->inputFormat(), AudioFormat::standard(48000, 2));
    // The generation moves on at both start and stop: 1 here, 2 after the stop below.
    EXPECT_EQ(service->startGeneration(), 1);

    // Captured right before stop, still waiting in the raw stream when stop runs.
    for (float value : { 0.01f, 0.02f, 0.03f, 0.04f })
        deliver(0, constantBuffer(AudioFormat::standard(48000, 2), value));
    // The loop has not been pumped since the deliveries, so the stop must not discard what is
    // queued. The service's own state resets at once, while the collected stream ends later, after
    // the four buffers.
    service->stop();
    EXPECT_FALSE(service->isRecording());
    EXPECT_EQ(service->audioLevel(), 0.0f);
    EXPECT_EQ(service->inputFormat(), std::nullopt);
    EXPECT_EQ(service->startGeneration(), 2);

    ASSERT_TRUE(pumpUntil([&] { return collected->ended; })) << "the stream did not end after stop";
    ASSERT_EQ(collected->buffers.size(), 4u);
    float expected = 0.01f;
    for (const auto& buffer : collected->buffers) {
        EXPECT_EQ(buffer->format(), AudioFormat::standard(48000, 2));
        EXPECT_EQ(buffer->frameLength(), 8192u);
        EXPECT_FLOAT_EQ(firstSample(buffer), expected);
        // The test buffers hold the negated value in the second channel. Checking its last frame
        // shows that the channels are not swapped and that the copy reaches the end.
        EXPECT_FLOAT_EQ(buffer->floatChannel(1)[8191], -expected);
        // Rising values make a lost, repeated or reordered buffer fail the comparison.
        expected += 0.01f;
    }
    EXPECT_TRUE(pumpUntil([&] { return backend.stream(0).isDestroyed(); }));
    // Exactly one stop: teardown must not stop the stream a second time.
    EXPECT_EQ(backend.stream(0).stopCount(), 1);
}

// The fake keeps a stream's callbacks (and so the tap's sender) after the stream is gone, as a
// backend may: the capture must still end rather than leave its conversion task waiting.
TEST_F(CaptureServiceTest, destroyingTheServiceWhileRecordingDeliversWhatWasCapturedAndEndsTheStream)
{
    auto collected = startRecording();
    deliver(0, constantBuffer(AudioFormat::standard(48000, 2), 0.01f));
    // No stop() comes first, so the destructor path alone has to flush the waiting buffer and
    // finish the stream.
    service.reset();
    ASSERT_TRUE(pumpUntil([&] { return collected->ended; })) << "the conversion task outlived the service";
    ASSERT_EQ(collected->buffers.size(), 1u);
    EXPECT_FLOAT_EQ(firstSample(collected->buffers[0]), 0.01f);
    EXPECT_TRUE(backend.stream(0).isDestroyed());
}

TEST_F(CaptureServiceTest, everyThirdBufferSetsTheLevelAndAnUncopyableBufferIsDroppedButCounted)
{
    auto collected = startRecording();
    const AudioFormat format = AudioFormat::standard(48000, 2);
    // Interleaved int16 does not match the capture's standard format, so the tap cannot copy it
    // into its pool.
    const AudioFormat wrong = *AudioFormat::make(CommonFormat::int16, 48000, 2, ChannelLayout::interleaved);

    // This buffer is dropped but still takes its place in the count of three. The next one is
    // therefore the second and leaves the level at 0, and the one after it is the third and sets
    // the level.
    deliver(0, constantBuffer(wrong, 0));
    deliver(0, constantBuffer(format, 0.02f));
    ASSERT_TRUE(pumpUntil([&] { return collected->buffers.size() == 1; }));
    EXPECT_EQ(service->audioLevel(), 0.0f);
    EXPECT_EQ(service->droppedBufferCount(), 1u);

    deliver(0, constantBuffer(format, 0.02f));
    ASSERT_TRUE(pumpUntil([&] { return collected->buffers.size() == 2; }));
    EXPECT_NEAR(service->audioLevel(), 0.5f, 1e-5f);

    // 4th and 5th: no update; 6th: a loud buffer shows as 1.
    deliver(0, constantBuffer(format, 0.0f));
    deliver(0, constantBuffer(format, 0.0f));
    ASSERT_TRUE(pumpUntil([&] { return collected->buffers.size() == 4; }));
    // Two silent buffers have arrived, yet the level holds: the fourth and fifth are not due for
    // an update.
    EXPECT_NEAR(service->audioLevel(), 0.5f, 1e-5f);
    deliver(0, constantBuffer(format, 0.08f));
    ASSERT_TRUE(pumpUntil([&] { return collected->buffers.size() == 5; }));
    // If the level is proportional, the scale that turns 0.02 into 0.5 would turn 0.08 into 2, so
    // this shows the cap at 1.
    EXPECT_EQ(service->audioLevel(), 1.0f);
    for (const auto& buffer : collected->buffers)
        EXPECT_EQ(buffer->format(), format) << "a buffer that could not be copied was forwarded";
}

TEST_F(CaptureServiceTest, durationIsMeasuredFromTheStartTimeAndKeptAfterStop)
{
    startRecording();
    int changes = 0;
    // Installed after the start, so only changes from here on are counted.
    service->setOnChange([&] { ++changes; });
    loop.advance(2.5);
    EXPECT_DOUBLE_EQ(service->recordingDuration(), 2.5);
    // Refreshes fall due at 1 s and 2 s within the 2.5 s. The check is a lower bound because other
    // changes may notify too.
    EXPECT_GE(changes, 2) << "the once-a-second refresh notifies observers";
    loop.advance(1.2);
    // Stopping at 2.5 + 1.2 = 3.7 s freezes the duration; the five seconds that follow must not
    // add to it.
    service->stop();
    EXPECT_NEAR(service->recordingDuration(), 3.7, 1e-9);
    loop.advance(5.0);
    EXPECT_NEAR(service->recordingDuration(), 3.7, 1e-9);

    startRecording();
    // The kept duration belongs to the previous recording, so a new start begins again from zero.
    EXPECT_EQ(service->recordingDuration(), 0.0);
}

TEST_F(CaptureServiceTest, aStartThatStallsEndsAfterEightSecondsAndItsLateStreamIsStoppedNeverAdopted)
{
    backend.scriptStart(scripted(Script::Outcome::hold));
    StartOutcome started = start();
    loop.runUntilIdle();
    // The backend must really be holding the start before the clock moves; otherwise the late
    // release below would not test a start that was already under way.
    ASSERT_TRUE(backend.waitForHeldStarts(1));
    loop.advance(7.9);
    EXPECT_FALSE(started.outcome->done);
    loop.advance(0.1);
    // The caller gets its error while the backend's start is still held, so the time-out does not
    // wait for that call to return.
    ASSERT_TRUE(started.outcome->done);
    auto error = errorOf<CaptureStartError>(started);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CaptureStartError::Kind::audioSystemStalled);
    EXPECT_STREQ(error->what(), "The audio system is not responding — recording cancelled.");
    EXPECT_FALSE(service->isRecording());
    EXPECT_EQ(service->inputFormat(), std::nullopt);

    // The stream comes up after the caller was told that the start failed. Nobody owns it any
    // more, so it must be stopped once and destroyed, and the service must stay idle.
    backend.releaseHeldStart(true);
    EXPECT_TRUE(pumpUntil([&] { return backend.stream(0).isDestroyed(); }));
    EXPECT_EQ(backend.stream(0).stopCount(), 1);
    EXPECT_FALSE(service->isRecording());
}

TEST_F(CaptureServiceTest, theAudioSystemsStartErrorIsThrownUnchanged)
{
    // With no stored device there is no fallback attempt, so this single scripted failure ends the
    // start. Kind and message must both arrive as the backend gave them, not wrapped in a
    // CaptureStartError.
    backend.scriptStart(
        { Script::Outcome::fail, AudioBackendError::Kind::deviceUnavailable, "Microphone unplugged.", {} });
    StartOutcome started = start();
    ASSERT_TRUE(pumpUntil([&] { return started.outcome->done; }));
    auto error = errorOf<AudioBackendError>(started);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AudioBackendError::Kind::deviceUnavailable);
    EXPECT_STREQ(error->what(), "Microphone unplugged.");
    EXPECT_FALSE(service->isRecording());
    // The stalled start's timer does nothing later.
    loop.advance(10.0);
    EXPECT_FALSE(service->isRecording());
}

TEST_F(CaptureServiceTest, startingWhileRecordingIsSupersededWithoutSideEffects)
{
    startRecording();
    StartOutcome again = start();
    // Running the loop is enough, with no waiting on the backend: the second start is refused
    // before it opens a stream.
    loop.runUntilIdle();
    ASSERT_TRUE(again.outcome->done);
    auto error = errorOf<CaptureStartError>(again);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CaptureStartError::Kind::superseded);
    // An unchanged generation matters because a new one would make the running capture look
    // overtaken.
    EXPECT_EQ(service->startGeneration(), 1);
    EXPECT_EQ(backend.streamCount(), 1u);
    EXPECT_TRUE(service->isRecording());
}

// A start overtaken by stop + start, or by a second start, ends as superseded however it ends
// itself, and never touches the newer capture.
TEST_F(CaptureServiceTest, anOvertakenStartEndsAsSupersededAndLeavesTheNewCaptureAlone)
{
    enum class Late { succeeds, fails, timesOut };
    struct Case {
        const char* name;
        bool stopFirst;
        Late late;
    };
    // The first three cases stop before starting again. The last one does not, so the second start
    // alone has to overtake the one still waiting.
    const Case cases[] = {
        { "stop, start, late success", true, Late::succeeds },
        { "stop, start, late failure", true, Late::fails },
        { "stop, start, time-out", true, Late::timesOut },
        { "second start, late success", false, Late::succeeds },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Streams are numbered across all cases: the stale start gets this index and the newer
        // capture gets first + 1.
        const std::size_t first = backend.streamCount();
        // Just one hold is queued, so the stale start takes it and the newer start succeeds
        // normally.
        backend.scriptStart(scripted(Script::Outcome::hold));
        StartOutcome stale = start();
        loop.runUntilIdle();
        // Waiting here fixes the order of the two streams, which the index first + 1 relies on.
        ASSERT_TRUE(backend.waitForHeldStarts(1));
        if (c.stopFirst)
            service->stop();
        auto collected = startRecording();
        ASSERT_TRUE(service->isRecording());
        const AudioFormat format = AudioFormat::standard(48000, 2);
        // One buffer is sent before the stale start ends and one after it. Receiving both shows
        // that the newer capture ran through without a break.
        deliver(first + 1, constantBuffer(format, 0.01f));

        if (c.late == Late::timesOut)
            loop.advance(8.0);
        else
            backend.releaseHeldStart(c.late == Late::succeeds);
        ASSERT_TRUE(pumpUntil([&] { return stale.outcome->done; }));
        auto error = errorOf<CaptureStartError>(stale);
        ASSERT_TRUE(error);
        // The kind is the same for all three endings. A late failure does not show the backend's
        // error, and a time-out does not show audioSystemStalled, because being overtaken comes
        // first.
        EXPECT_EQ(error->kind(), CaptureStartError::Kind::superseded);
        // After a time-out the backend is still holding the start. It has to be released before
        // the stale stream can be cleaned up.
        if (c.late == Late::timesOut)
            backend.releaseHeldStart(true);
        EXPECT_TRUE(pumpUntil([&] { return backend.stream(first).isDestroyed(); })) << "the stale stream was kept";

        EXPECT_TRUE(service->isRecording());
        EXPECT_EQ(service->inputFormat(), format);
        deliver(first + 1, constantBuffer(format, 0.02f));
        service->stop();
        ASSERT_TRUE(pumpUntil([&] { return collected->ended; }));
        ASSERT_EQ(collected->buffers.size(), 2u);
        EXPECT_FLOAT_EQ(firstSample(collected->buffers[1]), 0.02f);
    }
}

TEST_F(CaptureServiceTest, aStopWhileTheStartWaitsEndsItAsSupersededAndASecondStopOnlyCounts)
{
    backend.scriptStart(scripted(Script::Outcome::hold));
    StartOutcome started = start();
    loop.runUntilIdle();
    ASSERT_TRUE(backend.waitForHeldStarts(1));
    service->stop();
    service->stop();
    // The start makes it 1, the first stop 2 and the second stop 3: a stop moves the generation on
    // even when nothing is left to stop.
    EXPECT_EQ(service->startGeneration(), 3);
    // Even a successful start must now end as superseded, since the generation it began with has
    // passed.
    backend.releaseHeldStart(true);
    ASSERT_TRUE(pumpUntil([&] { return started.outcome->done; }));
    auto error = errorOf<CaptureStartError>(started);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CaptureStartError::Kind::superseded);
    EXPECT_TRUE(pumpUntil([&] { return backend.stream(0).isDestroyed(); }));
    EXPECT_FALSE(service->isRecording());
}

TEST_F(CaptureServiceTest, theStoredDeviceIsRecordedInItsOwnFormatAndAVanishedOneFallsBackToTheDefault)
{
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> requested;
        AudioFormat format;
    };
    // A uid must match exactly: the upper-case spelling of an existing device counts as missing. A
    // requested value of nullopt means the default device.
    const Case cases[] = {
        { "alsa_input.usb", "alsa_input.usb", AudioFormat::standard(44100, 1) },
        { "alsa_input.gone", std::nullopt, AudioFormat::standard(48000, 2) },
        { "ALSA_INPUT.USB", std::nullopt, AudioFormat::standard(48000, 2) },
        { std::nullopt, std::nullopt, AudioFormat::standard(48000, 2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        if (c.stored)
            preferences.setString(MacAudioCaptureService::selectedAudioInputUIDKey, *c.stored);
        else
            preferences.remove(MacAudioCaptureService::selectedAudioInputUIDKey);
        // The stream this pass will open, as earlier passes leave theirs in the count.
        const std::size_t index = backend.streamCount();
        startRecording();
        EXPECT_EQ(backend.stream(index).requestedDeviceUid(), c.requested);
        EXPECT_EQ(service->inputFormat(), c.format);
        // Falling back must not rewrite the preference, so an absent device is chosen again once
        // it returns.
        EXPECT_EQ(preferences.string(MacAudioCaptureService::selectedAudioInputUIDKey), c.stored)
            << "stored uid changed";
        // Needed before the next pass, because a start during a recording is refused as
        // superseded.
        service->stop();
    }
}

TEST_F(CaptureServiceTest, aStreamThatReportsNoFormatStartsWithoutAnInputFormatAndAnEndedStream)
{
    // The device lists a rate and channel count of 0, so it gives no usable format either. With
    // the stream silent as well, no source for a format is left.
    backend.setDevices({ AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 0, 0, true, false } });
    Script noFormat;
    noFormat.reportsNoFormat = true;
    backend.scriptStart(noFormat);
    auto collected = startRecording();
    EXPECT_TRUE(service->isRecording());
    EXPECT_EQ(service->inputFormat(), std::nullopt);
    // The stream ends while the service still reports recording, so a consumer is not left waiting
    // for buffers that cannot come.
    EXPECT_TRUE(pumpUntil([&] { return collected->ended; })) << "nothing can be delivered: the stream ends";
    EXPECT_TRUE(collected->buffers.empty());
    // The backend stream is still open although nothing is delivered, and this stop is what
    // releases it.
    service->stop();
    EXPECT_TRUE(pumpUntil([&] { return backend.stream(0).isDestroyed(); }));
    EXPECT_EQ(backend.stream(0).stopCount(), 1);
}

TEST_F(CaptureServiceTest, aStoredDeviceThatFailsToOpenFallsBackToTheDefaultAndStaysChosen)
{
    preferences.setString(MacAudioCaptureService::selectedAudioInputUIDKey, "alsa_input.usb");
    // Only the first open fails. The fallback to the default has no script and succeeds, which
    // gives stream 0 for USB and stream 1 for the default.
    backend.scriptStart({ Script::Outcome::fail, AudioBackendError::Kind::streamFailed, "Device busy.", {} });
    auto collected = startRecording();
    ASSERT_EQ(backend.streamCount(), 2u);
    EXPECT_EQ(backend.stream(0).requestedDeviceUid(), "alsa_input.usb");
    EXPECT_FALSE(backend.stream(0).isRunning());
    EXPECT_EQ(backend.stream(1).requestedDeviceUid(), std::nullopt);
    EXPECT_TRUE(backend.stream(1).isRunning());
    EXPECT_EQ(service->inputFormat(), AudioFormat::standard(48000, 2));
    EXPECT_EQ(preferences.string(MacAudioCaptureService::selectedAudioInputUIDKey), "alsa_input.usb");

    // The samples come from the default input.
    deliver(1, constantBuffer(AudioFormat::standard(48000, 2), 0.25f));
    service->stop();
    ASSERT_TRUE(pumpUntil([&] { return collected->ended; }));
    ASSERT_EQ(collected->buffers.size(), 1u);
    EXPECT_FLOAT_EQ(firstSample(collected->buffers[0]), 0.25f);
    EXPECT_EQ(preferences.string(MacAudioCaptureService::selectedAudioInputUIDKey), "alsa_input.usb");

    // When the default will not open either, its error is the one reported.
    backend.scriptStart({ Script::Outcome::fail, AudioBackendError::Kind::streamFailed, "Device busy.", {} });
    backend.scriptStart(
        { Script::Outcome::fail, AudioBackendError::Kind::deviceUnavailable, "Microphone unplugged.", {} });
    StartOutcome started = start();
    ASSERT_TRUE(pumpUntil([&] { return started.outcome->done; }));
    auto error = errorOf<AudioBackendError>(started);
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "Microphone unplugged.");
    EXPECT_FALSE(service->isRecording());
}

TEST(MacAudioCaptureServiceDevices, listsInputDevicesAndKeepsTheChoiceWithoutEverStoringDefault)
{
    Platform::Audio::FakeAudioCaptureBackend backend;
    auto devices = twoMicrophones();
    devices.push_back(AudioInputDevice { 7, "", "", 48000, 0, false, false }); // no input channels
    devices.push_back(AudioInputDevice { 9, "", "", 16000, 1, false, false }); // nameless
    // An output's monitor, even the server's default: what the speakers play, never a microphone.
    devices.push_back(
        AudioInputDevice { 11, "Monitor of Speakers", "alsa_output.speakers.monitor", 48000, 2, true, true });
    backend.setDevices(devices);
    using Device = MacAudioCaptureService::AudioDevice;
    // The list keeps the backend's order. An empty name or uid does not exclude a device, but
    // having no input channels or being a monitor does.
    const std::vector<Device> expected { { 1, "Built-in", "alsa_input.builtin" }, { 2, "USB", "alsa_input.usb" },
        { 9, "", "" } };
    const auto listed = MacAudioCaptureService::inputDevices(backend);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(MacAudioCaptureService::inputDevice(backend, 2), (Device { 2, "USB", "alsa_input.usb" }));
    // Lookup by id follows the same filter as the list: 7 and 11 exist in the backend but are not
    // offered, while 42 does not exist at all.
    EXPECT_EQ(MacAudioCaptureService::inputDevice(backend, 7), std::nullopt);
    EXPECT_EQ(MacAudioCaptureService::inputDevice(backend, 42), std::nullopt);
    EXPECT_EQ(MacAudioCaptureService::inputDevice(backend, 11), std::nullopt);
    // Needs a hash that agrees with equality; three distinct devices must stay three entries.
    std::unordered_set<Device> set(listed.begin(), listed.end());
    EXPECT_EQ(set.size(), 3u);
    EXPECT_NE((Device { 2, "USB", "alsa_input.usb" }), (Device { 2, "USB", "alsa_input.usb2" }));

    Platform::Foundation::MemoryPreferences preferences;
    // The word "default" stands for having no stored choice.
    EXPECT_EQ(MacAudioCaptureService::effectiveSelectedDeviceUID(preferences, listed), "default");
    MacAudioCaptureService::saveSelectedDeviceUID(preferences, "alsa_input.usb");
    EXPECT_EQ(preferences.string("selectedAudioInputUID"), "alsa_input.usb");
    EXPECT_EQ(MacAudioCaptureService::effectiveSelectedDeviceUID(preferences, listed), "alsa_input.usb");
    // The list passed here holds only the built-in microphone, so the stored USB uid has no match
    // and the default is effective.
    EXPECT_EQ(MacAudioCaptureService::effectiveSelectedDeviceUID(preferences, { listed[0] }), "default");
    preferences.setString("selectedAudioInputUID", "ALSA_INPUT.USB");
    EXPECT_EQ(MacAudioCaptureService::effectiveSelectedDeviceUID(preferences, listed), "default");
    // Saving "default" removes the key instead of writing the word, so an unset choice has one
    // representation.
    MacAudioCaptureService::saveSelectedDeviceUID(preferences, "default");
    EXPECT_FALSE(preferences.contains("selectedAudioInputUID"));

    EXPECT_EQ(MacAudioCaptureService::standardFormat(devices[0]), AudioFormat::standard(48000, 2));
    // A rate of 0 or NaN gives no format. NaN needs its own case because every ordered comparison
    // with it is false, so a check such as rate <= 0 would let it pass.
    EXPECT_EQ(
        MacAudioCaptureService::standardFormat(AudioInputDevice { 3, "", "x", 0, 2, false, false }), std::nullopt);
    EXPECT_EQ(MacAudioCaptureService::standardFormat(
                  AudioInputDevice { 3, "", "x", std::numeric_limits<double>::quiet_NaN(), 2, false, false }),
        std::nullopt);
    EXPECT_EQ(MacAudioCaptureService::selectInputDevice(std::nullopt, devices), std::nullopt);
    EXPECT_EQ(MacAudioCaptureService::selectInputDevice("alsa_input.usb", devices)->id, 2u);
    // The raw device list still contains the monitor, so the selection itself has to reject it,
    // even when its uid matches exactly.
    EXPECT_EQ(MacAudioCaptureService::selectInputDevice("alsa_output.speakers.monitor", devices), std::nullopt);
    preferences.setString("selectedAudioInputUID", "alsa_output.speakers.monitor");
    EXPECT_EQ(MacAudioCaptureService::effectiveSelectedDeviceUID(preferences, listed), "default");
}

// PulseAudioCaptureBackendTest.cpp - the PulseAudio backend against a private daemon per test.
#include "Platform/Audio/PulseAudioCaptureBackend.h"

#include "Support/PulseAudioRig.h"
#include "Support/SignalAlignment.h"
#include "Support/WavTestFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace Platform::Audio;
using namespace Tavrin::Testing;
using Tavrin::Testing::PulseAudioRig;
using namespace std::chrono_literals;

namespace {

// Gathers what a stream delivers; the test thread waits on it (bounded, real time: a real daemon).
struct Recorder {
    // Guards the fields below. The callbacks write them from outside the test thread, so the tests
    // read them through frames(), inside waitFor(), or under their own lock.
    std::mutex mutex;
    std::condition_variable arrived;
    // One growing run of samples per channel, in delivery order. It stays empty until the first
    // buffer arrives, so predicates check empty() before touching channels[0].
    std::vector<std::vector<float>> channels;
    std::size_t buffers = 0;
    // Buffers short of framesPerBuffer; only the last one, delivered by stop(), may be.
    std::size_t shortBuffers = 0;
    bool lastBufferShort = false;
    int configurationChanges = 0;

    // Both callbacks capture `this`, so the recorder has to stay in place and outlive the stream.
    // The tests declare it before the stream, which is then destroyed first. At 48000 Hz the
    // default of 8192 frames is about 171 ms per buffer.
    AudioCaptureRequest request(std::optional<std::string> uid, std::optional<AudioFormat> format,
        AudioPCMBuffer::FrameCount framesPerBuffer = 8192)
    {
        AudioCaptureRequest result;
        result.deviceUid = std::move(uid);
        result.format = format;
        result.framesPerBuffer = framesPerBuffer;
        result.onBuffer = [this](const AudioPCMBuffer& buffer) {
            std::lock_guard lock(mutex);
            // Changes the size only on the first buffer or when the channel count changes; samples
            // already gathered for the remaining channels are kept.
            channels.resize(buffer.format().channelCount());
            for (std::uint32_t c = 0; c < buffer.format().channelCount(); ++c) {
                auto data = buffer.floatChannel(c);
                channels[c].insert(channels[c].end(), data.begin(), data.end());
            }
            // Overwritten on each delivery, so after stop() it describes the final buffer, while
            // shortBuffers keeps the total.
            lastBufferShort = buffer.frameLength() != buffer.frameCapacity();
            shortBuffers += lastBufferShort ? 1 : 0;
            ++buffers;
            arrived.notify_all();
        };
        result.onConfigurationChange = [this] {
            std::lock_guard lock(mutex);
            ++configurationChanges;
            arrived.notify_all();
        };
        return result;
    }

    std::size_t frames()
    {
        std::lock_guard lock(mutex);
        return channels.empty() ? 0 : channels[0].size();
    }

    // The predicate runs with `mutex` held, so it must read the fields directly: calling frames()
    // there would lock a non-recursive mutex twice. Returns false if the predicate is still false
    // when `guard` runs out.
    template <typename Predicate> bool waitFor(Predicate predicate, std::chrono::seconds guard = 15s)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, guard, predicate);
    }
};

// The result points into `devices`, so callers keep the list in a named variable for as long as
// they use the pointer. An unknown uid gives nullptr.
const AudioInputDevice* findDevice(const std::vector<AudioInputDevice>& devices, const std::string& uid)
{
    auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& device) { return device.uid == uid; });
    return found == devices.end() ? nullptr : &*found;
}

} // namespace

TEST(PulseAudioCaptureBackend, capturesPlayedSpeechInOrderFromTheSinkMonitor)
{
    // Declared first and so destroyed last: the daemon outlasts the backend and the stream that
    // talk to it.
    PulseAudioRig rig;
    PulseAudioCaptureBackend backend;
    Recorder recorder;
    auto stream = backend.makeCaptureStream(recorder.request("testsink.monitor", AudioFormat::standard(48000, 2)));
    // Recording starts before the playback, so the beginning of the speech is not lost; the
    // silence ahead of it is accounted for later by the offset.
    stream->start();
    ASSERT_TRUE(stream->isRunning());
    EXPECT_EQ(stream->deviceUid(), "testsink.monitor");
    EXPECT_EQ(stream->format(), AudioFormat::standard(48000, 2));

    const std::string wav = fixturePath("speech/dictation-48k-stereo.wav");
    const auto played = rig.run({ "paplay", "--device=testsink", wav });
    ASSERT_EQ(played.exitCode, 0) << played.output;
    // Half a second more, so the tail has passed the server's buffers.
    const std::size_t target = recorder.frames() + 24000;
    ASSERT_TRUE(recorder.waitFor([&] { return !recorder.channels.empty() && recorder.channels[0].size() >= target; }))
        << "capture stalled";
    // Has to come before the comparison, since stopping delivers the frames still held in a partly
    // filled buffer.
    stream->stop();
    EXPECT_FALSE(stream->isRunning());

    const auto reference = readWavBuffer(wav);
    const std::vector<float> left(reference->floatChannel(0).begin(), reference->floatChannel(0).end());
    std::lock_guard lock(recorder.mutex);
    // With 120000 frames, 14 buffers of 8192 hold 114688 and the remaining 5312 come as one short
    // buffer. A recording that ends exactly on a buffer boundary has none. A short buffer in
    // mid-stream breaks one of these two checks.
    EXPECT_LE(recorder.shortBuffers, 1u);
    EXPECT_TRUE(recorder.shortBuffers == 0 || recorder.lastBufferShort);
    ASSERT_EQ(recorder.channels.size(), 2u);
    // The offset is found on the left channel and reused for the right, so the second share also
    // shows that the channels stayed in step.
    const long offset = findOffset(left, recorder.channels[0], 480, 48000);
    EXPECT_GE(shareArrived(left, recorder.channels[0], offset, 480), 0.95);
    EXPECT_GE(shareArrived(left, recorder.channels[1], offset, 480), 0.95);
}

TEST(PulseAudioCaptureBackend, stoppingHandsOverThePartlyFilledLastBuffer)
{
    PulseAudioRig rig;
    PulseAudioCaptureBackend backend;
    // One buffer would hold a minute: everything this stream records arrives at stop. A second
    // stream with small buffers tells when the played speech has passed the server.
    Recorder tail;
    Recorder clock;
    // 48000 * 60 is 2880000 frames, far more than the test records, so this stream's onBuffer
    // stays silent until stop() and its recorder cannot be used to measure progress.
    auto tailStream
        = backend.makeCaptureStream(tail.request("testsink.monitor", AudioFormat::standard(48000, 2), 48000 * 60));
    auto clockStream = backend.makeCaptureStream(clock.request("testsink.monitor", AudioFormat::standard(48000, 2)));
    tailStream->start();
    clockStream->start();

    const std::string wav = fixturePath("speech/dictation-48k-stereo.wav");
    const auto played = rig.run({ "paplay", "--device=testsink", wav });
    ASSERT_EQ(played.exitCode, 0) << played.output;
    // Counted on the clock recorder, because tail.frames() remains 0 until the stop. Both streams
    // listen to the same monitor, so the clock's extra 24000 frames stand for half a second on the
    // tail as well.
    const std::size_t target = clock.frames() + 24000;
    ASSERT_TRUE(clock.waitFor([&] { return !clock.channels.empty() && clock.channels[0].size() >= target; }))
        << "capture stalled";
    // Shows that nothing was delivered early; together with the single buffer counted below, this
    // proves that stop() handed over the whole recording.
    EXPECT_EQ(tail.frames(), 0u);
    tailStream->stop();
    clockStream->stop();

    const auto reference = readWavBuffer(wav);
    const std::vector<float> left(reference->floatChannel(0).begin(), reference->floatChannel(0).end());
    std::lock_guard lock(tail.mutex);
    // Read without a further wait, so the last buffer must have been delivered by the time the
    // stop calls return.
    ASSERT_EQ(tail.buffers, 1u);
    ASSERT_EQ(tail.channels.size(), 2u);
    EXPECT_GE(tail.channels[0].size(), left.size());
    const long offset = findOffset(left, tail.channels[0], 480, 48000);
    EXPECT_GE(shareArrived(left, tail.channels[0], offset, 480), 0.95);
}

TEST(PulseAudioCaptureBackend, listsTheServersSourcesWithTheirFormats)
{
    PulseAudioRig rig;
    PulseAudioCaptureBackend backend;
    const auto devices = backend.inputDevices();
    const AudioInputDevice* microphone = findDevice(devices, "testmic");
    const AudioInputDevice* monitor = findDevice(devices, "testsink.monitor");
    ASSERT_TRUE(microphone && monitor) << devices.size() << " devices listed";
    EXPECT_EQ(microphone->name, "TestMic");
    EXPECT_EQ(microphone->nominalSampleRate, 44100);
    EXPECT_EQ(microphone->inputChannelCount, 1u);
    EXPECT_FALSE(microphone->isMonitor);
    EXPECT_EQ(monitor->nominalSampleRate, 48000);
    EXPECT_EQ(monitor->inputChannelCount, 2u);
    EXPECT_TRUE(monitor->isMonitor);
    // Exactly one source may carry the default flag; recordsTheDefaultInputInItsOwnFormat relies
    // on this to pick its expected uid.
    EXPECT_EQ(std::count_if(devices.begin(), devices.end(), [](const auto& device) { return device.isDefault; }), 1);
}

TEST(PulseAudioCaptureBackend, recordsTheDefaultInputInItsOwnFormat)
{
    PulseAudioRig rig;
    PulseAudioCaptureBackend backend;
    std::string defaultUid;
    for (const auto& device : backend.inputDevices())
        if (device.isDefault)
            defaultUid = device.uid;
    ASSERT_FALSE(defaultUid.empty());
    Recorder recorder;
    auto stream = backend.makeCaptureStream(recorder.request(std::nullopt, std::nullopt));
    // With no format requested there is nothing to report before the start; afterwards the stream
    // names the format it settled on.
    EXPECT_EQ(stream->format(), std::nullopt);
    stream->start();
    EXPECT_EQ(stream->deviceUid(), defaultUid);
    const auto format = stream->format();
    ASSERT_TRUE(format);
    EXPECT_TRUE(format->isStandard());
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.buffers >= 2; })) << "no buffers from " << defaultUid;
    stream->stop();
    // And again on the same stream, as after a configuration change.
    stream->start();
    // The stream is left running. Locals are destroyed in reverse order, so it goes before the
    // recorder its callbacks write to, then the backend, then the daemon.
    EXPECT_TRUE(stream->isRunning());
}

TEST(PulseAudioCaptureBackend, newSourcesAndVanishingDevicesAreReported)
{
    PulseAudioRig rig;
    PulseAudioCaptureBackend backend;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AudioDeviceChange> changes;
    // The callback holds references to the mutex, the condition variable and the list, so all
    // three are declared before the subscription and outlive it.
    auto subscription = backend.subscribeDeviceChanges([&](const AudioDeviceChange& change) {
        std::lock_guard lock(mutex);
        changes.push_back(change);
        changed.notify_all();
    });

    const auto loaded = rig.run({ "pactl", "load-module", "module-null-sink", "sink_name=othersink" });
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
    const AudioInputDevice* added = nullptr;
    // Kept as a named list because `added` points into it and is read again for the expected
    // change.
    const auto devices = backend.inputDevices();
    added = findDevice(devices, "othersink.monitor");
    ASSERT_TRUE(added);
    const AudioDeviceChange expected { AudioDeviceChange::Kind::deviceAdded, added->id };
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before the first sleep, so a change reported before this point
        // still counts. It searches the whole list, as loading a sink may cause other changes too.
        EXPECT_TRUE(changed.wait_for(
            lock, 15s, [&] { return std::find(changes.begin(), changes.end(), expected) != changes.end(); }))
            << changes.size() << " changes seen";
    }

    // A stream on that device fails when the device goes away, and says so.
    Recorder recorder;
    auto stream = backend.makeCaptureStream(recorder.request("othersink.monitor", std::nullopt));
    stream->start();
    // pactl prints the index of the module it loaded, and the first line is passed back to unload
    // it: "23\n" has its newline at 2, so substr(0, 2) gives "23". Without a newline the whole
    // output is used.
    const auto unloaded = rig.run({ "pactl", "unload-module", loaded.output.substr(0, loaded.output.find('\n')) });
    ASSERT_EQ(unloaded.exitCode, 0) << unloaded.output;
    EXPECT_TRUE(recorder.waitFor([&] { return recorder.configurationChanges >= 1; }));
    // Checked without another wait, so the stream must already count as stopped when the change is
    // reported.
    EXPECT_FALSE(stream->isRunning());
    // The request names its device, so a restart fails rather than moving to another source.
    EXPECT_THROW(stream->start(), AudioBackendError);
}

TEST(PulseAudioCaptureBackend, aStreamOnTheDefaultInputFollowsANewDefaultAndSaysSo)
{
    PulseAudioRig rig;
    PulseAudioCaptureBackend backend;
    Recorder recorder;
    // No uid, so the stream is tied to whichever source is the default. The fixed format lets it
    // keep the same sample layout across devices that differ in rate and channels.
    auto stream = backend.makeCaptureStream(recorder.request(std::nullopt, AudioFormat::standard(16000, 1)));
    stream->start();
    ASSERT_EQ(stream->deviceUid(), "testmic");
    const auto changed = rig.run({ "pactl", "set-default-source", "testsink.monitor" });
    ASSERT_EQ(changed.exitCode, 0) << changed.output;
    EXPECT_TRUE(recorder.waitFor([&] { return recorder.configurationChanges >= 1; }));
    // Unlike a stream whose named device vanished, this one keeps running without a new start(),
    // and already reports the new uid.
    EXPECT_TRUE(stream->isRunning());
    EXPECT_EQ(stream->deviceUid(), "testsink.monitor");
}

TEST(PulseAudioCaptureBackend, aMissingDeviceFailsTheStart)
{
    PulseAudioRig rig;
    PulseAudioCaptureBackend backend;
    // Tried with the format left open and with a fixed one, so both ways of opening a stream must
    // report the missing device alike.
    for (const auto& format : { std::optional<AudioFormat>(), std::optional(AudioFormat::standard(16000, 1)) }) {
        Recorder recorder;
        auto stream = backend.makeCaptureStream(recorder.request("no.such.source", format));
        // Caught by hand because EXPECT_THROW checks only the type, and the error kind matters
        // here.
        try {
            stream->start();
            ADD_FAILURE() << "start should fail";
        } catch (const AudioBackendError& error) {
            EXPECT_EQ(error.kind(), AudioBackendError::Kind::deviceUnavailable) << error.what();
        }
        EXPECT_FALSE(stream->isRunning());
    }
}

TEST(PulseAudioCaptureBackend, withoutAServerListsNothingAndFailsStarts)
{
    // No rig here: libpulse reads PULSE_SERVER to find its server, so it is set before the backend
    // exists. The variable is process-wide and is removed at the end; failed EXPECTs do not return
    // early, so that line is still reached.
    setenv("PULSE_SERVER", "unix:/nonexistent/tavrin-test/native", 1);
    PulseAudioCaptureBackend::Options options;
    options.queryTimeout = 2000ms;
    PulseAudioCaptureBackend backend(options);
    // Listing treats an absent server as having no devices, whereas starting and subscribing
    // throw.
    EXPECT_TRUE(backend.inputDevices().empty());
    auto stream = backend.makeCaptureStream({});
    EXPECT_THROW(stream->start(), AudioBackendError);
    EXPECT_THROW(backend.subscribeDeviceChanges([](const AudioDeviceChange&) {}), AudioBackendError);
    unsetenv("PULSE_SERVER");
}

// FakeAudioCaptureBackendTest.cpp - the scripted backend the capture service is tested against.
#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace Platform::Audio;
using Script = FakeAudioCaptureBackend::StartScript;

namespace {

// The two devices differ in rate and channel count, so a stream's format alone shows which device
// it opened. Without a chosen device, a start is expected to pick the built-in one.
std::vector<AudioInputDevice> twoMicrophones()
{
    AudioInputDevice builtIn { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false };
    AudioInputDevice usb { 2, "USB", "alsa_input.usb", 44100, 1, false, false };
    return { builtIn, usb };
}

// Fills every channel with one value, so reading a single sample is enough to recognise the buffer
// later. It is returned as a shared buffer, the form in which deliver() receives it.
SharedAudioPCMBuffer filledBuffer(const AudioFormat& format, float value)
{
    auto buffer = AudioPCMBuffer::create(format, 8192);
    buffer->setFrameLength(8192);
    for (std::uint32_t channel = 0; channel < format.channelCount(); ++channel)
        for (float& sample : buffer->floatChannel(channel))
            sample = value;
    return buffer;
}

// Starts `stream` on another thread, as the capture service does; the future holds the outcome.
std::future<void> startAsync(AudioCaptureStream& stream)
{
    // The stream is captured by reference and must outlive the call. The future from std::async
    // waits in its destructor, so a held start has to be released or failed before the future is
    // dropped, or the test hangs.
    return std::async(std::launch::async, [&stream] { stream.start(); });
}

} // namespace

TEST(FakeAudioCaptureBackend, startsOnTheChosenDeviceOrTheDefaultInItsOwnFormat)
{
    FakeAudioCaptureBackend backend;
    backend.setDevices(twoMicrophones());
    struct Case {
        std::optional<std::string> uid;
        std::optional<AudioFormat> format;
        std::string device;
        AudioFormat delivered;
    };
    // The cases cover no choice at all, a chosen device with its native format, and a chosen
    // device with a requested format. In the last one the requested 16000 Hz wins over the
    // device's 44100 Hz.
    const Case cases[] = {
        { std::nullopt, std::nullopt, "alsa_input.builtin", AudioFormat::standard(48000, 2) },
        { "alsa_input.usb", std::nullopt, "alsa_input.usb", AudioFormat::standard(44100, 1) },
        { "alsa_input.usb", AudioFormat::standard(16000, 1), "alsa_input.usb", AudioFormat::standard(16000, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        AudioCaptureRequest request;
        request.deviceUid = c.uid;
        request.format = c.format;
        auto stream = backend.makeCaptureStream(request);
        EXPECT_FALSE(stream->isRunning());
        stream->start();
        EXPECT_TRUE(stream->isRunning());
        EXPECT_EQ(stream->deviceUid(), c.device);
        EXPECT_EQ(stream->format(), c.delivered);
    }
    EXPECT_EQ(backend.inputDevices(), twoMicrophones());
}

TEST(FakeAudioCaptureBackend, failsStartsAsScriptedOrForAMissingDevice)
{
    FakeAudioCaptureBackend backend;
    backend.setDevices(twoMicrophones());
    // A script applies to one start and is then used up, which is why the same stream can start
    // normally further down.
    backend.scriptStart({ Script::Outcome::fail, AudioBackendError::Kind::streamFailed, "Device busy.", {} });

    auto stream = backend.makeCaptureStream({});
    try {
        stream->start();
        FAIL() << "start should fail";
    } catch (const AudioBackendError& error) {
        EXPECT_EQ(error.kind(), AudioBackendError::Kind::streamFailed);
        EXPECT_STREQ(error.what(), "Device busy.");
    }
    EXPECT_FALSE(stream->isRunning());
    stream->start(); // the next start is unscripted
    EXPECT_TRUE(stream->isRunning());
    // Failed starts count too: one scripted failure and one success make 2.
    EXPECT_EQ(backend.stream(0).startCount(), 2);

    AudioCaptureRequest gone;
    gone.deviceUid = "alsa_input.unplugged";
    // Creating a stream for an unknown device succeeds; the missing device is reported by start().
    auto missing = backend.makeCaptureStream(gone);
    EXPECT_THROW(missing->start(), AudioBackendError);
}

TEST(FakeAudioCaptureBackend, aHeldStartFinishesOnlyWhenTheTestReleasesIt)
{
    FakeAudioCaptureBackend backend;
    backend.setDevices(twoMicrophones());
    backend.scriptStart({ Script::Outcome::hold, {}, {}, {} });
    backend.scriptStart({ Script::Outcome::hold, AudioBackendError::Kind::timedOut, "Stalled.", {} });
    auto first = backend.makeCaptureStream({});
    auto second = backend.makeCaptureStream({});
    auto firstDone = startAsync(*first);
    // Waiting until the first start is held before launching the second fixes which start takes
    // which script, and which one is released first.
    ASSERT_TRUE(backend.waitForHeldStarts(1));
    auto secondDone = startAsync(*second);
    ASSERT_TRUE(backend.waitForHeldStarts(2));
    EXPECT_FALSE(first->isRunning());

    backend.releaseHeldStart(true);
    firstDone.get();
    EXPECT_TRUE(first->isRunning());
    // Releasing with false makes the held start fail, and the exception travels through the future
    // to get(). The first start was released with true and succeeds.
    backend.releaseHeldStart(false);
    EXPECT_THROW(secondDone.get(), AudioBackendError);
    EXPECT_EQ(backend.heldStartCount(), 0u);
}

TEST(FakeAudioCaptureBackend, aHeldStartFailsWhenTheBackendGoesAway)
{
    std::unique_ptr<AudioCaptureStream> stream;
    // Declared after the stream, so it is destroyed first and waits for the starting thread while
    // the stream still exists. Both are outside the block because they must outlive the backend.
    std::future<void> done;
    {
        FakeAudioCaptureBackend backend;
        backend.setDevices(twoMicrophones());
        backend.scriptStart({ Script::Outcome::hold, {}, {}, {} });
        stream = backend.makeCaptureStream({});
        done = startAsync(*stream);
        // Without this wait the backend could go away before the start is held, and the test would
        // not exercise the case it is meant for.
        ASSERT_TRUE(backend.waitForHeldStarts(1));
    }
    EXPECT_THROW(done.get(), AudioBackendError);
}

TEST(FakeAudioCaptureBackend, deliversBuffersOnItsCaptureThreadOnlyWhileRunning)
{
    FakeAudioCaptureBackend backend;
    backend.setDevices(twoMicrophones());
    std::vector<float> firstSamples;
    std::thread::id callbackThread;
    AudioCaptureRequest request;
    request.onBuffer = [&](const AudioPCMBuffer& buffer) {
        callbackThread = std::this_thread::get_id();
        firstSamples.push_back(buffer.floatChannel(0)[0]);
    };
    auto stream = backend.makeCaptureStream(request);
    // This handle refers to the first stream created and stays usable after the stream is
    // destroyed, which the last check depends on.
    auto control = backend.stream(0);
    const AudioFormat format = AudioFormat::standard(48000, 2);

    control.deliver(filledBuffer(format, 0.1f)); // not started yet: dropped
    stream->start();
    control.deliver(filledBuffer(format, 0.2f));
    control.deliver(filledBuffer(format, 0.3f));
    // Waits for the deliveries to reach the callback. It has to come before stop(), so that both
    // buffers arrive while the stream runs, and before the vector is read, since the callback
    // fills it on another thread.
    backend.drain();
    stream->stop();
    control.deliver(filledBuffer(format, 0.4f));
    backend.drain();

    // Of the four buffers, 0.1 came before the start and 0.4 after the stop; neither may reach the
    // callback.
    EXPECT_EQ(firstSamples, (std::vector<float> { 0.2f, 0.3f }));
    EXPECT_NE(callbackThread, std::this_thread::get_id());
    EXPECT_EQ(control.stopCount(), 1);
    stream.reset();
    EXPECT_TRUE(control.isDestroyed());
}

TEST(FakeAudioCaptureBackend, reportsConfigurationChangesWithOrWithoutStoppingTheStream)
{
    FakeAudioCaptureBackend backend;
    backend.setDevices(twoMicrophones());
    std::atomic<int> changes { 0 };
    std::atomic<bool> runningWhenTold { true };
    std::unique_ptr<AudioCaptureStream> stream;
    AudioCaptureRequest request;
    request.onConfigurationChange = [&] {
        ++changes;
        // Asks for the state inside the callback, so the test sees what a client would see at the
        // moment it is told, and not the state some time later.
        runningWhenTold = backend.stream(0).isRunning();
    };
    stream = backend.makeCaptureStream(request);
    stream->start();
    backend.stream(0).changeConfiguration();
    backend.drain();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(runningWhenTold);

    // Unlike a plain configuration change, a failure stops the stream, and it does so before
    // reporting: the callback already sees it as not running. The same callback is used for both,
    // so the count goes from 1 to 2.
    backend.stream(0).fail();
    backend.drain();
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(runningWhenTold);
    EXPECT_FALSE(stream->isRunning());
    stream->start(); // a restart of the same stream
    EXPECT_TRUE(stream->isRunning());
}

TEST(FakeAudioCaptureBackend, deviceChangesReachSubscribersUntilTheyUnsubscribe)
{
    FakeAudioCaptureBackend backend;
    std::vector<AudioDeviceChange> seen;
    auto subscription
        = backend.subscribeDeviceChanges([&](const AudioDeviceChange& change) { seen.push_back(change); });
    EXPECT_EQ(backend.subscriberCount(), 1u);
    backend.emitDeviceChange({ AudioDeviceChange::Kind::deviceAdded, 7 });
    // The first change must be delivered before the subscription ends, or it might be lost
    // together with the second.
    backend.drain();
    // Dropping the handle is what unsubscribes; the removal emitted next finds no subscriber, and
    // the count returns to 0.
    subscription.reset();
    backend.emitDeviceChange({ AudioDeviceChange::Kind::deviceRemoved, 7 });
    backend.drain();
    EXPECT_EQ(seen, (std::vector<AudioDeviceChange> { { AudioDeviceChange::Kind::deviceAdded, 7 } }));
    EXPECT_EQ(backend.subscriberCount(), 0u);
}

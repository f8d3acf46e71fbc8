// AudioProcessorCaptureTest.cpp - microphone recording over the scripted capture backend: energy records
// of stored buffers, input suppression, dropping old samples, and beginning, pausing, resuming and
// stopping captures, and captures that stream their buffers.
#include "Ventriq/Audio/AudioProcessor.h"

#include "Support/LogCapture.h"
#include "Platform/Async/Channel.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioInputDevice;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::FakeAudioCaptureBackend;
using Ventriq::AudioProcessor;

namespace {

// The third device has 0 where the others have 2 and 1 channels. It is there to be left out when
// the input devices are listed.
std::vector<AudioInputDevice> microphones()
{
    return { { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false },
        { 2, "USB", "alsa_input.usb", 16000, 1, false, false },
        { 3, "Outputs only", "sink.x", 48000, 0, false, true } };
}

// Makes a completely filled buffer with one constant value in every channel, so a test can
// recognise the samples later.
Platform::Audio::SharedAudioPCMBuffer bufferOf(double rate, std::uint32_t channels, std::size_t frames, float value)
{
    std::shared_ptr<AudioPCMBuffer> buffer = AudioPCMBuffer::create(
        AudioFormat::standard(rate, channels), static_cast<AudioPCMBuffer::FrameCount>(frames));
    buffer->setFrameLength(static_cast<AudioPCMBuffer::FrameCount>(frames));
    for (std::uint32_t c = 0; c < channels; ++c)
        std::fill(buffer->floatChannel(c).begin(), buffer->floatChannel(c).end(), value);
    return buffer;
}

// The backend gets its devices before the processor is built on it. Both are held by shared
// pointers, so a test can drop the processor and still ask the backend what became of the stream.
struct CaptureRig {
    std::shared_ptr<FakeAudioCaptureBackend> backend = [] {
        auto made = std::make_shared<FakeAudioCaptureBackend>();
        made->setDevices(microphones());
        return made;
    }();
    std::shared_ptr<AudioProcessor> processor = std::make_shared<AudioProcessor>(backend);
};

} // namespace

TEST(AudioProcessorCapture, eachStoredBufferGetsAnEnergyRecordAgainstTheQuietestOfTheLastTwenty)
{
    // Built without a backend: samples are appended by hand and no stream is involved.
    auto processor = std::make_shared<AudioProcessor>();
    processor->appendRecordedSamples(std::vector<float>(1600, 0.5f));
    auto energy = processor->audioEnergy();
    ASSERT_EQ(energy.size(), 1u);
    EXPECT_EQ(energy[0].rel, 0.0f); // no reference yet
    EXPECT_FLOAT_EQ(energy[0].avg, 0.5f);

    processor->appendRecordedSamples(std::vector<float>(1600, 0.0f));
    energy = processor->audioEnergy();
    EXPECT_EQ(energy[1], (AudioProcessor::AudioEnergy { 0, 0, 0, 0 }));

    // Records 0...24 with averages 0.01 x (i + 1) but for the two quiet ones already stored; record 4
    // (of 0.001) drops out of the window of the 26th buffer, whose reference is then 0.002 (record 5).
    auto fresh = std::make_shared<AudioProcessor>();
    // Apart from the two quiet buffers the values rise from 0.01 to 0.25, so records 4 and 5 are
    // the lowest by far.
    for (int i = 0; i < 25; ++i)
        fresh->appendRecordedSamples(
            std::vector<float>(160, i == 4 ? 0.001f : (i == 5 ? 0.002f : 0.01f * float(i + 1))));
    fresh->appendRecordedSamples(std::vector<float>(160, 0.2f));
    // The last twenty of records 0 to 24 are 5 to 24, so the quietest is 0.002. A window one
    // longer would find 0.001, and one shorter would find 0.07 from record 6, so being off by one
    // either way changes the result.
    const float expected = AudioProcessor::relativeLevel(std::vector<float>(160, 0.2f), 0.002f);
    EXPECT_FLOAT_EQ(fresh->audioEnergy().back().rel, expected);
    EXPECT_FLOAT_EQ(fresh->relativeEnergyLevels().back(), expected);
    EXPECT_EQ(fresh->audioSampleCount(), 26u * 160u);
}

TEST(AudioProcessorCapture, suppressedInputIsStoredAndReportedAsSilence)
{
    auto processor = std::make_shared<AudioProcessor>();
    std::vector<std::vector<float>> reported;
    processor->setAudioBufferCallback([&](const std::vector<float>& samples) { reported.push_back(samples); });
    processor->suppressInput(true);
    processor->appendRecordedSamples(std::vector<float>(100, 0.7f));
    // Silence takes the place of the samples at the same length, 100 for 100, so suppressed input
    // still counts as recorded time.
    EXPECT_EQ(processor->audioSamples(), std::vector<float>(100, 0.0f));
    EXPECT_EQ(processor->audioEnergy().back().avg, 0.0f);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], std::vector<float>(100, 0.0f));
}

TEST(AudioProcessorCapture, theSizeLineIsLoggedWhenTheCountHitsAMultipleOfTheLogPeriod)
{
    Tavrin::Testing::LogCapture log;
    auto processor = std::make_shared<AudioProcessor>();
    const auto sizeLines = [&log] {
        const auto messages = log.messages();
        return std::count_if(messages.begin(), messages.end(),
            [](const std::string& message) { return message.rfind("Current audio size: ", 0) == 0; });
    };
    // 19 x 1600 makes 30,400. The tenth buffer lands on 16,000 and logs nothing, so the period is
    // longer than that; the twentieth lands on 32,000 and logs.
    for (int i = 0; i < 19; ++i)
        processor->appendRecordedSamples(std::vector<float>(1600, 0.1f));
    EXPECT_EQ(sizeLines(), 0);
    processor->appendRecordedSamples(std::vector<float>(1600, 0.1f));
    EXPECT_EQ(sizeLines(), 1);
    // rfind with position 0 tests for a prefix, so text after the buffer size doesn't matter.
    EXPECT_EQ(
        log.messages().back().rfind("Current audio size: 32000 samples, most recent buffer: 1600 samples", 0), 0u);
    // Passing 64,000 without hitting it logs nothing.
    processor->appendRecordedSamples(std::vector<float>(31999, 0.1f));
    processor->appendRecordedSamples(std::vector<float>(2, 0.1f));
    EXPECT_EQ(sizeLines(), 1);
}

TEST(AudioProcessorCapture, droppingOldSamplesKeepsTheNewestAndLeavesTheEnergyRecords)
{
    auto processor = std::make_shared<AudioProcessor>();
    processor->appendRecordedSamples({ 1, 2, 3, 4, 5 });
    // The argument is the number of samples to keep, not to drop. Keeping 10 of 5 changes nothing,
    // keeping 2 leaves { 4, 5 }, and keeping 0 empties the store.
    processor->discardSamples(10);
    EXPECT_EQ(processor->audioSampleCount(), 5u);
    processor->discardSamples(2);
    EXPECT_EQ(processor->audioSamples(), (std::vector<float> { 4, 5 }));
    processor->discardSamples(0);
    EXPECT_TRUE(processor->audioSamples().empty());
    // The record of the dropped samples remains, so the energy list can't be matched to the sample
    // store by position after a discard.
    EXPECT_EQ(processor->audioEnergy().size(), 1u);
}

TEST(AudioProcessorCapture, aCaptureRecordsSixteenKilohertzMonoFromTheChosenDevice)
{
    CaptureRig rig;
    std::vector<std::size_t> reported;
    // Left over from before the capture, to show that beginning one empties the store.
    rig.processor->appendRecordedSamples(std::vector<float>(10, 0.3f));
    rig.processor->beginCapture(
        "alsa_input.usb", [&](const std::vector<float>& samples) { reported.push_back(samples.size()); });
    EXPECT_EQ(rig.processor->audioSampleCount(), 0u); // emptied by the new capture
    ASSERT_EQ(rig.backend->streamCount(), 1u);
    auto stream = rig.backend->stream(0);
    EXPECT_EQ(stream.requestedDeviceUid(), "alsa_input.usb");
    EXPECT_EQ(stream.requestedFormat(), AudioFormat::standard(16000, 1));
    // 1600 frames at 16,000 Hz are a tenth of a second per buffer.
    EXPECT_EQ(stream.framesPerBuffer(), 1600u);
    EXPECT_TRUE(stream.isRunning());
    EXPECT_EQ(rig.processor->lastInputDevice(), "alsa_input.usb");

    stream.deliver(bufferOf(16000, 1, 1600, 0.25f));
    // A stream that ignores the requested format is converted on the way in.
    stream.deliver(bufferOf(48000, 2, 4800, 0.25f));
    // drain() sees to the delivered buffers on the capture side; stopCapture() then waits for the
    // storing. The reported sizes are read after both, when no callback can still be adding to
    // them.
    rig.backend->drain();
    rig.processor->stopCapture(); // returns once both are stored
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], 1600u);
    EXPECT_GT(reported[1], 0u);
    // 4800 frames at 48,000 Hz come to 1600 at 16,000 Hz. The check leaves room around that
    // figure, as a resampler may hold back or add some frames.
    EXPECT_LE(reported[1], 1600u + 1024u);
    EXPECT_EQ(rig.processor->audioSamples().front(), 0.25f);
}

TEST(AudioProcessorCapture, theCaptureThreadHandsBuffersOnWhileTheStoreIsHeldBackAndPausingWaitsForThem)
{
    // Holds the recording thread inside the callback of the first buffer until the test lets it go. The
    // real-time guard only ends a wait that would otherwise hang.
    std::mutex mutex;
    // Declared before the rig along with the flags, so they outlive the processor whose callback
    // uses them.
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    CaptureRig rig;
    rig.processor->beginCapture(std::nullopt, [&](const std::vector<float>&) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, which lets the test thread read and set the flags. Once
        // released is true, the callbacks for the later buffers pass straight through.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    });
    auto stream = rig.backend->stream(0);
    stream.deliver(bufferOf(16000, 1, 1600, 0.5f));
    {
        std::unique_lock lock(mutex);
        // Without this wait the count below could be read before the first buffer had been stored.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    stream.deliver(bufferOf(16000, 1, 800, 0.5f));
    stream.deliver(bufferOf(48000, 2, 4800, 0.5f));
    // The capture thread has handed both on and returned, while the store is still held at the first.
    rig.backend->drain();
    // The first buffer's 1600 samples are already counted although its callback hasn't returned,
    // so storing comes before reporting. The other two buffers are still waiting.
    EXPECT_EQ(rig.processor->audioSampleCount(), 1600u);
    EXPECT_EQ(rig.processor->audioEnergy().size(), 1u);

    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the waiting callback can't miss the change between testing the
        // flag and going to sleep.
        released = true;
    }
    changed.notify_all();
    rig.processor->pauseCapture();
    // The first two buffers make 1600 + 800 = 2400; anything above that comes from the converted
    // third, whose exact length isn't fixed here.
    EXPECT_GT(rig.processor->audioSampleCount(), 2400u);
    EXPECT_EQ(rig.processor->audioEnergy().size(), 3u);
}

TEST(AudioProcessorCapture, pausingResumingAndStoppingMoveBetweenStreams)
{
    CaptureRig rig;
    rig.processor->beginCapture(std::nullopt, nullptr);
    auto first = rig.backend->stream(0);
    rig.processor->pauseCapture();
    EXPECT_FALSE(first.isRunning());
    // No device is named, as when the capture began, so the existing stream is started a second
    // time and no new one is made.
    rig.processor->resumeCapture(std::nullopt, nullptr);
    EXPECT_TRUE(first.isRunning());
    EXPECT_EQ(first.startCount(), 2);
    EXPECT_EQ(rig.backend->streamCount(), 1u);

    // Another device: a new stream; the replaced one is stopped, and the last device stays.
    rig.processor->resumeCapture("alsa_input.usb", nullptr);
    EXPECT_EQ(rig.backend->streamCount(), 2u);
    EXPECT_TRUE(first.isDestroyed());
    EXPECT_FALSE(first.isRunning());
    EXPECT_TRUE(rig.backend->stream(1).isRunning());
    // Resuming on another device leaves the last device as beginCapture set it, here to none.
    EXPECT_EQ(rig.processor->lastInputDevice(), std::nullopt);

    // After a stop, resuming the same device starts nothing.
    rig.processor->stopCapture();
    EXPECT_FALSE(rig.processor->hasRecordingEngine());
    EXPECT_TRUE(rig.backend->stream(1).isDestroyed());
    // This matches the last device, so it takes the path that restarts the existing stream; after
    // the stop there is none, and the call does nothing.
    rig.processor->resumeCapture(std::nullopt, nullptr);
    EXPECT_FALSE(rig.processor->hasRecordingEngine());
    EXPECT_EQ(rig.backend->streamCount(), 2u);
}

TEST(AudioProcessorCapture, aCaptureThatCannotStartFailsWithEmptiedBuffersAndTheLastDeviceKept)
{
    CaptureRig rig;
    rig.processor->beginCapture("alsa_input.usb", nullptr);
    rig.processor->appendRecordedSamples(std::vector<float>(10, 0.3f));
    // The failure comes after the store was emptied but before the last device or the running
    // stream is touched. A caller that catches it keeps the old capture, without its samples.
    EXPECT_THROW(rig.processor->beginCapture("no.such.device", nullptr), Platform::Audio::AudioBackendError);
    EXPECT_EQ(rig.processor->audioSampleCount(), 0u);
    EXPECT_EQ(rig.processor->lastInputDevice(), "alsa_input.usb");
    EXPECT_TRUE(rig.backend->stream(0).isRunning());
}

TEST(AudioProcessorCapture, aGoneProcessorStopsItsCaptureAndOnlyInputDevicesAreListed)
{
    CaptureRig rig;
    rig.processor->beginCapture(std::nullopt, nullptr);
    auto stream = rig.backend->stream(0);
    // The rig holds the last reference, so this destroys the processor. The stream handle can
    // still be asked for its state afterwards.
    rig.processor.reset();
    EXPECT_TRUE(stream.isDestroyed());
    EXPECT_FALSE(stream.isRunning());

    const auto devices = AudioProcessor::listInputDevices(*rig.backend);
    EXPECT_EQ(devices,
        (std::vector<AudioProcessor::AudioDevice> {
            { "alsa_input.builtin", "Built-in" }, { "alsa_input.usb", "USB" } }));
}

TEST(AudioProcessorCapture, aStreamingCaptureYieldsEachBufferAndItsEndStopsTheCaptureOnTheControlQueue)
{
    CaptureRig rig;
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue control;
    // The queue runs its jobs when the test says so, which makes the moment of the stop visible.
    auto capture = rig.processor->beginStreamingCapture("alsa_input.usb", control);
    auto stream = rig.backend->stream(0);
    ASSERT_TRUE(stream.isRunning());
    stream.deliver(bufferOf(16000, 1, 1600, 0.25f));
    stream.deliver(bufferOf(16000, 1, 800, 0.5f));
    rig.backend->drain();
    rig.processor->pauseCapture(); // returns once both are stored, and so streamed

    std::vector<std::vector<float>> received;
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // named variable that outlives the task. A temporary would be gone before the first resume.
    auto consume = [&]() -> Platform::Async::Task<void> {
        // Takes exactly the two buffers delivered. A third round would wait, because the stream is
        // still open.
        for (int buffer = 0; buffer < 2; ++buffer) {
            auto next = Platform::Async::next(capture.stream);
            std::optional<AudioProcessor::StreamedSamples> item = co_await next;
            if (item)
                received.push_back(item->value());
        }
    };
    auto handle = Platform::Async::startTask(loop, consume());
    loop.runUntilIdle();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::vector<float>(1600, 0.25f));
    EXPECT_EQ(received[1], std::vector<float>(800, 0.5f));

    // The consumer leaves: the stop waits on the control queue, not on the consumer's thread.
    capture.stream.cancel();
    EXPECT_TRUE(rig.processor->hasRecordingEngine());
    EXPECT_EQ(control.runAll(), 1u);
    EXPECT_FALSE(rig.processor->hasRecordingEngine());
    EXPECT_TRUE(stream.isDestroyed());
}

TEST(AudioProcessorCapture, aStreamingCaptureThatCannotStartEndsItsStreamWithTheFailure)
{
    CaptureRig rig;
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue control;
    // Doesn't throw for an unknown device, unlike beginCapture. The caller learns of the failure
    // from the stream.
    auto capture = rig.processor->beginStreamingCapture("no.such.device", control);

    std::vector<AudioProcessor::StreamedSamples> received;
    bool ended = false;
    auto consume = [&]() -> Platform::Async::Task<void> {
        while (true) {
            auto next = Platform::Async::next(capture.stream);
            std::optional<AudioProcessor::StreamedSamples> item = co_await next;
            // An empty item marks the end of the stream. The failure arrives before it as an
            // ordinary item, which is why one item is received and the loop still ends.
            if (!item)
                break;
            received.push_back(std::move(*item));
        }
        ended = true;
    };
    auto handle = Platform::Async::startTask(loop, consume());
    loop.runUntilIdle();
    EXPECT_TRUE(ended);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(received[0].error()), Platform::Audio::AudioBackendError);
    // The end of the stream queues its stop job even though no capture ever started, and running
    // it leaves the processor without an engine.
    EXPECT_EQ(control.runAll(), 1u);
    EXPECT_FALSE(rig.processor->hasRecordingEngine());
}

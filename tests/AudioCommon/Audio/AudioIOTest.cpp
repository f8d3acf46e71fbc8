// AudioIOTest.cpp - the speech modules' microphone helper over scripted capture and playback backends.
#include "AudioCommon/Audio/AudioIO.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"
#include "Platform/Audio/Fakes/FakeAudioPlaybackBackend.h"
#include "Platform/Foundation/Logger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <numbers>

using AudioCommon::AudioIO;
using Platform::Async::ManualLoop;
using Platform::Audio::AudioBackendError;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioInputDevice;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::FakeAudioCaptureBackend;
using Platform::Audio::FakeAudioPlaybackBackend;
using Platform::Audio::SharedAudioPCMBuffer;
using State = AudioIO::MicrophoneState;

namespace {

AudioInputDevice microphone(double rate, std::uint32_t channels)
{
    return AudioInputDevice { 1, "Microphone", "mic", rate, channels, true, false };
}

// A buffer whose channel c holds signal(c, frame index within the whole recording).
SharedAudioPCMBuffer makeBuffer(const AudioFormat& format, std::size_t firstFrame, std::uint32_t frames,
    const std::function<float(std::uint32_t, std::size_t)>& signal)
{
    auto buffer = AudioPCMBuffer::create(format, frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t channel = 0; channel < format.channelCount(); ++channel) {
        auto data = buffer->floatChannel(channel);
        // Counting from firstFrame keeps the signal continuous across buffers, so a tone has no
        // jump where one buffer ends and the next begins.
        for (std::uint32_t i = 0; i < frames; ++i)
            data[i] = signal(channel, firstFrame + i);
    }
    return buffer;
}

// Everything the closure received, chunk by chunk (written on the fake's capture thread).
struct Received {
    std::mutex mutex;
    std::vector<std::vector<float>> chunks;

    AudioIO::OnAudio closure()
    {
        // The span does not own its samples, so they are copied during the call. The lambda holds
        // this, so the Received object must outlive the stream that delivers to it.
        return [this](std::span<const float> samples) {
            std::lock_guard lock(mutex);
            chunks.emplace_back(samples.begin(), samples.end());
        };
    }
    std::vector<float> all()
    {
        std::lock_guard lock(mutex);
        std::vector<float> result;
        for (const auto& chunk : chunks)
            result.insert(result.end(), chunk.begin(), chunk.end());
        return result;
    }
    std::size_t chunkCount()
    {
        std::lock_guard lock(mutex);
        return chunks.size();
    }
};

// Holds what an AudioIO works on. Each test declares the rig before the object from make(), so
// that object is destroyed first, while the loop, the backends and the receiver still exist.
struct Rig {
    ManualLoop loop;
    FakeAudioCaptureBackend capture;
    FakeAudioPlaybackBackend playback;
    Received received;

    explicit Rig(AudioInputDevice device = microphone(48000, 2)) { capture.setDevices({ device }); }

    std::unique_ptr<AudioIO> make(double playbackRate = 24000)
    {
        return std::make_unique<AudioIO>(loop, capture, playback, true, playbackRate);
    }

    // Delivers `count` buffers of 1024 frames in the capture stream's format and waits until they ran.
    void deliver(std::size_t stream, std::size_t count, const std::function<float(std::uint32_t, std::size_t)>& signal,
        std::size_t firstBuffer = 0)
    {
        // The stream must already have a format, because it is dereferenced for each buffer.
        // Delivery runs on the fake's thread, so without the drain() the caller could read the
        // results too early.
        auto control = capture.stream(stream);
        for (std::size_t i = 0; i < count; ++i)
            control.deliver(makeBuffer(*control.format(), (firstBuffer + i) * 1024, 1024, signal));
        capture.drain();
    }
};

} // namespace

TEST(AudioIO, outputCapacityIsTheRateRatioTimesTheBufferTruncated)
{
    struct Case {
        double hardwareRate;
        int targetRate;
        std::uint32_t frames;
        std::uint32_t expected;
    };
    // 1024 * 16000 / 48000 is 341.33 and gives 341; at 44100 Hz it is 371.5 and gives 371. Two
    // frames give 0.67, hence 0. A rate of 0 on either side yields 0, as does the last case, whose
    // product of 8 * 10^18 does not fit the 32-bit result.
    for (const Case& c : { Case { 48000, 16000, 1024, 341 }, Case { 44100, 16000, 1024, 371 },
             Case { 16000, 16000, 1024, 1024 }, Case { 48000, 16000, 2, 0 }, Case { 48000, 0, 1024, 0 },
             Case { 0, 16000, 1024, 0 }, Case { 1, 2000000000, 4000000000u, 0 } })
        EXPECT_EQ(AudioIO::outputCapacity(c.hardwareRate, c.targetRate, c.frames), c.expected)
            << c.hardwareRate << " -> " << c.targetRate;
}

TEST(AudioIO, deliversTheFirstChannelAtTheTargetRateWithoutFallingBehind)
{
    std::vector<Platform::Foundation::LogRecord> logs;
    std::mutex logMutex;
    auto previousSink = Platform::Foundation::Logger::setSink([&](const Platform::Foundation::LogRecord& record) {
        std::lock_guard lock(logMutex);
        logs.push_back(record);
    });
    Rig rig;
    auto audio = rig.make();
    EXPECT_EQ(audio->microphoneState(), State::stopped());
    EXPECT_TRUE(audio->enableAEC());
    audio->startMicrophone(16000, rig.received.closure());
    // Put back before the first ASSERT, which could leave the function early: the sink is shared
    // through Logger and refers to locals of this test, so it must not stay installed after they
    // are gone.
    Platform::Foundation::Logger::setSink(previousSink);

    ASSERT_EQ(audio->microphoneState(), State::running());
    ASSERT_EQ(rig.capture.streamCount(), 1u);
    EXPECT_EQ(rig.capture.stream(0).requestedFormat(), AudioFormat::standard(48000, 2));
    EXPECT_EQ(rig.capture.stream(0).framesPerBuffer(), 1024u);
    EXPECT_EQ(rig.capture.stream(0).requestedDeviceUid(), std::nullopt);
    ASSERT_EQ(rig.playback.streamCount(), 1u);
    EXPECT_TRUE(rig.playback.stream(0).isRunning());
    EXPECT_EQ(rig.playback.stream(0).format(), AudioFormat::standard(24000, 1));
    {
        std::lock_guard lock(logMutex);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].category, "AudioIO");
        EXPECT_EQ(logs[0].message, "Microphone started at 16000Hz, player at 24000.000000Hz");
    }

    // A 440 Hz tone on the first channel, a loud constant on the second (which must not leak in).
    const auto signal = [](std::uint32_t channel, std::size_t frame) {
        return channel == 0 ? 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * double(frame) / 48000))
                            : 0.9f;
    };
    // 614400 frames at 48 kHz are 204800 at 16 kHz. Losing the third of a sample in each buffer
    // would cost 200 over the run, more than the 64 allowed for what the converter still holds.
    constexpr std::size_t buffers = 600;
    rig.deliver(0, buffers, signal);
    const std::vector<float> output = rig.received.all();
    EXPECT_EQ(rig.received.chunkCount(), buffers);
    // 341.33 frames per buffer on average: the fraction must not pile up in the converter.
    const double expected = buffers * 1024.0 / 3.0;
    EXPECT_GT(double(output.size()), expected - 64) << "output falls behind the input";
    EXPECT_LE(double(output.size()), expected);

    // The steady part is the tone at 16 kHz: RMS 0.5/sqrt(2), and it correlates with the ideal tone.
    double energy = 0;
    // The second half leaves out the converter's start. The tone's RMS is about 0.354, and the 0.9
    // of the second channel would push it far beyond the tolerance.
    const std::size_t from = output.size() / 2;
    for (std::size_t i = from; i < output.size(); ++i)
        energy += double(output[i]) * output[i];
    EXPECT_NEAR(std::sqrt(energy / double(output.size() - from)), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(audio->audioLevel(), 0.5 / std::sqrt(2.0), 0.02);

    audio->stopMicrophone();
    EXPECT_EQ(audio->microphoneState(), State::stopped());
    EXPECT_EQ(audio->audioLevel(), 0.0f);
    EXPECT_TRUE(rig.capture.stream(0).isDestroyed());
    EXPECT_TRUE(rig.playback.stream(0).isDestroyed());
}

TEST(AudioIO, aTargetRateEqualToTheHardwareRatePassesTheSamplesThroughUnchanged)
{
    Rig rig(microphone(16000, 1));
    auto audio = rig.make();
    audio->startMicrophone(16000, rig.received.closure());
    // Repeats after 1000 frames, not 1024, so swapped, repeated or missing buffers would change
    // the output.
    const auto ramp = [](std::uint32_t, std::size_t frame) { return float(frame % 1000) / 1000.0f - 0.5f; };
    rig.deliver(0, 4, ramp);
    const std::vector<float> output = rig.received.all();
    ASSERT_EQ(output.size(), 4096u);
    for (std::size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ(output[i], ramp(0, i)) << "at " << i;
}

TEST(AudioIO, formatsThatCannotBeMadeLeaveAnErrorStateAndStartNothing)
{
    struct Case {
        double hardwareRate;
        int targetRate;
        double playbackRate;
        const char* message;
    };
    // Each row breaks one step: the device rate, the target rate, the ratio between the two, and
    // the playback rate, once as 0 and once as a fraction.
    for (const Case& c : { Case { 0, 16000, 24000, "Cannot create mono format" },
             Case { 48000, 0, 24000, "Cannot create target format" },
             Case { 48000, 1, 24000, "Cannot create resampler" },
             Case { 48000, 16000, 0, "Cannot create playback format" },
             Case { 48000, 16000, 22050.5, "Cannot create playback format" } }) {
        Rig rig(microphone(c.hardwareRate, 1));
        auto audio = rig.make(c.playbackRate);
        // These failures are reported through the state alone, while errors from a backend are
        // also thrown, as the next test checks.
        EXPECT_NO_THROW(audio->startMicrophone(c.targetRate, rig.received.closure()));
        EXPECT_EQ(audio->microphoneState(), State::error(c.message));
        // No stream was even created, so the formats are settled before either backend opens
        // anything.
        EXPECT_EQ(rig.capture.streamCount(), 0u) << c.message;
        EXPECT_EQ(rig.playback.streamCount(), 0u) << c.message;
        // The next stop replaces the error.
        audio->stopMicrophone();
        EXPECT_EQ(audio->microphoneState(), State::stopped());
    }
}

TEST(AudioIO, aStartFailureOfTheInputOrOutputIsStateAndErrorAndUndoesTheOther)
{
    using Script = FakeAudioCaptureBackend::StartScript;
    enum class Failing { input, output, noDevice };
    for (Failing failing : { Failing::input, Failing::output, Failing::noDevice }) {
        Rig rig;
        if (failing == Failing::input)
            rig.capture.scriptStart(Script { Script::Outcome::fail, AudioBackendError::Kind::streamFailed,
                "The microphone could not be opened.", std::nullopt });
        if (failing == Failing::output)
            rig.playback.scriptStartFailure(
                AudioBackendError::Kind::deviceUnavailable, "The audio output is not available.");
        if (failing == Failing::noDevice)
            rig.capture.setDevices({});
        auto audio = rig.make();
        std::string message;
        try {
            audio->startMicrophone(16000, rig.received.closure());
            ADD_FAILURE() << "start should fail";
        } catch (const AudioBackendError& error) {
            message = error.what();
        }
        // The state keeps the same text that the exception carried.
        EXPECT_EQ(audio->microphoneState(), State::error(message));
        EXPECT_FALSE(message.empty());
        // A player without a running output reports a sample rate of 0; while the microphone runs
        // it reports the playback rate.
        EXPECT_EQ(audio->player()->sampleRate(), 0) << "the player stays attached";
        // The number of streams depends on which side failed, so whatever was created is checked
        // rather than a fixed index.
        for (std::size_t i = 0; i < rig.capture.streamCount(); ++i)
            EXPECT_TRUE(rig.capture.stream(i).isDestroyed());
        for (std::size_t i = 0; i < rig.playback.streamCount(); ++i)
            EXPECT_TRUE(rig.playback.stream(i).isDestroyed());
        // Nothing failed for good: the next start works.
        rig.capture.setDevices({ microphone(48000, 2) });
        // A scripted failure applies to one start, so the input and output cases need no reset;
        // the device list does have to be restored.
        audio->startMicrophone(16000, rig.received.closure());
        EXPECT_EQ(audio->microphoneState(), State::running());
    }
}

TEST(AudioIO, startingAgainEndsTheFirstRunBeforeTheSecondBegins)
{
    using Script = FakeAudioCaptureBackend::StartScript;
    Rig rig;
    auto audio = rig.make();
    audio->startMicrophone(16000, rig.received.closure());
    rig.deliver(0, 3, [](std::uint32_t, std::size_t) { return 0.25f; });
    EXPECT_GT(audio->audioLevel(), 0.0f);

    Script held;
    // A held start does not return until it is released, which freezes the restart between the end
    // of the first run and the beginning of the second.
    held.outcome = Script::Outcome::hold;
    rig.capture.scriptStart(held);
    Received second;
    // Runs on its own thread, because startMicrophone() blocks while the input is held and this
    // thread has to release it.
    auto restarted = std::async(std::launch::async, [&] { audio->startMicrophone(8000, second.closure()); });
    ASSERT_TRUE(rig.capture.waitForHeldStarts(1));
    // While the second input is starting, the first run is gone completely.
    EXPECT_EQ(rig.capture.stream(0).stopCount(), 1);
    EXPECT_TRUE(rig.capture.stream(0).isDestroyed());
    EXPECT_TRUE(rig.playback.stream(0).isDestroyed());
    EXPECT_EQ(audio->audioLevel(), 0.0f);
    rig.capture.releaseHeldStart(true);
    // Waits for the restart and rethrows an exception from it, so the state below is final.
    restarted.get();
    EXPECT_EQ(audio->microphoneState(), State::running());

    // The count is taken before the second stream delivers, to show that the first closure gets
    // nothing more.
    const std::size_t firstRun = rig.received.chunkCount();
    rig.deliver(1, 3, [](std::uint32_t, std::size_t) { return 0.25f; });
    EXPECT_EQ(rig.received.chunkCount(), firstRun);
    EXPECT_EQ(second.chunkCount(), 3u);

    // Released, the object stops delivering at once.
    audio.reset();
    EXPECT_TRUE(rig.capture.stream(1).isDestroyed());
    EXPECT_TRUE(rig.playback.stream(1).isDestroyed());
}

TEST(AudioIO, thePlayerPlaysOnTheOutputThatRunsWithTheMicrophone)
{
    Rig rig;
    auto audio = rig.make(24000);
    int finished = 0;
    audio->player()->setOnPlaybackFinished([&] { ++finished; });
    audio->startMicrophone(16000, rig.received.closure());
    EXPECT_EQ(audio->player()->sampleRate(), 24000);

    for (int chunk = 0; chunk < 3; ++chunk)
        audio->player()->appendSamples(std::vector<float>(2400, 0.5f));
    audio->player()->markGenerationComplete();
    auto output = rig.playback.stream(0);
    std::vector<float> played;
    // Four pulls take 9600 samples, more than the 6240 the chunks fill, so the player runs dry and
    // can report the end.
    for (int pull = 0; pull < 4; ++pull) {
        const std::vector<float> samples = output.pull(2400);
        played.insert(played.end(), samples.begin(), samples.end());
    }
    // Each cross-fade overlaps 480 samples, so the sound lasts 7200 - 960 = 6240 samples, and the
    // first is 0, which leaves 6239 audible.
    std::size_t audible = 0;
    for (float sample : played)
        audible += sample != 0.0f ? 1 : 0;
    // Three chunks of 2400 cross-faded over two boundaries of 480, the first sample faded in from 0.
    EXPECT_EQ(audible, 3 * 2400u - 2 * 480u - 1u);
    // The third chunk starts at 3840 and its cross-fade ends at 4320, so 5000 lies where it plays
    // alone at full level.
    EXPECT_EQ(played[5000], 0.5f);
    // Work queued on the manual loop runs here; without this step the finish callback could still
    // be waiting when it is counted.
    rig.loop.runUntilIdle();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(audio->player()->isPlaying());

    audio->stopMicrophone();
    EXPECT_EQ(audio->player()->sampleRate(), 0);
    // The handle is still usable after stopMicrophone(), but the ended stream hands out no
    // samples.
    EXPECT_TRUE(output.pull(2400).empty());
}

// MacAudioCaptureServicePulseTest.cpp - the capture service on a real main loop against a private
// PulseAudio daemon: played speech arrives complete and in order, and a vanished source is replaced
// by a rebuilt stream that keeps feeding the same stream in the same format.
#include "TavrinMac/Capture/MacAudioCaptureService.h"

#include "Platform/Async/ThreadLoop.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/Audio/AudioConverter.h"
#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Support/PulseAudioRig.h"
#include "Support/SignalAlignment.h"
#include "Support/WavTestFile.h"
#include "Platform/Foundation/MemoryPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace TavrinMac;
using namespace Platform::Audio;
using namespace Tavrin::Testing;
using Tavrin::Testing::PulseAudioRig;
using namespace std::chrono_literals;

namespace {

// What the capture delivered, gathered by a task on the main loop; the test thread waits on it.
struct Capture {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::string startError;
    bool ended = false;
    std::vector<float> channel0;
    std::vector<AudioFormat> formats;
    int deviceChanges = 0;
    int failures = 0;

    std::size_t frames()
    {
        std::lock_guard lock(mutex);
        return channel0.size();
    }
    template <class Predicate> bool waitFor(Predicate predicate, std::chrono::seconds guard = 20s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, guard, predicate);
    }
    void update(const std::function<void()>& change)
    {
        std::lock_guard lock(mutex);
        change();
        changed.notify_all();
    }
};

Platform::Async::Task<void> record(std::shared_ptr<MacAudioCaptureService> service, std::shared_ptr<Capture> capture)
{
    std::optional<MacAudioCaptureService::BufferStream> stream;
    try {
        MacAudioCaptureService::BufferStream started = co_await service->start();
        stream.emplace(std::move(started));
    } catch (const std::exception& error) {
        const std::string text = error.what();
        capture->update([&] { capture->startError = text.empty() ? "start failed" : text; });
        co_return;
    }
    capture->update([&] { capture->started = true; });
    service.reset(); // the task keeps the service only through its owner
    while (true) {
        std::optional<SharedAudioPCMBuffer> buffer = co_await Platform::Async::next(*stream);
        if (!buffer)
            break;
        capture->update([&] {
            auto samples = (*buffer)->floatChannel(0);
            capture->channel0.insert(capture->channel0.end(), samples.begin(), samples.end());
            capture->formats.push_back((*buffer)->format());
        });
    }
    capture->update([&] { capture->ended = true; });
}

// One daemon, one backend, a real main loop on its own thread and one conversion worker.
class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            rig = std::make_unique<PulseAudioRig>();
            // The service takes microphones only: this one hears what the tests play.
            rig->addLoopbackMicrophone();
        } catch (const std::exception& error) {
            FAIL() << "the PulseAudio test daemon did not start: " << error.what();
        }
        backend = std::make_unique<PulseAudioCaptureBackend>();
        loop.start("tavrin.test.main");
        service = onMain([&] { return MacAudioCaptureService::create(loop, *backend, preferences, pool); });
        onMain([&] {
            service->setOnInputDeviceChanged(
                [capture = capture] { capture->update([&] { ++capture->deviceChanges; }); });
            service->setOnCaptureFailed([capture = capture] { capture->update([&] { ++capture->failures; }); });
            return 0;
        });
    }

    void TearDown() override
    {
        if (service) {
            onMain([&] {
                service->stop();
                service.reset();
                return 0;
            });
        }
        loop.quit();
    }

    template <class F> auto onMain(F function) -> decltype(function())
    {
        std::promise<decltype(function())> result;
        loop.post([&] { result.set_value(function()); });
        return result.get_future().get();
    }

    void startRecording()
    {
        onMain([&] {
            Platform::Async::startTask(loop, service->weak_from_this(), record(service, capture));
            return 0;
        });
        ASSERT_TRUE(capture->waitFor([&] { return capture->started || !capture->startError.empty(); }));
        ASSERT_TRUE(capture->started) << capture->startError;
    }

    // Plays the fixture into the null sink and waits until half a second more than it was captured.
    void playSpeech()
    {
        const auto played = rig->run({ "paplay", "--device=testsink", fixturePath("speech/dictation-48k-stereo.wav") });
        ASSERT_EQ(played.exitCode, 0) << played.output;
        const double rate = onMain([&] { return service->inputFormat()->sampleRate(); });
        const std::size_t target = capture->frames() + std::size_t(rate / 2);
        ASSERT_TRUE(capture->waitFor([&] { return capture->channel0.size() >= target; })) << "capture stalled";
    }

    void stopAndWaitForTheEnd()
    {
        onMain([&] {
            service->stop();
            return 0;
        });
        ASSERT_TRUE(capture->waitFor([&] { return capture->ended; })) << "the stream did not end after stop";
    }

    std::unique_ptr<PulseAudioRig> rig;
    std::unique_ptr<PulseAudioCaptureBackend> backend;
    Platform::Foundation::MemoryPreferences preferences;
    // Declared before the pool: its workers post to the loop until they are joined.
    Platform::Async::ThreadLoop loop;
    Platform::Async::WorkerPool pool { 1, "tavrin.test.convert" };
    std::shared_ptr<MacAudioCaptureService> service;
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
};

std::vector<float> leftChannel(const AudioPCMBuffer& buffer)
{
    return std::vector<float>(buffer.floatChannel(0).begin(), buffer.floatChannel(0).end());
}

const MacAudioCaptureService::AudioDevice* findDevice(
    const std::vector<MacAudioCaptureService::AudioDevice>& devices, const std::string& uid)
{
    auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& device) { return device.uid == uid; });
    return found == devices.end() ? nullptr : &*found;
}

} // namespace

TEST_F(PulseCapture, capturesPlayedSpeechCompleteAndInOrderInTheReferenceFormat)
{
    const auto devices = MacAudioCaptureService::inputDevices(*backend);
    const auto* microphone = findDevice(devices, "testmic");
    ASSERT_TRUE(microphone && findDevice(devices, "testloop")) << devices.size() << " devices listed";
    EXPECT_FALSE(findDevice(devices, "testsink.monitor")) << "an output's monitor is no microphone";
    EXPECT_EQ(microphone->name, "TestMic");
    EXPECT_EQ(MacAudioCaptureService::inputDevice(*backend, microphone->id), *microphone);

    onMain([&] {
        MacAudioCaptureService::saveSelectedDeviceUID(preferences, "testloop");
        return 0;
    });
    startRecording();
    EXPECT_EQ(onMain([&] { return service->inputFormat(); }), AudioFormat::standard(48000, 2));
    playSpeech();
    stopAndWaitForTheEnd();

    const auto reference = leftChannel(*readWavBuffer(fixturePath("speech/dictation-48k-stereo.wav")));
    std::lock_guard lock(capture->mutex);
    for (const auto& format : capture->formats)
        ASSERT_EQ(format, AudioFormat::standard(48000, 2));
    const long offset = findOffset(reference, capture->channel0, 480);
    EXPECT_GE(shareArrived(reference, capture->channel0, offset, 480, false), 0.95);
    EXPECT_EQ(capture->deviceChanges + capture->failures, 0);
}

TEST_F(PulseCapture, aLoadedSourceThatVanishesIsReplacedByTheStoredDeviceInTheSameFormat)
{
    const auto loaded = rig->run(
        { "pactl", "load-module", "module-null-source", "source_name=othersource", "rate=16000", "channels=1" });
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
    const auto devices = MacAudioCaptureService::inputDevices(*backend);
    ASSERT_TRUE(findDevice(devices, "othersource")) << devices.size() << " devices listed";

    onMain([&] {
        MacAudioCaptureService::saveSelectedDeviceUID(preferences, "othersource");
        return 0;
    });
    startRecording();
    const AudioFormat reference = AudioFormat::standard(16000, 1);
    EXPECT_EQ(onMain([&] { return service->inputFormat(); }), reference);
    EXPECT_EQ(onMain([&] {
        return MacAudioCaptureService::effectiveSelectedDeviceUID(
            preferences, MacAudioCaptureService::inputDevices(*backend));
    }),
        "othersource");

    // The user picks the loopback microphone, then the loaded source goes away mid-recording.
    onMain([&] {
        MacAudioCaptureService::saveSelectedDeviceUID(preferences, "testloop");
        return 0;
    });
    const auto unloaded = rig->run({ "pactl", "unload-module", loaded.output.substr(0, loaded.output.find('\n')) });
    ASSERT_EQ(unloaded.exitCode, 0) << unloaded.output;
    ASSERT_TRUE(capture->waitFor([&] { return capture->deviceChanges + capture->failures > 0; }))
        << "no recovery after the source vanished";
    EXPECT_EQ(capture->deviceChanges, 1);
    EXPECT_EQ(capture->failures, 0);
    EXPECT_TRUE(onMain([&] { return service->isRecording(); }));
    EXPECT_EQ(onMain([&] { return service->inputFormat(); }), reference);

    const std::size_t before = capture->frames();
    playSpeech();
    stopAndWaitForTheEnd();

    // The fixture as the capture converts it: 48 kHz stereo into 16 kHz mono.
    auto wav = readWavBuffer(fixturePath("speech/dictation-48k-stereo.wav"));
    auto converter = AudioConverter::create(wav->format(), reference);
    ASSERT_TRUE(converter);
    auto converted = AudioPCMBuffer::create(reference, wav->frameLength() / 3 + 4096);
    converter->convert(*wav, *converted);
    const auto expected = leftChannel(*converted);
    std::lock_guard lock(capture->mutex);
    for (const auto& format : capture->formats)
        ASSERT_EQ(format, reference);
    const std::vector<float> after(capture->channel0.begin() + long(before), capture->channel0.end());
    const long offset = findOffset(expected, after, 160);
    EXPECT_GE(shareArrived(expected, after, offset, 160, true), 0.95);
}

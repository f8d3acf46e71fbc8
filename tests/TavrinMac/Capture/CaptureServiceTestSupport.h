// CaptureServiceTestSupport.h - the capture service on a ManualLoop with the fake backend, a manual
// conversion queue and in-memory preferences, plus helpers to feed and collect buffers.
#pragma once

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Support/LoopPump.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace Tavrin::Testing {

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioInputDevice;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::SharedAudioPCMBuffer;

inline std::vector<AudioInputDevice> twoMicrophones()
{
    return {
        AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false },
        AudioInputDevice { 2, "USB", "alsa_input.usb", 44100, 1, false, false },
    };
}

// 8192 frames; channel 0 holds `value`, the other channels its negative.
inline SharedAudioPCMBuffer constantBuffer(
    const AudioFormat& format, float value, AudioPCMBuffer::FrameCount frames = 8192)
{
    std::shared_ptr<AudioPCMBuffer> buffer = AudioPCMBuffer::create(format, frames);
    buffer->setFrameLength(frames);
    if (buffer->hasFloatData() && !format.isInterleaved())
        for (std::uint32_t channel = 0; channel < format.channelCount(); ++channel)
            for (float& sample : buffer->floatChannel(channel))
                sample = channel == 0 ? value : -value;
    return buffer;
}

struct Collected {
    std::vector<SharedAudioPCMBuffer> buffers;
    bool ended = false;
};

inline Platform::Async::Task<void> collect(
    TavrinMac::MacAudioCaptureService::BufferStream stream, std::shared_ptr<Collected> out)
{
    while (true) {
        std::optional<SharedAudioPCMBuffer> buffer = co_await Platform::Async::next(stream);
        if (!buffer)
            break;
        out->buffers.push_back(std::move(*buffer));
    }
    out->ended = true;
}

class CaptureServiceTest : public ::testing::Test {
protected:
    using Script = Platform::Audio::FakeAudioCaptureBackend::StartScript;
    using StartOutcome = Tavrin::Testing::Started<TavrinMac::MacAudioCaptureService::BufferStream>;

    CaptureServiceTest()
    {
        backend.setDevices(twoMicrophones());
        service->setOnInputDeviceChanged([this] { ++deviceChanges; });
        service->setOnCaptureFailed([this] { ++captureFailures; });
    }

    static Script scripted(Script::Outcome outcome)
    {
        Script script;
        script.outcome = outcome;
        return script;
    }

    ~CaptureServiceTest() override
    {
        // Let every operation thread finish with its stream, and every capture's conversion and
        // collector end, before the loop, the queue and the fakes go away: the stop thread ends
        // the raw stream through the loop, so a capture whose stream has ended is done with them.
        if (service) {
            // A test's observer may refer to its own locals, which are gone by now.
            service->setOnChange(nullptr);
            service->stop();
        }
        const bool settled = pumpUntil([&] {
            for (std::size_t i = 0; i < backend.streamCount(); ++i)
                if (!backend.stream(i).isDestroyed() && backend.stream(i).isRunning())
                    return false;
            for (const auto& capture : captures)
                if (!capture->ended)
                    return false;
            return backend.heldStartCount() == 0 && queue.pendingCount() == 0;
        });
        EXPECT_TRUE(settled) << "streams still running or captures not ended at the end of the test";
    }

    // Runs the loop and the conversion queue until `done` holds; other threads (operation threads,
    // the fake's capture thread) get up to ten seconds of real time.
    bool pumpUntil(const std::function<bool()>& done)
    {
        return Tavrin::Testing::pumpUntil(done, [this] {
            loop.runUntilIdle();
            while (queue.runAll() > 0)
                loop.runUntilIdle();
        });
    }

    StartOutcome start() { return Tavrin::Testing::startCapturing(loop, service->weak_from_this(), service->start()); }

    // Starts and waits for the outcome; the stream's buffers are collected into the result.
    std::shared_ptr<Collected> startRecording()
    {
        StartOutcome started = start();
        EXPECT_TRUE(pumpUntil([&] { return started.outcome->done; })) << "start never completed";
        auto collected = std::make_shared<Collected>();
        if (!started.outcome->value) {
            ADD_FAILURE() << "start failed";
            return collected;
        }
        Platform::Async::startTask(loop, collect(std::move(*started.outcome->value), collected));
        captures.push_back(collected);
        loop.runUntilIdle();
        return collected;
    }

    // Hands `buffer` to stream `index` and waits until the tap has run.
    void deliver(std::size_t index, SharedAudioPCMBuffer buffer)
    {
        backend.stream(index).deliver(std::move(buffer));
        backend.drain();
    }

    template <class Error> static std::optional<Error> errorOf(const StartOutcome& started)
    {
        if (!started.outcome->error)
            return std::nullopt;
        try {
            std::rethrow_exception(started.outcome->error);
        } catch (const Error& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    Platform::Async::ManualLoop loop;
    Platform::Audio::FakeAudioCaptureBackend backend;
    Platform::Foundation::MemoryPreferences preferences;
    Platform::Async::ManualWorkQueue queue;
    std::shared_ptr<TavrinMac::MacAudioCaptureService> service
        = TavrinMac::MacAudioCaptureService::create(loop, backend, preferences, queue);
    int deviceChanges = 0;
    int captureFailures = 0;
    std::vector<std::shared_ptr<Collected>> captures; // every stream a start handed out
};

} // namespace Tavrin::Testing

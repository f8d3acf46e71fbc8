// FakeAudioCaptureBackend.h - a scripted capture backend for tests: devices, start outcomes
// (success, error, a start held until the test releases it), buffers, failures and change events.
//
// Buffer, configuration-change and device-change callbacks run on the fake's own capture thread,
// as they would on a real backend; drain() waits until it has run everything queued. start() runs
// on the caller's thread (an operation thread of the code under test) and may be held there, so a
// test can advance its virtual clock past a time-out and then let the start finish late. Nothing
// here sleeps; the only waits are for other threads, bounded by a generous real-time guard.
#pragma once

#include "Platform/Audio/AudioBackendError.h"
#include "Platform/Audio/AudioCaptureBackend.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Audio {

// The test's handle on one stream the fake made. Any thread.
class FakeCaptureStreamControl {
public:
    struct State;
    explicit FakeCaptureStreamControl(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    std::optional<std::string> requestedDeviceUid() const;
    std::optional<AudioFormat> requestedFormat() const;
    AudioPCMBuffer::FrameCount framesPerBuffer() const;
    // The device and format of the last successful start.
    std::string deviceUid() const;
    std::optional<AudioFormat> format() const;
    bool isRunning() const;
    int startCount() const; // calls of start(), whatever their outcome
    int stopCount() const; // calls of stop() on a running stream
    bool isDestroyed() const;

    // Hands `buffer` to the stream's buffer callback on the capture thread when the stream runs now
    // and still runs by then (dropped otherwise, as a stopped device delivers nothing).
    void deliver(SharedAudioPCMBuffer buffer);
    // The stream stops running by itself, then reports a configuration change (device gone).
    void fail();
    // Reports a configuration change; the stream keeps running unless `stops` is set.
    void changeConfiguration(bool stops = false);

private:
    std::shared_ptr<State> m_state;
};

class FakeAudioCaptureBackend final : public AudioCaptureBackend {
public:
    struct StartScript {
        enum class Outcome { succeed, fail, hold };
        Outcome outcome = Outcome::succeed;
        // For Fail (and a held start released as failed).
        AudioBackendError::Kind errorKind = AudioBackendError::Kind::streamFailed;
        std::string errorMessage = "The microphone could not be opened.";
        // The format the stream reports when the request named none (default: the device's).
        std::optional<AudioFormat> reportedFormat;
        // The start succeeds but the stream reports no format at all (a request that named one keeps it).
        bool reportsNoFormat = false;
    };

    FakeAudioCaptureBackend();
    // Releases every held start as failed and ends the capture thread.
    ~FakeAudioCaptureBackend() override;

    // The device list. A start picks the requested uid (missing: DeviceUnavailable), else the device
    // marked default, else the first; with no devices a start fails with DeviceUnavailable.
    void setDevices(std::vector<AudioInputDevice> devices);
    // Scripts the next start() calls of any stream, in order; unscripted starts succeed.
    void scriptStart(StartScript script);

    // Blocks the calling (test) thread until `count` starts are held; false after `guard` of real time.
    bool waitForHeldStarts(std::size_t count, std::chrono::milliseconds guard = std::chrono::seconds(10));
    std::size_t heldStartCount() const;
    // Lets the oldest held start finish: it succeeds, or fails with its script's error.
    void releaseHeldStart(bool succeed = true);

    std::size_t streamCount() const;
    FakeCaptureStreamControl stream(std::size_t index) const;
    // Calls every device-change subscriber on the capture thread.
    void emitDeviceChange(AudioDeviceChange change);
    std::size_t subscriberCount() const;
    // Waits until the capture thread has run everything queued so far.
    void drain();
    // How often inputDevices() was asked.
    int deviceQueryCount() const;

    std::vector<AudioInputDevice> inputDevices() override;
    std::unique_ptr<AudioCaptureStream> makeCaptureStream(AudioCaptureRequest request) override;
    AudioDeviceSubscription subscribeDeviceChanges(std::function<void(const AudioDeviceChange&)> callback) override;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace Platform::Audio

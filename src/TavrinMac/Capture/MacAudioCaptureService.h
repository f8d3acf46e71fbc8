// MacAudioCaptureService.h - records the microphone for one dictation at a time and keeps the
// recording alive across audio configuration changes.
//
// Main-thread confined: every member below runs on the loop's main thread unless it says otherwise.
// Everything that can block inside the audio system (starting, stopping, restarting, tearing down or
// discarding a stream) runs on labelled operation threads ("<app id>.audio.start" ...); starts and
// restarts race an 8-second time-out on the main loop. The input tap copies buffers on the backend's
// thread into the raw stream; a conversion task converts them off the main thread into the
// capture's reference format and yields them to the stream that start() returns.
//
// Create it with create(); the loop, backend, preferences and work queue must outlive the service
// and every capture it started (the conversion task drains after the service is gone).
#pragma once

#include "Platform/Async/Channel.h"
#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Observable.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/TaskHandle.h"
#include "Platform/Async/WorkQueue.h"
#include "Platform/Audio/AudioCaptureBackend.h"
#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioOperation.h"
#include "Platform/Audio/AudioPCMBuffer.h"
#include "Platform/Foundation/Preferences.h"
#include "TavrinMac/Capture/CaptureEngine.h"
#include "TavrinMac/Capture/CaptureStartError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TavrinMac {

class MacAudioCaptureService : public std::enable_shared_from_this<MacAudioCaptureService> {
    struct Token { };

public:
    // An input device as the microphone menus show it. Identified by id; equality and hashing use
    // id, name and uid.
    struct AudioDevice {
        std::uint32_t id = 0;
        std::string name; // empty when the device reports none
        std::string uid; // empty when the device reports none
        friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
    };

    using BufferStream = Platform::Async::ChannelReceiver<Platform::Audio::SharedAudioPCMBuffer>;

    // The preference holding the chosen device's uid; absent means the system default.
    static constexpr std::string_view selectedAudioInputUIDKey = "selectedAudioInputUID";
    // The views' name for the system default; never stored, never a device uid.
    static constexpr std::string_view defaultDeviceUID = "default";
    static constexpr double startTimeoutSeconds = 8.0;
    static constexpr double configurationDebounceSeconds = 0.3;

    static std::shared_ptr<MacAudioCaptureService> create(Platform::Async::MainLoop& loop,
        Platform::Audio::AudioCaptureBackend& backend, Platform::Foundation::Preferences& preferences,
        Platform::Async::WorkQueue& conversionQueue);
    MacAudioCaptureService(Token, Platform::Async::MainLoop& loop, Platform::Audio::AudioCaptureBackend& backend,
        Platform::Foundation::Preferences& preferences, Platform::Async::WorkQueue& conversionQueue);
    // Hands a running stream to a discard thread, which then ends the capture's stream: the
    // conversion task delivers what was captured and ends. Stops nothing else.
    ~MacAudioCaptureService();
    MacAudioCaptureService(const MacAudioCaptureService&) = delete;
    MacAudioCaptureService& operator=(const MacAudioCaptureService&) = delete;

    // Starts capture from the stored device (or the system default) and returns the stream of its
    // buffers, every one in the reference format that inputFormat() then reports. Unbounded
    // buffering; the stream ends after stop() once everything captured before it was delivered.
    // Throws CaptureStartError::superseded (already recording, or overtaken by a later start or
    // stop, also when this start failed late), CaptureStartError::audioSystemStalled (no stream
    // within 8 seconds), or the backend's AudioBackendError unchanged. Await it in a task whose
    // owner keeps the service alive.
    Platform::Async::Task<BufferStream> start();

    // Stops capture from any state, at once; never fails. The stream is stopped on a ".audio.stop"
    // thread, after which the returned stream drains and ends. Any start or recovery in flight
    // becomes stale.
    void stop();

    // Observable read-outs.
    bool isRecording() const { return m_isRecording.value(); }
    // 0 to 1: the level of every third captured buffer; 0 after stop.
    float audioLevel() const { return m_audioLevel.value(); }
    // Seconds since the capture started, from the clock (exact at any moment while recording);
    // after stop the duration at stop, until the next successful start resets it.
    double recordingDuration() const;
    std::optional<Platform::Audio::AudioFormat> inputFormat() const { return m_inputFormat.value(); }
    // Called after a read-out changed (the duration refreshes once a second). Kept until reset.
    void setOnChange(std::function<void()> callback) { m_onChange = std::move(callback); }

    // Called after a configuration change was survived by restarting or rebuilding the stream.
    // Kept until reset.
    void setOnInputDeviceChanged(std::function<void()> callback) { m_onInputDeviceChanged = std::move(callback); }
    // Called after a configuration change could not be survived; capture has already stopped.
    // Kept until reset.
    void setOnCaptureFailed(std::function<void()> callback) { m_onCaptureFailed = std::move(callback); }

    // True while a recovery from a configuration change runs.
    bool isRebuilding() const { return m_isRebuilding; }
    // Incremented by every start and stop.
    std::int64_t startGeneration() const { return m_startGeneration; }
    // Captured buffers dropped because they could not be copied or converted faithfully. Any thread.
    std::size_t droppedBufferCount() const { return m_droppedBuffers->load(std::memory_order_relaxed); }

    // --- input devices (no instance needed; failures give an empty or absent result) -----------

    // Every microphone, in the backend's order: a device with at least one input channel that is not
    // an output's monitor. Asks the audio system: may take a short, bounded time.
    static std::vector<AudioDevice> inputDevices(Platform::Audio::AudioCaptureBackend& backend);
    // One microphone, or nothing when it has no input channels, is a monitor or is not present.
    static std::optional<AudioDevice> inputDevice(Platform::Audio::AudioCaptureBackend& backend, std::uint32_t id);
    // The stored uid when one of `among` has exactly that uid, else "default".
    static std::string effectiveSelectedDeviceUID(
        const Platform::Foundation::Preferences& preferences, const std::vector<AudioDevice>& among);
    // Stores the user's choice; "default" removes the key.
    static void saveSelectedDeviceUID(Platform::Foundation::Preferences& preferences, std::string_view uid);
    // The present microphone with exactly `uid`, or nothing (no uid, not present, or a monitor).
    static std::optional<Platform::Audio::AudioInputDevice> selectInputDevice(
        const std::optional<std::string>& uid, const std::vector<Platform::Audio::AudioInputDevice>& devices);
    // 32-bit float planar at the device's nominal rate with all its input channels, or nothing.
    static std::optional<Platform::Audio::AudioFormat> standardFormat(const Platform::Audio::AudioInputDevice& device);

private:
    static bool isMicrophone(const Platform::Audio::AudioInputDevice& device);
    Platform::Async::Task<Capture::EngineHandoff> startEngineWithTimeout(
        std::optional<std::string> selectedUID, Capture::RawSender continuation, double timeoutSeconds);
    Platform::Async::Task<bool> restartWithTimeout(
        std::shared_ptr<Capture::CaptureEngine> engine, double timeoutSeconds);
    void discardEngine(std::shared_ptr<Capture::CaptureEngine> engine);
    // Hands the engine (if any) to an audio operation thread that stops and releases it, then ends the raw
    // stream; without an engine the raw stream ends at once.
    void releaseEngineAndEndStream(Platform::Audio::AudioOperation operation);
    std::shared_ptr<Capture::ConfigurationRelay> makeRelay();
    std::function<void(float)> makeLevelSink(std::int64_t generation);

    void observeConfigurationChanges(const std::shared_ptr<Capture::CaptureEngine>& engine);
    void removeConfigurationObserver();
    void handleConfigurationChange();
    Platform::Async::Task<void> debounceConfigurationChange();
    Platform::Async::Task<void> recoverFromConfigurationChange();
    Platform::Async::Task<void> rebuild(std::int64_t generation, Capture::RawSender continuation);

    void scheduleDurationTick();
    void changed();

    Platform::Async::MainLoop& m_loop;
    Platform::Audio::AudioCaptureBackend& m_backend;
    Platform::Foundation::Preferences& m_preferences;
    Platform::Async::WorkQueue& m_conversionQueue;

    // Each tells changed() when it changes.
    Platform::Async::Observable<bool> m_isRecording { false };
    Platform::Async::Observable<float> m_audioLevel { 0 };
    Platform::Async::Observable<double> m_recordingDuration { 0 };
    Platform::Async::Observable<std::optional<Platform::Audio::AudioFormat>> m_inputFormat;
    std::shared_ptr<Capture::CaptureEngine> m_audioEngine;
    Capture::RawSender m_bufferContinuation; // empty when not capturing
    std::optional<Platform::Async::Duration> m_recordingStartTime; // continuous clock
    std::optional<Platform::Async::TimerId> m_durationTimer;
    std::shared_ptr<Capture::ConfigurationRelay> m_configChangeObserver;
    Platform::Async::TaskHandle m_configChangeDebounceTask;
    Platform::Async::TaskHandle m_conversionTask;
    std::int64_t m_startGeneration = 0;
    bool m_isRebuilding = false;
    std::function<void()> m_onChange;
    std::function<void()> m_onInputDeviceChanged;
    std::function<void()> m_onCaptureFailed;
    std::shared_ptr<std::atomic<std::size_t>> m_droppedBuffers;
};

} // namespace TavrinMac

template <> struct std::hash<TavrinMac::MacAudioCaptureService::AudioDevice> {
    std::size_t operator()(const TavrinMac::MacAudioCaptureService::AudioDevice& device) const noexcept
    {
        std::size_t seed = std::hash<std::uint32_t>()(device.id);
        for (const std::string* text : { &device.name, &device.uid })
            seed ^= std::hash<std::string>()(*text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

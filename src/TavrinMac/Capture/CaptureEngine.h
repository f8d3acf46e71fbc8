// CaptureEngine.h - one running capture stream of MacAudioCaptureService (what the service calls an
// engine), with its input tap and its configuration-change relay. Internal to the capture service.
//
// Threads: the tap and the relay run on the backend's capture thread. The stream is driven only on
// labelled audio operation threads, one operation at a time (operationMutex); the main thread only
// asks isRunning(). Destroying an engine never blocks: a stream that is still there is handed to a
// discard thread.
#pragma once

#include "Platform/Async/Channel.h"
#include "Platform/Audio/AudioBufferPool.h"
#include "Platform/Audio/AudioCaptureBackend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace TavrinMac::Capture {

// What the tap yields into the raw stream: a copied buffer, the level measured on it, or both. A
// buffer that could not be copied still carries its level (when it was a third buffer).
struct CaptureItem {
    Platform::Audio::SharedAudioPCMBuffer buffer;
    std::optional<float> level;
};

using RawSender = Platform::Async::ChannelSender<CaptureItem>;
using RawReceiver = Platform::Async::ChannelReceiver<CaptureItem>;

// The input tap of one engine. handle() runs on the backend's capture thread: it counts the buffer,
// measures the level of every third one, copies the buffer into a preallocated pool buffer and
// yields it. It never allocates or blocks outside the channel's yield; a buffer that cannot be copied
// faithfully (no pool yet, pool exhausted, another format or a larger length) is dropped and counted.
class CaptureTap {
public:
    CaptureTap(RawSender sender, std::shared_ptr<std::atomic<std::size_t>> droppedBuffers);

    // Makes the pool the tap copies into and publishes it. Once, on the start thread, before or
    // right after the stream starts; allocates.
    void preparePool(const Platform::Audio::AudioFormat& format, Platform::Audio::AudioPCMBuffer::FrameCount frames);

    void handle(const Platform::Audio::AudioPCMBuffer& buffer);

private:
    RawSender m_sender;
    std::shared_ptr<std::atomic<std::size_t>> m_droppedBuffers;
    std::atomic<std::int64_t> m_bufferCount { 0 };
    std::shared_ptr<Platform::Audio::AudioBufferPool> m_pool; // owner; the tap reads m_published only
    std::atomic<Platform::Audio::AudioBufferPool*> m_published { nullptr };
};

// Carries the stream's configuration changes to the main thread while the service observes this
// engine. notify is set before the stream exists; armed is flipped on the main thread.
struct ConfigurationRelay {
    std::atomic<bool> armed { false };
    std::function<void()> notify;

    void changed() const
    {
        if (armed.load(std::memory_order_acquire) && notify)
            notify();
    }
};

struct CaptureEngine {
    CaptureEngine() = default;
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;
    ~CaptureEngine();

    // True while the stream delivers. Any thread; does not wait for an operation in progress.
    bool isRunning() const;

    // Held by whichever operation thread drives the stream.
    std::mutex operationMutex;
    // Set on the start thread before the engine is shared; reset only by stopAndRelease().
    std::unique_ptr<Platform::Audio::AudioCaptureStream> stream;
    std::shared_ptr<CaptureTap> tap;
    std::shared_ptr<ConfigurationRelay> relay;
    // Mirrors `stream` so that isRunning() never races with its reset.
    std::atomic<Platform::Audio::AudioCaptureStream*> liveStream { nullptr };
};

// What a start hands back to the main thread.
struct EngineHandoff {
    std::shared_ptr<CaptureEngine> engine;
    // None when neither the device listing nor the started stream names a format: the stream runs,
    // but nothing it delivers can be taken; the caller decides what that means.
    std::optional<Platform::Audio::AudioFormat> referenceFormat;
};

// Builds and starts one engine on the calling (start) thread: the stored device when it is present
// and opens, else the system default; the tap format is the device's own standard format when the
// listing knows it, else the stream's format once started (none when the stream has none either).
// Throws the backend's error of the last start tried unchanged.
EngineHandoff makeCaptureEngine(Platform::Audio::AudioCaptureBackend& backend, std::optional<std::string> selectedUID,
    RawSender sender, std::shared_ptr<ConfigurationRelay> relay,
    std::shared_ptr<std::atomic<std::size_t>> droppedBuffers);

// Stops the stream (the tap stops with it) and destroys it. Operation threads only.
void stopAndRelease(CaptureEngine& engine);

// The number of pool buffers for a format: about ten seconds of backlog, at least 16.
std::size_t poolBufferCount(
    const Platform::Audio::AudioFormat& format, Platform::Audio::AudioPCMBuffer::FrameCount frames);

inline constexpr Platform::Audio::AudioPCMBuffer::FrameCount tapBufferFrames = 8192;

} // namespace TavrinMac::Capture

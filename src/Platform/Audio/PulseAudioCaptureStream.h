// PulseAudioCaptureStream.h - one PulseAudio record stream that cuts the server's fragments into
// fixed-size buffers. Internal to PulseAudioCaptureBackend.
//
// Threads: start/stop/destructor on an operation thread; the read, state and move callbacks on the
// stream's own loop thread with the loop lock held (stop drains the last partial buffer on its own
// thread, under the same lock). The read path copies into one buffer prepared at
// start and calls onBuffer with it; it neither allocates nor waits.
#pragma once

#include "Platform/Audio/AudioCaptureRequest.h"
#include "Platform/Audio/AudioCaptureStream.h"
#include "Platform/Audio/PulseConnection.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Audio {

class PulseAudioCaptureStream final : public AudioCaptureStream {
public:
    PulseAudioCaptureStream(
        AudioCaptureRequest request, std::string clientName, std::chrono::milliseconds startTimeout);
    ~PulseAudioCaptureStream() override;

    void start() override;
    void stop() override;
    bool isRunning() const override { return m_running.load(std::memory_order_acquire); }
    std::optional<AudioFormat> format() const override;
    std::string deviceUid() const override;

private:
    static void streamStateChanged(pa_stream* stream, void* userdata);
    static void streamReadable(pa_stream* stream, std::size_t bytes, void* userdata);
    static void streamMoved(pa_stream* stream, void* userdata);

    AudioFormat resolveFormat();
    void releaseStream();
    void deliverPartialBuffer();
    void appendBytes(const std::byte* data, std::size_t bytes, bool silence);
    void appendFrames(const std::byte* frames, std::size_t count, bool silence);
    void lost();

    AudioCaptureRequest m_request;
    std::chrono::milliseconds m_startTimeout;
    PulseConnection m_connection;
    pa_stream* m_stream = nullptr;
    std::unique_ptr<AudioPCMBuffer> m_assembly;
    std::vector<std::byte> m_partialFrame; // one frame, sized at start
    std::size_t m_partialBytes = 0;
    std::atomic<bool> m_running { false };

    mutable std::mutex m_infoMutex; // guards the two read-outs below
    std::optional<AudioFormat> m_format;
    std::string m_deviceUid;
};

} // namespace Platform::Audio

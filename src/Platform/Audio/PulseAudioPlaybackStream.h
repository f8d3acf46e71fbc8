// PulseAudioPlaybackStream.h - one PulseAudio playback stream that fills the server's write
// requests from a render function. Internal to PulseAudioPlaybackBackend.
//
// Threads: start/stop/destructor on a caller's thread (not the main thread: they wait for the
// server); the write, state and move callbacks on the stream's own loop thread with the loop lock
// held. The write path renders straight into the server's buffers: no allocation, no waiting.
#pragma once

#include "Platform/Audio/AudioPlaybackRequest.h"
#include "Platform/Audio/AudioPlaybackStream.h"
#include "Platform/Audio/PulseConnection.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace Platform::Audio {

class PulseAudioPlaybackStream final : public AudioPlaybackStream {
public:
    PulseAudioPlaybackStream(AudioPlaybackRequest request, std::string clientName,
        std::chrono::milliseconds startTimeout, std::chrono::milliseconds targetLatency);
    ~PulseAudioPlaybackStream() override;

    void start() override;
    void stop() override;
    bool isRunning() const override { return m_running.load(std::memory_order_acquire); }
    AudioFormat format() const override { return m_request.format; }
    std::string deviceUid() const override;

private:
    static void streamStateChanged(pa_stream* stream, void* userdata);
    static void streamWritable(pa_stream* stream, std::size_t bytes, void* userdata);
    static void streamMoved(pa_stream* stream, void* userdata);

    pa_sample_spec sampleSpec() const;
    void releaseStream();
    void lost();

    const AudioPlaybackRequest m_request;
    const std::chrono::milliseconds m_startTimeout;
    const std::chrono::milliseconds m_targetLatency;
    PulseConnection m_connection;
    pa_stream* m_stream = nullptr;
    std::atomic<bool> m_running { false };

    mutable std::mutex m_infoMutex; // guards m_deviceUid
    std::string m_deviceUid;
};

} // namespace Platform::Audio

// AudioOutputPuller.h - plays a pulled audio source (a StreamingAudioPlayer's render function) on an
// output stream of Platform::Audio's playback backend, mono at the connected rate.
//
// connect() makes the output stream idle; start() starts pulling. The render function then runs on the
// backend's audio thread. Control calls (connect, start, stop, disconnect, destruction) wait for the audio
// system: one controlling thread at a time, not the main thread, never the audio thread.
#pragma once

#include "AudioCommon/Audio/AudioSourcePuller.h"

#include <memory>
#include <optional>
#include <string>

namespace Platform::Audio {
class AudioPlaybackBackend;
class AudioPlaybackStream;
} // namespace Platform::Audio

namespace AudioCommon {

class AudioOutputPuller final : public AudioSourcePuller {
public:
    // `backend` must outlive the puller; `deviceUid` names the output (none: the default output).
    explicit AudioOutputPuller(
        Platform::Audio::AudioPlaybackBackend& backend, std::optional<std::string> deviceUid = std::nullopt);
    // Disconnects.
    ~AudioOutputPuller() override;
    AudioOutputPuller(const AudioOutputPuller&) = delete;
    AudioOutputPuller& operator=(const AudioOutputPuller&) = delete;

    // Replaces any earlier connection with an idle output stream, 32-bit float mono at `sampleRate`. Throws
    // Platform::Audio::AudioBackendError for a rate of 0 or less, or when the backend cannot make a stream.
    void connect(Render render, int sampleRate) override;
    // Stops and drops the output stream; no render call is running when this returns.
    void disconnect() override;

    // Starts pulling. Throws Platform::Audio::AudioBackendError when the output cannot start (a format it
    // cannot play included) or when nothing is connected.
    void start();
    // Stops pulling and keeps the connection.
    void stop();
    bool isRunning() const;

private:
    Platform::Audio::AudioPlaybackBackend& m_backend;
    const std::optional<std::string> m_deviceUid;
    std::unique_ptr<Platform::Audio::AudioPlaybackStream> m_stream;
};

} // namespace AudioCommon

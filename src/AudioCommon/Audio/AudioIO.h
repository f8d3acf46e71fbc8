// AudioIO.h - the speech modules' full-duplex audio helper: records the default microphone, hands every
// captured buffer on as mono 32-bit float samples at a rate the caller chooses, measures its level, and
// plays a StreamingAudioPlayer on an output started and stopped together with the microphone.
//
// Threads: startMicrophone(), stopMicrophone() and destruction belong to one controlling thread and wait for
// the audio system (bounded), so not the main thread. The closure and the level update run on the capture
// backend's thread; once stopMicrophone() returns (or the object is gone) the closure is not called again.
// The state, the level and the settings may be read from any thread.
#pragma once

#include "AudioCommon/Audio/StreamingAudioPlayer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace Platform::Async {
class MainLoop;
}

namespace Platform::Audio {
class AudioCaptureBackend;
class AudioCaptureStream;
class AudioPlaybackBackend;
} // namespace Platform::Audio

namespace AudioCommon {

class AudioOutputPuller;

class AudioIO {
public:
    class MicrophoneState {
    public:
        enum class Kind { stopped, running, error };

        static MicrophoneState stopped() { return MicrophoneState(Kind::stopped, {}); }
        static MicrophoneState running() { return MicrophoneState(Kind::running, {}); }
        static MicrophoneState error(std::string message) { return MicrophoneState(Kind::error, std::move(message)); }

        Kind kind() const { return m_kind; }
        // The error's text; empty for the other states.
        const std::string& message() const { return m_message; }

        friend bool operator==(const MicrophoneState&, const MicrophoneState&) = default;

    private:
        MicrophoneState(Kind kind, std::string message)
            : m_kind(kind)
            , m_message(std::move(message))
        {
        }

        Kind m_kind;
        std::string m_message;
    };

    // Receives each converted buffer on the capture thread; the samples are lent for the call (copy what
    // you keep). Should return quickly.
    using OnAudio = std::function<void(std::span<const float> samples)>;

    // Frames per captured buffer.
    static constexpr std::uint32_t tapBufferFrames = 1024;

    // Creates the player (its finish step runs on `loop`); the microphone is stopped. The loop and both
    // backends must outlive this object. `enableAEC` is only stored.
    AudioIO(Platform::Async::MainLoop& loop, Platform::Audio::AudioCaptureBackend& capture,
        Platform::Audio::AudioPlaybackBackend& playback, bool enableAEC, double playbackSampleRate);
    // Stops the microphone.
    ~AudioIO();
    AudioIO(const AudioIO&) = delete;
    AudioIO& operator=(const AudioIO&) = delete;

    // Stops any current run, then records the default input and plays the player at playbackSampleRate().
    // A format or converter that cannot be made sets the state to an error ("Cannot create mono format",
    // "Cannot create target format", "Cannot create resampler", "Cannot create playback format") and returns
    // normally; when the input or the output cannot start, the state becomes an error with the failure's text
    // and the Platform::Audio::AudioBackendError is passed on.
    void startMicrophone(int targetSampleRate, OnAudio onAudio);
    // Stops recording and playing, detaches the player; the level drops to 0 and the state is stopped.
    void stopMicrophone();

    const std::shared_ptr<StreamingAudioPlayer>& player() const { return m_player; }
    MicrophoneState microphoneState() const;
    bool enableAEC() const { return m_enableAEC; }
    double playbackSampleRate() const { return m_playbackSampleRate; }
    // Root mean square of the last converted buffer.
    float audioLevel() const { return m_audioLevel.load(std::memory_order_relaxed); }

    // Frames a captured buffer of `frameLength` frames converts to: the rate ratio times the length,
    // truncated (0 when a rate is not above 0 or the count does not fit 32 bits).
    static std::uint32_t outputCapacity(double hardwareSampleRate, int targetSampleRate, std::uint32_t frameLength);

private:
    struct Tap;
    void setState(MicrophoneState state);

    const bool m_enableAEC;
    const double m_playbackSampleRate;
    Platform::Audio::AudioCaptureBackend& m_capture;
    Platform::Audio::AudioPlaybackBackend& m_playback;
    std::shared_ptr<StreamingAudioPlayer> m_player;

    // The running engine: the tap outlives the input stream that calls it.
    std::unique_ptr<Tap> m_tap;
    std::unique_ptr<Platform::Audio::AudioCaptureStream> m_input;
    std::unique_ptr<AudioOutputPuller> m_output;

    mutable std::mutex m_stateMutex;
    MicrophoneState m_state = MicrophoneState::stopped();
    std::atomic<float> m_audioLevel { 0.0f };
};

} // namespace AudioCommon

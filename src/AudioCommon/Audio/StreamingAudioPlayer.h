// StreamingAudioPlayer.h - plays mono audio that arrives in chunks while it is still being produced.
//
// Chunks go into a lock-free ring that a puller (an audio output) drains on its audio thread through the
// player's render function. Playback waits until preBufferDuration() of audio is buffered, skips leading
// near-silent chunks, fades the first audible chunk in over 5 ms, cross-fades every chunk boundary over
// 480 samples and reports once, on the main loop, when everything handed in has been played.
//
// Threads: the producer (one at a time, any thread) calls the append, complete, reset and interrupt
// operations; the puller's audio thread runs the render function; the main loop runs the finish step and
// waitUntilFinished(). In own-output mode (start(), startIfNeeded()) the player plays on an output stream
// of its own; starting and stopping that stream wait for the audio system, so they run on one controlling
// thread that is not the main thread (as AudioOutputPuller's control calls). The player must be owned by a
// std::shared_ptr (the render function holds it weakly and the ring strongly). The render path never allocates (only
// the one posting of the finish step does).
#pragma once

#include "AudioCommon/Audio/AudioOutputPuller.h"
#include "AudioCommon/Audio/AudioSampleRingBuffer.h"
#include "AudioCommon/Audio/AudioSourcePuller.h"
#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace AudioCommon {

class StreamingAudioPlayer : public std::enable_shared_from_this<StreamingAudioPlayer> {
public:
    static constexpr int crossFadeSamples = 480;

    // `loop` runs the finish step; it must outlive the player.
    static std::shared_ptr<StreamingAudioPlayer> create(Platform::Async::MainLoop& loop);
    // The same, able to play on an output of its own made on `outputBackend` (which must outlive the player).
    static std::shared_ptr<StreamingAudioPlayer> create(
        Platform::Async::MainLoop& loop, Platform::Audio::AudioPlaybackBackend& outputBackend);

    // The rate startIfNeeded() plays at: the audio server converts it for whatever the output runs at.
    static constexpr int ownOutputSampleRate = 48000;

    // Audio to buffer before playback starts (1 s) and the ring's size (30 s); take effect at the next attach.
    double preBufferDuration() const;
    void setPreBufferDuration(double seconds);
    double ringBufferDuration() const;
    void setRingBufferDuration(double seconds);
    // Called on the main loop once per stream when playback has finished (or on the producer's thread when
    // the stream ends with nothing to play); kept until replaced.
    void setOnPlaybackFinished(std::function<void()> callback);

    // Samples handed in for the ring (also those that did not fit).
    std::int64_t totalWritten() const;
    // Audio has been queued and the finish has not been reported. Any thread.
    bool isPlaying() const { return m_isPlaying.load(std::memory_order_acquire); }
    // The playback rate; 0 when not attached.
    int sampleRate() const;

    // Builds the ring (ringBufferDuration() at `sampleRate`) and connects the render function to `puller`,
    // which plays it mono at that rate. The caller owns the puller and starts it.
    void attach(AudioSourcePuller& puller, int sampleRate);
    // Disconnects the puller and forgets the playback format; the ring is emptied.
    void detach(AudioSourcePuller& puller);
    // Own-output mode: stops any current playback (stop()), then plays on a new output stream of the
    // default output, mono 32-bit float at `sampleRate`. A rate of 0 or less plays nothing and is no
    // error (the player stays without output); an output that cannot start is an
    // Platform::Audio::AudioBackendError, and the player is left stopped. Throws std::logic_error when the
    // player was made without an output backend.
    void start(int sampleRate);
    // Own-output mode at ownOutputSampleRate, only when the player plays on nothing yet (no own output
    // and no puller attached); otherwise does nothing. Fails as start() does.
    void startIfNeeded();
    // Ends the stream and forgets the playback format (a new attach is needed before audio plays again). A
    // puller stays connected until detach(): it then renders silence. An own output is stopped and closed.
    void stop();

    // Queues a chunk at the playback rate. Producer thread.
    void appendSamples(std::span<const float> samples);
    // Queues a chunk at `sampleRate` Hz, converted to the playback rate first (the converter is kept, with its
    // filter state, while chunks keep that rate). Ignored when not attached; a failed conversion queues what
    // it produced; chunks of 2^32 frames or more are refused. Producer thread.
    void appendSamples(std::span<const float> samples, int sampleRate);
    // Declares the end of the stream: what is held back is queued and plays even below the pre-buffer.
    void markGenerationComplete();
    // Prepares a new stream on the same puller (the finish is reported again).
    void resetForNextGeneration();
    // Drops queued and held-back audio and stops the current stream; the puller stays connected.
    void interrupt();
    // Returns once isPlaying() is off, testing every 50 ms of the loop's clock; ends early when the awaiting
    // task is cancelled. Must run in a task on the player's loop.
    Platform::Async::Task<void> waitUntilFinished();

    explicit StreamingAudioPlayer(Platform::Async::MainLoop& loop);

private:
    static void render(
        const std::weak_ptr<StreamingAudioPlayer>& player, AudioSampleRingBuffer& ring, float* samples, int frameCount);
    void renderInto(AudioSampleRingBuffer& ring, float* samples, int frameCount);
    void finishPlayback();
    void writeLocked(std::span<const float> samples);
    void resetStreamLocked();

    Platform::Async::MainLoop& m_loop;

    // Serialises producers: guards the held-back tail and the rate converter. Taken before m_lock.
    std::mutex m_producerLock;
    std::vector<float> m_prevChunkTail;
    struct Upsampler;
    std::shared_ptr<Upsampler> m_upsampler;

    // Guards the flags, counters, ring writes and settings below (the render thread takes it briefly).
    mutable std::mutex m_lock;
    std::shared_ptr<AudioSampleRingBuffer> m_ringBuffer;
    int m_sampleRate = 0;
    bool m_playbackStarted = false;
    bool m_generationComplete = false;
    bool m_isFirstChunk = true;
    bool m_playbackFinishedFired = false;
    int m_preBufferSamples = 0;
    std::int64_t m_totalWritten = 0;
    std::int64_t m_totalRead = 0;
    double m_preBufferDuration = 1.0;
    double m_ringBufferDuration = 30.0;
    std::function<void()> m_onPlaybackFinished;

    std::atomic<bool> m_isPlaying { false };

    // Own-output mode; guarded by m_outputLock, never held while m_lock is.
    Platform::Audio::AudioPlaybackBackend* m_outputBackend = nullptr;
    std::mutex m_outputLock;
    std::unique_ptr<AudioOutputPuller> m_ownOutput;
};

} // namespace AudioCommon

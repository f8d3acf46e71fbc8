// StreamingSpeechObservation.h - whether the voice detector heard speech during a streaming dictation.
//
// A streaming engine can make words out of background noise; the finishing step drops its text when
// the dictation was watched (isMonitoring) and no speech was heard (sawSpeech false). monitor() puts
// the observation between the capture and the engine: a forwarding task passes every buffer on
// unchanged and, until speech is heard, feeds the first channel at 16 kHz to a segmenter.
//
// Threads: the fields live on the main thread and the finishing step reads them there. The forwarding
// task runs on a background executor and moves to the main loop for each analysis step; it holds the
// observation weakly, so the observation is always released on the main thread.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "TavrinMac/Engines/SpeechEngine.h"

#include <cstdint>
#include <memory>
#include <span>

namespace AudioCommon {
class StreamingVADProvider;
}
namespace SpeechVAD {
class StreamingVADProcessor;
}

namespace TavrinMac {

class WatchedVADProvider;

class StreamingSpeechObservation final : public std::enable_shared_from_this<StreamingSpeechObservation> {
public:
    // `vad` is the model loaded at the start of the dictation, or null: then nothing is watched and
    // speech counts as heard. `mainLoop` and `forwardingExecutor` (never the main loop) must outlive the
    // forwarding task. Create it with std::make_shared. Main thread.
    StreamingSpeechObservation(Platform::Async::MainLoop& mainLoop, Platform::Async::MainLoop& forwardingExecutor,
        std::shared_ptr<AudioCommon::StreamingVADProvider> vad);
    ~StreamingSpeechObservation();
    StreamingSpeechObservation(const StreamingSpeechObservation&) = delete;
    StreamingSpeechObservation& operator=(const StreamingSpeechObservation&) = delete;

    // The dictation is being watched (a model was loaded at its start).
    bool isMonitoring() const { return m_isMonitoring; }
    // The detector reported speech, or nothing is watched. Never goes back to false.
    bool sawSpeech() const { return m_sawSpeech; }
    // The segmenter exists only between the first analysed buffer and the first speech (or the end).
    bool hasProcessor() const { return m_processor != nullptr; }

    // Starts the forwarding task: every buffer of `captured` (whose rate is `sampleRate` whole Hz) goes
    // to `forward` unchanged, before it is analysed; `forward` is finished when `captured` ends. Ending
    // `forward` from the engine's side cancels the task. Call only when isMonitoring(). Main thread.
    void monitor(AudioBufferStream captured, std::int64_t sampleRate,
        Platform::Async::ChannelSender<Platform::Audio::SharedAudioPCMBuffer> forward);

    // One analysis step over 16 kHz samples; returns sawSpeech(). Main thread (the forwarding task
    // calls it there).
    bool analyse(std::span<const float> samples);

    // The end of the input: closes the segmenter, whose last partial chunk can still complete a speech
    // start. A detector that failed on every chunk it scored heard nothing at all, so the dictation is
    // then treated as not watched (speech counts as heard) rather than as silent. Main thread.
    void finishMonitoring();

private:
    Platform::Async::MainLoop& m_mainLoop;
    Platform::Async::MainLoop& m_forwardingExecutor;
    bool m_isMonitoring;
    bool m_sawSpeech;
    std::shared_ptr<WatchedVADProvider> m_vad;
    std::unique_ptr<SpeechVAD::StreamingVADProcessor> m_processor;
};

} // namespace TavrinMac

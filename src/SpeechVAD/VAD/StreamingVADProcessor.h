// StreamingVADProcessor.h - turns streamed 16 kHz audio into speech-start and speech-end events.
//
// Every 512 samples (32 ms) are scored by the voice-activity model; a four-state machine with two
// thresholds (onset, offset) and two minimum durations turns the scores into events. Times are seconds of
// audio since creation or the last reset; chunk k starts at k × 0.032 (32-bit float product).
// Not safe for concurrent use: one owner calls it, on one thread at a time (the session's main thread).
// The model carries recurrent state, so two processors must not share a model at the same time.
#pragma once

#include "AudioCommon/Protocols/StreamingVADProvider.h"
#include "SpeechVAD/VAD/VADConfig.h"
#include "SpeechVAD/VAD/VADEvent.h"

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace SpeechVAD {

class StreamingVADProcessor final {
public:
    struct PendingSpeech {
        float startTime;
    };
    struct Speech {
        float startTime;
    };
    struct PendingSilence {
        float speechStart;
        float silenceStart;
    };
    struct Silence { };
    // Position of the state machine.
    using State = std::variant<PendingSpeech, Speech, PendingSilence, Silence>;

    static constexpr std::size_t samplesPerChunk = 512;
    static constexpr float chunkDuration = 0.032f;

    // Keeps the model (shared with its loader) and the thresholds; does not touch the model's state.
    // The model must take chunks of 512 samples.
    StreamingVADProcessor(std::shared_ptr<AudioCommon::StreamingVADProvider> model, VADConfig config);

    // Mono 16 kHz samples, any count; scores every complete chunk and returns the events in time order.
    // At most 511 samples stay buffered between calls.
    std::vector<VADEvent> process(std::span<const float> samples);

    // Scores a final zero-padded partial chunk, if any, and closes an open segment.
    std::vector<VADEvent> flush();

    // Forgets the buffer, the chunk count and the state, and resets the model's recurrent state.
    void reset();

    // One transition for probability p of the chunk starting at `time`.
    std::vector<VADEvent> step(float probability, float time);

    // chunkCount × 0.032 seconds.
    float currentTime() const { return static_cast<float>(m_chunkCount) * chunkDuration; }

    const VADConfig& config() const { return m_config; }
    const State& state() const { return m_state; }
    std::int64_t chunkCount() const { return m_chunkCount; }
    // Samples received but not yet scored.
    std::size_t bufferedSampleCount() const { return m_buffer.size(); }

private:
    void scoreChunk(std::span<const float> chunk, std::vector<VADEvent>& events);

    std::shared_ptr<AudioCommon::StreamingVADProvider> m_model;
    VADConfig m_config;
    std::vector<float> m_buffer;
    std::int64_t m_chunkCount = 0;
    State m_state = Silence {};
};

} // namespace SpeechVAD

// WatchedVADProvider.h - passes chunks to a voice-activity model and counts the ones it failed on.
//
// The Silero model does not report a failed step: it answers a probability of exactly 0 (after
// unload(), or when the runtime fails) and the stream goes on. A working network never answers exactly
// 0 for real audio, so a stream in which every chunk scored exactly 0 (or threw) means the detector
// heard nothing at all, and callers treat that as "no answer" rather than as silence.
// Same threading as the model it wraps: one caller at a time (the main thread).
#pragma once

#include "AudioCommon/Protocols/StreamingVADProvider.h"

#include <cstdint>
#include <memory>

namespace TavrinMac {

class WatchedVADProvider final : public AudioCommon::StreamingVADProvider {
public:
    // `model` is shared with its loader and must not be null.
    explicit WatchedVADProvider(std::shared_ptr<AudioCommon::StreamingVADProvider> model);

    int inputSampleRate() const override { return m_model->inputSampleRate(); }
    int chunkSize() const override { return m_model->chunkSize(); }
    // The model's probability; a model that throws scores the chunk 0, and the chunk counts as failed.
    float processChunk(std::span<const float> chunk) override;
    // Resets the model's stream state and the counts.
    void resetState() override;

    std::int64_t scoredChunks() const { return m_scored; }
    std::int64_t failedChunks() const { return m_failed; }
    // At least one chunk was scored and the model failed on each of them.
    bool failedOnEveryChunk() const { return m_scored > 0 && m_failed == m_scored; }

private:
    std::shared_ptr<AudioCommon::StreamingVADProvider> m_model;
    std::int64_t m_scored = 0;
    std::int64_t m_failed = 0;
};

} // namespace TavrinMac

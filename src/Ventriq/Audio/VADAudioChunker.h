// VADAudioChunker.h - cuts audio longer than a model window at silences: each chunk ends in the middle
// of the longest silence in the second half of its candidate span. Immutable; any thread.
#pragma once

#include "Ventriq/Audio/AudioChunking.h"
#include "Ventriq/Audio/VoiceActivityDetector.h"

#include <memory>

namespace Ventriq {

class VADAudioChunker final : public AudioChunking {
public:
    // No detector: the default energy detector (EnergyVAD::makeDefault()).
    VADAudioChunker(std::int64_t windowPadding, std::shared_ptr<const VoiceActivityDetector> vad = nullptr);

    std::int64_t windowPadding() const { return m_windowPadding; }
    const std::shared_ptr<const VoiceActivityDetector>& vad() const { return m_vad; }

    // Audio of at most `maxChunkLength` samples is one chunk at offset 0. Longer audio is cut within
    // each seek clip of `options` (the defaults when absent). Audio of a clip's last `windowPadding`
    // samples that no cut reached becomes a chunk of its own rather than being dropped. Throws
    // WhisperError audioProcessingFailed "startIndex is outside the buffer size" when a clip starts
    // outside the audio.
    std::vector<AudioChunk> chunkAudio(const std::vector<float>& audioArray, std::int64_t maxChunkLength,
        const std::optional<DecodingOptions>& options) override;

private:
    std::int64_t m_windowPadding;
    std::shared_ptr<const VoiceActivityDetector> m_vad;
};

} // namespace Ventriq

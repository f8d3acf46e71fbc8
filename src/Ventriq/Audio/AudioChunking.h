// AudioChunking.h - cutting long audio into chunks, and moving the chunks' transcription results onto
// the time line of the whole recording.
#pragma once

#include "Ventriq/Audio/AudioChunk.h"
#include "Ventriq/Results/DecodingOptions.h"
#include "Ventriq/Results/Outcome.h"
#include "Ventriq/Results/TranscriptionResult.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Ventriq {

class AudioChunking {
public:
    using ChunkOutcome = Outcome<std::vector<std::shared_ptr<TranscriptionResult>>>;

    virtual ~AudioChunking() = default;

    // Contiguous chunks of at most `maxChunkLength` samples, in order. Blocks for a while on long
    // audio: run it off the main thread.
    virtual std::vector<AudioChunk> chunkAudio(const std::vector<float>& audioArray, std::int64_t maxChunkLength,
        const std::optional<DecodingOptions>& options)
        = 0;

    // The results of every chunk, in chunk order, each changed in place: segment and word times moved by
    // the chunk's start in seconds, segment seeks by its start in samples, seek time set to its start
    // in seconds. A failed chunk is logged and stands in the list as a FailedChunkResult at its start,
    // so the failure reaches the caller. `chunks` holds at least one entry per outcome.
    static std::vector<std::shared_ptr<TranscriptionResult>> rebaseChunkResults(
        const std::vector<ChunkOutcome>& outcomes, const std::vector<AudioChunk>& chunks);
};

} // namespace Ventriq

// AudioChunk.h - one piece of generated or streamed mono audio.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace AudioCommon {

struct AudioChunk {
    std::vector<float> samples;
    int sampleRate = 0;
    // Position of the chunk in its stream, 0 for the first.
    int frameIndex = 0;
    // True for the last chunk of a stream.
    bool isFinal = false;
    // Seconds spent producing the stream so far; absent when not measured.
    std::optional<double> elapsedTime;
    // Token ids that belong to the chunk; empty when none.
    std::vector<std::int32_t> textTokens;
};

} // namespace AudioCommon

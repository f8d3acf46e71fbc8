// AudioChunk.h - a piece of the input audio cut at a silence, with where it starts. A value.
#pragma once

#include <cstdint>
#include <vector>

namespace Ventriq {

struct AudioChunk {
    // Index, in samples of the whole input, at which the chunk starts.
    std::int64_t seekOffsetIndex = 0;
    // The chunk's samples: mono, 16,000 per second.
    std::vector<float> audioSamples {};
};

} // namespace Ventriq

// ChunkingStrategy.h - whether long audio is cut at silences before it is transcribed.
#pragma once

namespace Ventriq {

enum class ChunkingStrategy {
    none,
    vad,
};

} // namespace Ventriq

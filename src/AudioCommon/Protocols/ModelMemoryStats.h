// ModelMemoryStats.h - memory held by a model's weights and by its working state.
#pragma once

#include <cstdint>

namespace AudioCommon {

struct ModelMemoryStats {
    std::int64_t weightMemory = 0;
    std::int64_t activeMemory = 0;
};

} // namespace AudioCommon

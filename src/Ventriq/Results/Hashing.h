// Hashing.h - hash combination for the engine's value records.
#pragma once

#include <cstddef>
#include <functional>

namespace Ventriq::detail {

inline void hashCombine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

// +0.0 and -0.0 are equal, so they hash alike.
inline std::size_t hashFloat(float value) { return std::hash<float> {}(value == 0.0f ? 0.0f : value); }

} // namespace Ventriq::detail

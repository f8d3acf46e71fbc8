// Random.h - seeded random tensors.
//
// A RandomGenerator is a deterministic stream for one seed. The free functions without a generator
// draw from one process-wide generator (guarded by a lock; any thread), which seed() resets.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <cstdint>
#include <random>

namespace Platform::Tensor {

class RandomGenerator {
public:
    explicit RandomGenerator(std::uint64_t seed)
        : m_engine(seed)
    {
    }
    // Uniform in [0, 1).
    double nextUnit();
    // Standard normal.
    double nextNormal();

private:
    std::mt19937_64 m_engine;
};

// Resets the process-wide generator.
void seed(std::uint64_t value);

// Uniform in [low, high).
Tensor uniform(const Shape& shape, float low, float high, RandomGenerator& generator, DType dtype = DType::f32);
Tensor uniform(const Shape& shape, float low, float high, DType dtype = DType::f32);
Tensor normal(const Shape& shape, float mean, float stddev, RandomGenerator& generator, DType dtype = DType::f32);
Tensor normal(const Shape& shape, float mean = 0.0f, float stddev = 1.0f, DType dtype = DType::f32);

} // namespace Platform::Tensor

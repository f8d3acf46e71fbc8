// Random.cpp - random tensors from a 64-bit Mersenne Twister.
#include "Platform/Tensor/Random.h"

#include <cmath>
#include <mutex>
#include <numbers>

namespace Platform::Tensor {
namespace {

    std::mutex& globalMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    RandomGenerator& globalGenerator()
    {
        static RandomGenerator generator(0);
        return generator;
    }

} // namespace

double RandomGenerator::nextUnit()
{
    // 53 random bits: the same values on every standard library.
    return static_cast<double>(m_engine() >> 11) * 0x1.0p-53;
}

double RandomGenerator::nextNormal()
{
    // Box-Muller; 1 - u keeps the logarithm finite.
    const double u = 1.0 - nextUnit();
    const double v = nextUnit();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

void seed(std::uint64_t value)
{
    std::lock_guard lock(globalMutex());
    globalGenerator() = RandomGenerator(value);
}

Tensor uniform(const Shape& shape, float low, float high, RandomGenerator& generator, DType dtype)
{
    Tensor out(shape, DType::f32);
    for (float& v : out.mutableValues<float>()) {
        v = low + static_cast<float>(generator.nextUnit()) * (high - low);
        if (v >= high && high > low)
            v = std::nextafter(high, low);
    }
    return out.astype(dtype);
}

Tensor uniform(const Shape& shape, float low, float high, DType dtype)
{
    std::lock_guard lock(globalMutex());
    return uniform(shape, low, high, globalGenerator(), dtype);
}

Tensor normal(const Shape& shape, float mean, float stddev, RandomGenerator& generator, DType dtype)
{
    Tensor out(shape, DType::f32);
    for (float& v : out.mutableValues<float>())
        v = mean + stddev * static_cast<float>(generator.nextNormal());
    return out.astype(dtype);
}

Tensor normal(const Shape& shape, float mean, float stddev, DType dtype)
{
    std::lock_guard lock(globalMutex());
    return normal(shape, mean, stddev, globalGenerator(), dtype);
}

} // namespace Platform::Tensor

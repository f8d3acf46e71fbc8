// SamplingRandomSource.cpp - 24-bit uniform draws from a seeded 64-bit Mersenne twister.
#include "Ventriq/Decoding/Sampling/SamplingRandomSource.h"

namespace Ventriq {

namespace {

    std::uint64_t systemSeed()
    {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }

} // namespace

SamplingRandomSource::SamplingRandomSource()
    : m_engine(systemSeed())
{
}

SamplingRandomSource::SamplingRandomSource(std::uint64_t seed)
    : m_engine(seed)
{
}

float SamplingRandomSource::nextUnit()
{
    std::uint64_t bits;
    {
        std::lock_guard lock(m_mutex);
        bits = m_engine() >> 40;
    }
    return float(bits) * 0x1p-24f;
}

} // namespace Ventriq

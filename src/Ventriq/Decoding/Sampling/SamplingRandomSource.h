// SamplingRandomSource.h - the uniform draws of the top-K token sampler; seed it for repeatable runs.
//
// Shared by the samplers a task creates (one per decoding attempt), so draws are serialised by a
// lock; any thread. Subclasses may replace nextUnit() (tests script their draws this way).
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace Ventriq {

class SamplingRandomSource {
public:
    // Seeded from the system's entropy source: draws differ from run to run.
    SamplingRandomSource();
    // The same seed gives the same sequence of draws.
    explicit SamplingRandomSource(std::uint64_t seed);
    virtual ~SamplingRandomSource() = default;

    SamplingRandomSource(const SamplingRandomSource&) = delete;
    SamplingRandomSource& operator=(const SamplingRandomSource&) = delete;

    // Uniform in [0, 1): 24 random bits scaled by 2^-24, so every value is exact in a 32-bit float.
    virtual float nextUnit();

private:
    std::mutex m_mutex;
    std::mt19937_64 m_engine;
};

} // namespace Ventriq

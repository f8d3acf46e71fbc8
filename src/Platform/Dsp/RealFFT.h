// RealFFT.h - the discrete Fourier transform of real samples, of one fixed size.
//
// Forward only, unnormalised: out[k] = sum over t of in[t] * e^(-2 pi i k t / n), for k = 0 ... n / 2.
// Planning happens once, in the constructor (under a process-wide lock: the planner is not
// thread-safe); forward() may then run on any thread, also on several at once.
#pragma once

#include <complex>
#include <memory>
#include <span>

namespace Platform::Dsp {

class RealFFT {
public:
    // `size` >= 2. Throws std::invalid_argument for a smaller size, std::runtime_error when no plan
    // can be made.
    explicit RealFFT(int size);
    ~RealFFT();
    RealFFT(RealFFT&&) noexcept;
    RealFFT& operator=(RealFFT&&) noexcept;

    int size() const { return m_size; }
    // size() / 2 + 1.
    int binCount() const { return m_size / 2 + 1; }

    // `input` holds size() samples, `output` binCount() values; any alignment. Stops the program when
    // the lengths differ.
    void forward(std::span<const float> input, std::span<std::complex<float>> output) const;

private:
    struct Plan;
    int m_size;
    std::unique_ptr<Plan> m_plan;
};

} // namespace Platform::Dsp

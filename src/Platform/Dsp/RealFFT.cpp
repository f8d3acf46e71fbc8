#include "Platform/Dsp/RealFFT.h"

#include "Platform/Foundation/Invariant.h"

#include <fftw3.h>

#include <mutex>
#include <stdexcept>

namespace Platform::Dsp {

namespace {

    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }

} // namespace

struct RealFFT::Plan {
    fftwf_plan plan = nullptr;

    ~Plan()
    {
        std::lock_guard<std::mutex> guard(plannerLock());
        fftwf_destroy_plan(plan);
    }
};

RealFFT::RealFFT(int size)
    : m_size(size)
{
    if (size < 2)
        throw std::invalid_argument("a real FFT needs at least two samples");
    std::lock_guard<std::mutex> guard(plannerLock());
    // Planned on scratch arrays; FFTW_UNALIGNED lets forward() run on the caller's arrays.
    float* in = fftwf_alloc_real(static_cast<std::size_t>(size));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1));
    fftwf_plan plan = in && out ? fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE | FFTW_UNALIGNED) : nullptr;
    fftwf_free(in);
    fftwf_free(out);
    if (!plan)
        throw std::runtime_error("no FFT plan for " + std::to_string(size) + " samples");
    m_plan = std::make_unique<Plan>();
    m_plan->plan = plan;
}

RealFFT::~RealFFT() = default;
RealFFT::RealFFT(RealFFT&&) noexcept = default;
RealFFT& RealFFT::operator=(RealFFT&&) noexcept = default;

void RealFFT::forward(std::span<const float> input, std::span<std::complex<float>> output) const
{
    TAVRIN_INVARIANT(static_cast<int>(input.size()) == m_size, "RealFFT::forward: input length differs from the size");
    TAVRIN_INVARIANT(
        static_cast<int>(output.size()) == binCount(), "RealFFT::forward: output length is not size / 2 + 1");
    // FFTW does not write its input for out-of-place real transforms.
    fftwf_execute_dft_r2c(
        m_plan->plan, const_cast<float*>(input.data()), reinterpret_cast<fftwf_complex*>(output.data()));
}

} // namespace Platform::Dsp

// TensorBench.cpp - throughput of the tensor layer's gemm and conv1d, as a ratio to a direct
// cblas_sgemm of the same arithmetic measured in the same run.
//
// Counters: "vs_sgemm" = direct sgemm time / tensor-layer time (1.0 = no overhead; lower means the
// layer's copies and conversions cost that much), "GFLOPS" for the tensor-layer operation.
#include "Platform/Tensor/Convolution.h"
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Random.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <chrono>
#include <vector>

using namespace Platform::Tensor;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per call of a direct sgemm C[m, n] = A[m, k] x B(ᵀ), averaged over enough calls.
double referenceSeconds(int m, int n, int k, bool transposeB, std::int64_t calls)
{
    std::vector<float> a(static_cast<std::size_t>(m) * k, 0.5f), b(static_cast<std::size_t>(k) * n, 0.25f),
        c(static_cast<std::size_t>(m) * n);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, m, n, k, 1.0f, a.data(), k,
        b.data(), transposeB ? k : n, 0.0f, c.data(), n);
    const auto start = Clock::now();
    for (std::int64_t i = 0; i < calls; ++i) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, m, n, k, 1.0f, a.data(), k,
            b.data(), transposeB ? k : n, 0.0f, c.data(), n);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(calls);
}

void report(benchmark::State& state, double tensorSeconds, double reference, double flops)
{
    state.counters["vs_sgemm"] = reference / tensorSeconds;
    state.counters["GFLOPS"] = flops / tensorSeconds * 1e-9;
}

void BM_Matmul(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1)),
              k = static_cast<int>(state.range(2));
    RandomGenerator generator(1);
    const Tensor a = uniform({ m, k }, -1, 1, generator);
    const Tensor b = uniform({ k, n }, -1, 1, generator);
    const auto start = Clock::now();
    for (auto _ : state) {
        Tensor c = matmul(a, b);
        benchmark::DoNotOptimize(c);
    }
    const double seconds
        = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    report(state, seconds, referenceSeconds(m, n, k, false, state.iterations()), 2.0 * m * n * k);
}

void BM_Linear(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1)),
              k = static_cast<int>(state.range(2));
    RandomGenerator generator(2);
    const Tensor x = uniform({ m, k }, -1, 1, generator);
    const Tensor w = uniform({ n, k }, -1, 1, generator);
    const Tensor bias = uniform({ n }, -1, 1, generator);
    const auto start = Clock::now();
    for (auto _ : state) {
        Tensor c = linear(x, w, bias);
        benchmark::DoNotOptimize(c);
    }
    const double seconds
        = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    report(state, seconds, referenceSeconds(m, n, k, true, state.iterations()), 2.0 * m * n * k);
}

// Arguments: length, input channels, output channels, kernel, stride, padding.
void BM_Conv1d(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0)), in = static_cast<int>(state.range(1)),
              out = static_cast<int>(state.range(2)), kernel = static_cast<int>(state.range(3)),
              stride = static_cast<int>(state.range(4)), padding = static_cast<int>(state.range(5));
    RandomGenerator generator(3);
    const Tensor x = uniform({ 1, length, in }, -1, 1, generator);
    const Tensor w = uniform({ out, kernel, in }, -1, 1, generator);
    const int outLength = (length + 2 * padding - kernel) / stride + 1;
    const auto start = Clock::now();
    for (auto _ : state) {
        Tensor y = conv1d(x, w, stride, padding);
        benchmark::DoNotOptimize(y);
    }
    const double seconds
        = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    // The reference is the gemm that im2col feeds: [outLength, kernel * in] x [out, kernel * in]ᵀ.
    report(state, seconds, referenceSeconds(outLength, out, kernel * in, true, state.iterations()),
        2.0 * outLength * out * kernel * in);
}

} // namespace

BENCHMARK(BM_Matmul)
    ->Args({ 1, 512, 128 })
    ->Args({ 512, 512, 128 })
    ->Args({ 1500, 384, 384 })
    ->Args({ 256, 1024, 1024 });
BENCHMARK(BM_Linear)->Args({ 1, 512, 128 })->Args({ 4, 512, 128 })->Args({ 1500, 1536, 384 });
BENCHMARK(BM_Conv1d)
    ->Args({ 640, 1, 258, 256, 128, 0 }) // voice-activity front end
    ->Args({ 4, 129, 128, 3, 1, 1 }) // voice-activity encoder
    ->Args({ 3000, 80, 384, 3, 1, 1 }) // a log-mel front end
    ->Args({ 1500, 384, 384, 3, 2, 1 });

BENCHMARK_MAIN();

// AttentionBench.cpp - self-attention at the Whisper large-v3-turbo encoder's shapes (1500 positions,
// 20 heads of 64) and at the Parakeet 0.6B encoder's (30 s of audio: 375 frames, 8 heads of 128, with the
// relative-position term), on 4 and 2 threads; the Whisper shapes once more on the AVX2 kernels (the floor
// of processors without AVX-512), and both on the bfloat16 kernels (float32 projection as the reference). Every figure
// is a ratio to a reference measured in the same run, taking each side's fastest of the repetitions:
//
//   fused_vs_projection  the fused kernel's GFLOP/s over cblas_sgemm's on the layer's stacked q, k, v
//                        projection (the product the attention follows), same threads (the faster of the
//                        projection split across the pool and OpenBLAS threading it itself)
//   per_head_vs_projection  the same for the per-head path (two sgemm calls and a softmax per head)
//   per_head_over_fused  time of the per-head path over the fused kernel's (Whisper shapes only)
//
// Operation counts: 4 · heads · queries · keys · width for the attention (scores and mix; the relative
// term adds 2 · heads · queries · keys · width), 2 · rows · D · 3D for the projection.
#include "Platform/Async/ComputeLoop.h"
#include "Platform/Async/ComputeWorkers.h"
#include "Platform/Tensor/FusedAttention.h"
#include "Platform/Tensor/Softmax.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Platform::Tensor::AttentionOperands;
using Platform::Tensor::FusedAttention;

std::vector<float> randomValues(std::size_t count)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (float& value : values)
        value = uniform(random);
    return values;
}

template <class Body> double seconds(Body&& body)
{
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Shape {
    std::int64_t positions, heads, width;
    bool relative;
    Platform::Tensor::AttentionKernels kernels = Platform::Tensor::AttentionKernels::automatic;
};

void attention(benchmark::State& state, Shape shape, int threads)
{
    // Both sides on `threads` threads: the pool's products and OpenBLAS's own threads alike.
    Platform::Async::limitComputeThreads(threads);
    const Platform::Async::ComputeLoop pool;
    const std::int64_t n = shape.positions, d = shape.heads * shape.width;
    const auto normed = randomValues(std::size_t(n * d));
    const auto weights = randomValues(std::size_t(3 * d * d));
    std::vector<float> wide(std::size_t(n * 3 * d)), projected(wide.size()), out(std::size_t(n * d)),
        scores(std::size_t(n * n));
    const auto table = randomValues(std::size_t((2 * n - 1) * d));
    const auto biases = randomValues(std::size_t(2 * d));

    const auto projectRows = [&](std::int64_t begin, std::int64_t end) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(end - begin), int(3 * d), int(d), 1.0f,
            normed.data() + begin * d, int(d), weights.data(), int(d), 0.0f, projected.data() + begin * 3 * d,
            int(3 * d));
    };
    // The projection split across the pool as the networks run it (OpenBLAS single-threaded inside), or
    // threaded by OpenBLAS itself.
    const auto projectOnPool = [&] {
        openblas_set_num_threads(1);
        pool.forEachRange(n, 48, projectRows);
    };
    const auto projectOnBlas = [&] {
        openblas_set_num_threads(threads);
        projectRows(0, n);
        openblas_set_num_threads(1);
    };
    projectOnPool();
    // Scores of a realistic spread, so the softmax is not one-hot.
    std::transform(projected.begin(), projected.end(), wide.begin(), [](float value) { return value * 0.05f; });

    Platform::Tensor::RelativePositions relative;
    relative.table = table.data();
    relative.stride = d;
    relative.rows = 2 * n - 1;
    relative.center = n - 1;
    relative.contentBias = biases.data();
    relative.positionBias = biases.data() + d;
    AttentionOperands operands;
    operands.heads = shape.heads;
    operands.width = shape.width;
    operands.queries = operands.keys = n;
    operands.query = wide.data();
    operands.key = wide.data() + d;
    operands.value = wide.data() + 2 * d;
    operands.queryStride = operands.keyStride = operands.valueStride = 3 * d;
    operands.output = out.data();
    operands.outputStride = d;
    operands.scale = 1.0f / std::sqrt(float(shape.width));
    operands.relative = shape.relative ? &relative : nullptr;
    if (!FusedAttention::supports(shape.kernels)) {
        state.SkipWithError("this processor cannot run these kernels");
        return;
    }
    const FusedAttention fused(operands, shape.kernels);
    const auto runFused = [&] {
        pool.forEachRange(fused.taskCount(), 1, [&](std::int64_t begin, std::int64_t end) {
            std::vector<float> scratch(fused.scratchFloats());
            fused.runTasks(begin, end, scratch.data());
        });
    };
    const auto runPerHead = [&] {
        openblas_set_num_threads(threads);
        for (std::int64_t h = 0; h < shape.heads; ++h) {
            const float* q = wide.data() + h * shape.width;
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(n), int(n), int(shape.width), operands.scale, q,
                int(3 * d), q + d, int(3 * d), 0.0f, scores.data(), int(n));
            pool.forEachRange(n, 8, [&](std::int64_t begin, std::int64_t end) {
                Platform::Tensor::softmaxRows(scores.data() + begin * n, end - begin, n, n);
            });
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(n), int(shape.width), int(n), 1.0f,
                scores.data(), int(n), q + 2 * d, int(3 * d), 0.0f, out.data() + h * shape.width, int(d));
        }
        openblas_set_num_threads(1);
    };

    double projection = std::numeric_limits<double>::infinity(), fusedTime = projection, perHead = projection;
    for (auto _ : state) {
        projection = std::min(projection, seconds([&] {
            projectOnPool();
            projectOnPool();
        }) / 2);
        projection = std::min(projection, seconds([&] {
            projectOnBlas();
            projectOnBlas();
        }) / 2);
        fusedTime = std::min(fusedTime, seconds(runFused));
        if (!shape.relative)
            perHead = std::min(perHead, seconds(runPerHead));
    }
    const double projectionRate = 2.0 * double(n) * double(d) * double(3 * d) / projection;
    const double attentionFlops
        = (shape.relative ? 6.0 : 4.0) * double(shape.heads) * double(n) * double(n) * double(shape.width);
    state.counters["fused_vs_projection"] = attentionFlops / fusedTime / projectionRate;
    if (!shape.relative) {
        state.counters["per_head_vs_projection"] = attentionFlops / perHead / projectionRate;
        state.counters["per_head_over_fused"] = perHead / fusedTime;
    }
}

const Shape whisperTurbo { 1500, 20, 64, false };
const Shape parakeet30s { 375, 8, 128, true };
const Shape whisperTurboAvx2 { 1500, 20, 64, false, Platform::Tensor::AttentionKernels::avx2 };
const Shape whisperTurboBf16 { 1500, 20, 64, false, Platform::Tensor::AttentionKernels::avx512Bf16 };
const Shape parakeet30sBf16 { 375, 8, 128, true, Platform::Tensor::AttentionKernels::avx512Bf16 };

BENCHMARK_CAPTURE(attention, whisper_turbo_4threads, whisperTurbo, 4)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(attention, whisper_turbo_2threads, whisperTurbo, 2)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(attention, whisper_turbo_avx2_4threads, whisperTurboAvx2, 4)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(attention, whisper_turbo_avx2_2threads, whisperTurboAvx2, 2)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(attention, whisper_turbo_bf16_4threads, whisperTurboBf16, 4)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(attention, whisper_turbo_bf16_2threads, whisperTurboBf16, 2)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(attention, parakeet_30s_bf16_4threads, parakeet30sBf16, 4)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(attention, parakeet_30s_bf16_2threads, parakeet30sBf16, 2)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(attention, parakeet_30s_4threads, parakeet30s, 4)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(attention, parakeet_30s_2threads, parakeet30s, 2)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

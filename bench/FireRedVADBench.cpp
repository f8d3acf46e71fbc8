// FireRedVADBench.cpp - the FireRedVAD detector's network at the published size (H 256, P 128, R 8, M 1,
// N1 = N2 = 20, strides 1; random weights) on one thread, one 6,000-frame call (60 s of audio). Figures:
// "xRealTime", seconds of audio per second of work; "msPerAudioSecond"; "xGemmFloor", the call's time as a
// multiple of the same run's time for the network's layer products alone (one sgemm per layer over all
// frames, on buffers of the same shapes).
#include "Platform/Tensor/Random.h"
#include "SpeechVAD/VAD/FireRedVADNetwork.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using SpeechVAD::FireRedVADDimensions;

constexpr int frames = 6000;
constexpr double audioSeconds = frames * 0.01;

SpeechVAD::FireRedVADNetwork publishedSizeNetwork(const FireRedVADDimensions& dimensions)
{
    Platform::Tensor::RandomGenerator generator(7);
    std::map<std::string, Platform::Tensor::Tensor> weights;
    for (const auto& [name, shape] : dimensions.parameters())
        weights.emplace(name, Platform::Tensor::uniform(shape, -0.1f, 0.1f, generator));
    return SpeechVAD::FireRedVADNetwork(dimensions, std::move(weights));
}

// Seconds for the layer products of one call (best of five).
double gemmFloorSeconds(const FireRedVADDimensions& d)
{
    struct Gemm {
        int n, k, calls;
    };
    const std::vector<Gemm> gemms {
        { d.H, FireRedVADDimensions::featureSize, 1 }, { d.P, d.H, 1 }, // input layer, projection
        { d.H, d.P, d.R - 1 }, { d.P, d.H, d.R - 1 }, // the blocks' two layers
        { d.H, d.P, 1 }, { 1, d.H, 1 }, // dense layer, output
    };
    std::vector<float> a(std::size_t(frames) * 256, 0.01f), b(256 * 256, 0.02f), c(std::size_t(frames) * 256);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (const Gemm& g : gemms)
            for (int i = 0; i < g.calls; ++i)
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, frames, g.n, g.k, 1.0f, a.data(), g.k, b.data(),
                    g.k, 0.0f, c.data(), g.n);
        benchmark::DoNotOptimize(c.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void fireRedVADNetwork(benchmark::State& state)
{
    openblas_set_num_threads(1);
    const FireRedVADDimensions dimensions;
    const SpeechVAD::FireRedVADNetwork network = publishedSizeNetwork(dimensions);
    Platform::Tensor::RandomGenerator generator(11);
    const std::vector<float> features
        = Platform::Tensor::uniform({ frames, FireRedVADDimensions::featureSize }, 5.0f, 20.0f, generator).toFloats();
    const double floor = gemmFloorSeconds(dimensions);

    for (auto _ : state)
        benchmark::DoNotOptimize(network(features, frames));

    const double calls = static_cast<double>(state.iterations());
    state.counters["xRealTime"] = benchmark::Counter(calls * audioSeconds, benchmark::Counter::kIsRate);
    state.counters["msPerAudioSecond"]
        = benchmark::Counter(calls * audioSeconds / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["gemmFloorMs"] = floor * 1000.0;
    state.counters["xGemmFloor"]
        = benchmark::Counter(calls * floor, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(fireRedVADNetwork)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();

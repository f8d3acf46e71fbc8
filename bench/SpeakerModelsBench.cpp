// SpeakerModelsBench.cpp - cost of the speaker models' building blocks on one thread: one 10-second
// window of the segmentation network (with the shared generated weights) and the Sortformer log-mel
// front end. Figures: "xRealTime", seconds of audio per second of work; for the network also
// "xBlasFloor", its time as a multiple of the same run's time for its matrix products alone (the
// convolutions' and projections' sgemm calls and one 512 × 128 sgemv per recurrent step).
#include "AudioCommon/AudioFileLoader.h"
#include "Platform/Tensor/Tensor.h"
#include "SpeechVAD/SafetensorsWeights.h"
#include "SpeechVAD/SegmentationModel.h"
#include "SpeechVAD/SortformerMelExtractor.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Platform::Tensor::Tensor;

const fs::path kShared = TAVRIN_SHARED_DIR;

std::vector<float> dictation()
{
    return AudioCommon::AudioFileLoader::loadWAV(kShared / "fixtures/speech/dictation-16k.wav").first;
}

// The products one window needs, on buffers of the same shapes; seconds per window (best of five).
double blasFloorSeconds()
{
    struct Gemm {
        int m, n, k, calls;
    };
    const std::vector<Gemm> gemms {
        { 15975, 80, 251, 1 }, { 5321, 60, 400, 1 }, { 1769, 60, 300, 1 }, // SincNet convolutions
        { 589, 512, 60, 2 }, { 589, 512, 256, 6 }, // LSTM input projections
        { 589, 128, 256, 1 }, { 589, 128, 128, 1 }, { 589, 7, 128, 1 }, // linear layers, classifier
    };
    std::vector<float> a(15975 * 400, 0.01f), b(512 * 400, 0.02f), c(15975 * 512);
    std::vector<float> h(128, 0.1f), gates(512);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (const Gemm& g : gemms)
            for (int i = 0; i < g.calls; ++i)
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, g.m, g.n, g.k, 1.0f, a.data(), g.k, b.data(), g.k,
                    0.0f, c.data(), g.n);
        for (int step = 0; step < 8 * 588; ++step)
            cblas_sgemv(CblasRowMajor, CblasNoTrans, 512, 128, 1.0f, b.data(), 128, h.data(), 1, 1.0f, gates.data(), 1);
        benchmark::DoNotOptimize(c.data());
        benchmark::DoNotOptimize(gates.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void segmentationWindow(benchmark::State& state)
{
    openblas_set_num_threads(1);
    SpeechVAD::SegmentationModel model(SpeechVAD::SegmentationConfig::defaultConfig());
    SpeechVAD::loadSafetensorsWeights(model, kShared / "fixtures/diarization/segmentation-generated");
    std::vector<float> samples = dictation();
    samples.resize(160000, 0.0f);
    const Tensor window = Tensor::fromVector(samples, { 1, 1, 160000 });
    const double floor = blasFloorSeconds();

    for (auto _ : state)
        benchmark::DoNotOptimize(model(window));

    const double seconds = static_cast<double>(state.iterations()) * 10.0;
    state.counters["xRealTime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["blasFloorMs"] = floor * 1000.0;
    // Per-window time over the floor: the rate counter's inverse, scaled.
    state.counters["xBlasFloor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * floor, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void sortformerMel(benchmark::State& state)
{
    openblas_set_num_threads(1);
    const SpeechVAD::SortformerMelExtractor extractor(SpeechVAD::SortformerConfig::defaultConfig());
    const std::vector<float> audio = dictation();
    for (auto _ : state)
        benchmark::DoNotOptimize(extractor.extract(audio));
    const double seconds = static_cast<double>(state.iterations() * audio.size()) / 16000.0;
    state.counters["xRealTime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(segmentationWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(sortformerMel)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// SpeakerModelsBench.cpp - cost of the speaker models' building blocks on one thread: one 10-second
// window of the segmentation network (with the shared generated weights) and the Sortformer log-mel
// front end. Figures: "xRealTime", seconds of audio per second of work; for the network also
// "xBlasFloor", its time as a multiple of the same run's time for its matrix products alone (the
// convolutions' and projections' sgemm calls and one 512 × 128 sgemv per recurrent step). Speaker
// embeddings: one 10-second stretch through features and the residual network ("xRealTime"; "xGemmFloor",
// its time as a multiple of the same run's time for the network's convolution products alone), and the
// clustering of 2,160 embeddings, three per 5-second step of an hour ("xRealTime": hours of audio).
#include "AudioCommon/Audio/AudioFileLoader.h"
#include "Platform/Tensor/Tensor.h"
#include "SpeechVAD/Diarization/DiarizationHelpers.h"
#include "SpeechVAD/SafetensorsWeights.h"
#include "SpeechVAD/Segmentation/SegmentationModel.h"
#include "SpeechVAD/Diarization/SortformerMelExtractor.h"
#include "SpeechVAD/Speaker/WeSpeakerModel.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Platform::Tensor::Tensor;

const fs::path shared = TAVRIN_TEST_DATA_DIR;

std::vector<float> dictation()
{
    return AudioCommon::AudioFileLoader::loadWAV(shared / "fixtures/speech/dictation-16k.wav").first;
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
    SpeechVAD::loadSafetensorsWeights(model, shared / "fixtures/diarization/segmentation-generated");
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

// The residual network's convolution products for 1,001 frames (80 bands), each as one whole sgemm;
// seconds per embedding (best of five).
double embeddingGemmSeconds()
{
    struct Gemm {
        int m, n, k, calls;
    };
    const std::vector<Gemm> gemms {
        { 80080, 32, 9, 1 }, { 80080, 32, 288, 6 }, // conv1, layer1
        { 20040, 64, 288, 1 }, { 20040, 64, 32, 1 }, { 20040, 64, 576, 7 }, // layer2
        { 5020, 128, 576, 1 }, { 5020, 128, 64, 1 }, { 5020, 128, 1152, 11 }, // layer3
        { 1260, 256, 1152, 1 }, { 1260, 256, 128, 1 }, { 1260, 256, 2304, 5 }, // layer4
    };
    std::vector<float> a(80080 * 288, 0.01f), b(256 * 2304, 0.02f), c(80080 * 32);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (const Gemm& g : gemms)
            for (int i = 0; i < g.calls; ++i)
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, g.m, g.n, g.k, 1.0f, a.data(), g.k, b.data(), g.k,
                    0.0f, c.data(), g.n);
        benchmark::DoNotOptimize(c.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void speakerEmbedding(benchmark::State& state)
{
    openblas_set_num_threads(1);
    const auto model = SpeechVAD::WeSpeakerModel::load(
        shared / "fixtures/diarization/speaker-embedding-generated", "generated", SpeechVAD::WeSpeakerEngine::mlx);
    std::vector<float> audio = dictation();
    audio.resize(160000, 0.0f);
    const double floor = embeddingGemmSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(model->embed(audio, 16000));
    state.counters["xRealTime"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * 10.0, benchmark::Counter::kIsRate);
    state.counters["gemmFloorMs"] = floor * 1000.0;
    state.counters["xGemmFloor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * floor, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void speakerClustering(benchmark::State& state)
{
    // 720 windows of an hour, three local speakers each, drawn around eight voices.
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    std::vector<std::vector<float>> voices(8, std::vector<float>(256));
    for (auto& voice : voices)
        for (auto& v : voice)
            v = normal(random);
    std::vector<SpeechVAD::DiarizationHelpers::ClusterItem> items;
    for (int w = 0; w < 720; ++w)
        for (int k = 0; k < 3; ++k) {
            SpeechVAD::DiarizationHelpers::ClusterItem item { w, k, voices[static_cast<std::size_t>((w + 3 * k) % 8)] };
            for (auto& v : item.embedding)
                v += 0.7f * normal(random);
            items.push_back(std::move(item));
        }
    for (auto _ : state)
        benchmark::DoNotOptimize(SpeechVAD::DiarizationHelpers::agglomerativeClustering(items, 0.715f));
    state.counters["xRealTime"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * 3600.0, benchmark::Counter::kIsRate);
}

} // namespace

// Several embeddings, not the one a half-second minimum allows: the first pays for growing the heap, which
// a diarization pays once for hundreds of embeddings.
BENCHMARK(speakerEmbedding)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(speakerClustering)->Unit(benchmark::kMillisecond);
BENCHMARK(segmentationWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(sortformerMel)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

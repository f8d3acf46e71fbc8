// SortformerBench.cpp - cost of the streaming Sortformer diarizer at the published size (random weights:
// 512-wide embeddings, 17 conformer layers, 18 transformer layers 192 wide), in a converted folder the
// bench writes itself.
//
// sortformerStep: one network call at the steady state (a full chunk of 112 mel frames behind a full
// speaker cache of 188 rows and a FIFO of 40), per compute unit setting (cpuOnly: float32 products;
// cpuAndNeuralEngine, the diarizer's: 8-bit products) and thread count. Figures: "xRealTime", seconds of
// audio per second of work (one call moves the diarizer on by its 48-frame core, 0.48 s); "xSgemmFloor",
// the call's time as a multiple of the same run's time for the call's float products alone, each one
// cblas_sgemm of the same shape on the same number of threads.
// sortformerDiarizer: diarize() of 20 seconds of speech from the loaded folder ("xRealTime"); the
// diarizer must run faster than real time on 4 threads.
#include "AudioCommon/Audio/AudioFileLoader.h"
#include "Platform/Async/ComputeWorkers.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/Tensor/Random.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/Diarization/SortformerArchitecture.h"
#include "SpeechVAD/Diarization/SortformerCheckpointConfig.h"
#include "SpeechVAD/Diarization/SortformerConversion.h"
#include "SpeechVAD/Diarization/SortformerDiarizer.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Platform::ModelRuntime;
using Platform::Tensor::Tensor;

constexpr int chunkFrames = 112, spkcacheFrames = 188, fifoFrames = 40;
constexpr double secondsPerStep = 0.48;

// Random weights of the published shapes: matrices uniform within ±1 / √fan-in, norms' scales and
// variances 1, other vectors 0, so values stay in range through every layer.
Tensor randomWeight(
    const std::string& name, const Platform::Tensor::Shape& shape, Platform::Tensor::RandomGenerator& random)
{
    if (shape.size() == 1) {
        const bool one
            = name.ends_with("running_var") || (name.ends_with(".weight") && name.find("norm") != std::string::npos);
        return Tensor::fromVector(std::vector<float>(static_cast<std::size_t>(shape[0]), one ? 1.0f : 0.0f), shape);
    }
    const double fanIn = static_cast<double>(Platform::Tensor::elementCount(shape)) / static_cast<double>(shape[0]);
    const auto bound = static_cast<float>(1.0 / std::sqrt(fanIn));
    return Platform::Tensor::uniform(shape, -bound, bound, random);
}

// The folder the converter makes from the published archive, with random weights; removed at exit.
class PublishedSizeFolder {
public:
    PublishedSizeFolder()
        : m_path(fs::temp_directory_path() / ("sortformer-bench-" + std::to_string(::getpid())))
    {
        const SpeechVAD::SortformerCheckpointConfig config; // the published sizes
        const fs::path network = m_path / SpeechVAD::sortformerNetworkFolderName;
        SpeechVAD::sortformerManifest(
            config.bands, chunkFrames, spkcacheFrames, fifoFrames, config.width, config.speakers)
            .write(network);
        Platform::Tensor::RandomGenerator random(50);
        std::map<std::string, Tensor> weights;
        for (const auto& [name, shape] : config.networkTensors())
            weights.emplace(name, randomWeight(name, shape, random));
        Platform::Tensor::Safetensors::save(network / std::string(SpeechVAD::sortformerWeightFileName), weights,
            { { "xscaling", "true" }, { "transformer_heads", std::to_string(config.transformerHeads) } });
        Platform::Tensor::Safetensors::save(m_path / SpeechVAD::sortformerFrontEndFileName,
            { { "window", Platform::Tensor::uniform({ config.window }, 0.0f, 1.0f, random) },
                { "fb", Platform::Tensor::uniform({ config.bands, config.fftSize / 2 + 1 }, 0.0f, 0.01f, random) } });
        std::ofstream(m_path / SpeechVAD::sortformerConfigFileName)
            << config.diarizerConfigJson(chunkFrames, spkcacheFrames, fifoFrames);
        SpeechVAD::registerSortformerArchitecture();
    }
    ~PublishedSizeFolder()
    {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

const PublishedSizeFolder& publishedSizeFolder()
{
    static const PublishedSizeFolder folder;
    return folder;
}

struct Gemm {
    int m, n, k, calls;
};

// The float products of one steady-state call: P = 188 + 40 + 14 rows.
std::vector<Gemm> stepProducts()
{
    const int p = spkcacheFrames + fifoFrames + chunkFrames / 8, positions = 2 * p - 1;
    const int d = 512, ff = 2048, heads = 8, dk = 64, h = 192, inner = 768, th = 8, tk = 24;
    return {
        { 56 * 64, 256, 9, 1 }, { 28 * 32, 256, 256, 1 }, { 14 * 16, 256, 256, 1 },
        { 14, d, 256 * 16, 1 }, // subsampling
        { p, ff, d, 2 * 17 }, { p, d, ff, 2 * 17 }, // feed-forward halves
        { p, d, d, 4 * 17 }, { positions, d, d, 17 }, // attention projections, positions
        { p, p, dk, heads * 17 }, { p, positions, dk, heads * 17 }, { p, dk, p, heads * 17 }, // scores, values
        { p, 2 * d, d, 17 }, { p, d, d, 17 }, // convolution module's pointwise products
        { p, h, d, 1 }, // projection
        { p, h, h, 4 * 18 }, { p, p, tk, th * 18 }, { p, tk, p, th * 18 }, { p, inner, h, 18 }, { p, h, inner, 18 },
        { p, h, h, 1 }, { p, 4, h, 1 }, // speaker heads
    };
}

// Seconds for the step's products on `threads` threads (best of five).
double sgemmFloorSeconds(int threads)
{
    openblas_set_num_threads(threads);
    const std::vector<Gemm> gemms = stepProducts();
    std::vector<float> a(4096 * 2048, 0.01f), b(4096 * 2048, 0.02f), c(4096 * 2048);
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
    openblas_set_num_threads(1);
    return best;
}

MLMultiArray randomArray(std::vector<std::int64_t> shape, float mean, float spread, std::uint64_t seed)
{
    Platform::Tensor::RandomGenerator random(seed);
    MLMultiArray array(shape, MLMultiArrayDataType::float32);
    array.setFloatValues(Platform::Tensor::normal(Platform::Tensor::Shape(shape), mean, spread, random).toFloats());
    return array;
}

MLMultiArray lengthArray(int length)
{
    MLMultiArray array({ 1 }, MLMultiArrayDataType::int32);
    array.int32Values()[0] = length;
    return array;
}

// state.range(0): 0 cpuOnly, 1 cpuAndNeuralEngine; state.range(1): threads.
void sortformerStep(benchmark::State& state)
{
    const auto units = state.range(0) == 0 ? MLComputeUnits::cpuOnly : MLComputeUnits::cpuAndNeuralEngine;
    const int threads = static_cast<int>(state.range(1));
    const double floor = sgemmFloorSeconds(threads);
    Platform::Async::limitComputeThreads(threads);
    const auto model = MLModel::load(publishedSizeFolder().path() / SpeechVAD::sortformerNetworkFolderName, units);
    const MLDictionaryFeatureProvider inputs({
        { "chunk", MLFeatureValue(randomArray({ 1, chunkFrames, 128 }, -5.0f, 3.0f, 1)) },
        { "chunk_lengths", MLFeatureValue(lengthArray(chunkFrames)) },
        { "spkcache", MLFeatureValue(randomArray({ 1, spkcacheFrames, 512 }, 0.0f, 1.0f, 2)) },
        { "spkcache_lengths", MLFeatureValue(lengthArray(spkcacheFrames)) },
        { "fifo", MLFeatureValue(randomArray({ 1, fifoFrames, 512 }, 0.0f, 1.0f, 3)) },
        { "fifo_lengths", MLFeatureValue(lengthArray(fifoFrames)) },
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(model->prediction(inputs));
    Platform::Async::limitComputeThreads(0);

    const double steps = static_cast<double>(state.iterations());
    state.counters["xRealTime"] = benchmark::Counter(steps * secondsPerStep, benchmark::Counter::kIsRate);
    state.counters["sgemmFloorMs"] = floor * 1000.0;
    state.counters["xSgemmFloor"]
        = benchmark::Counter(steps * floor, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// state.range(0): threads.
void sortformerDiarizer(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    Platform::Async::limitComputeThreads(threads);
    const auto diarizer = SpeechVAD::SortformerDiarizer::load(publishedSizeFolder().path(), "bench/sortformer");
    std::vector<float> speech
        = AudioCommon::AudioFileLoader::loadWAV(fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/speech/dictation-16k.wav")
              .first;
    std::vector<float> audio;
    while (audio.size() < 20 * 16000)
        audio.insert(audio.end(), speech.begin(), speech.end());
    audio.resize(20 * 16000);
    for (auto _ : state)
        benchmark::DoNotOptimize(diarizer->diarize(audio, 16000, SpeechVAD::DiarizationConfig()));
    Platform::Async::limitComputeThreads(0);
    state.counters["xRealTime"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * 20.0, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(sortformerStep)
    ->ArgNames({ "int8", "threads" })
    ->Args({ 0, 1 })
    ->Args({ 0, 4 })
    ->Args({ 1, 1 })
    ->Args({ 1, 4 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(sortformerDiarizer)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

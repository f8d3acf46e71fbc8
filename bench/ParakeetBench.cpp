// ParakeetBench.cpp - the Parakeet-TDT networks at the real dimensions (random weights, 8-bit matrices as
// in the repository's int8 variant): one 5 s window of 500 mel frames through the encoder, and the
// encoder plus the greedy TDT decode of its 63 frames through the compiled decoder and joint models.
//
// Figures, each against a reference measured in the same run:
//   "vs_sgemm"  the encoder's GFLOP/s over cblas_sgemm's on the encoder's feed-forward product
//               (63 x 1024 -> 4096) with the same thread count;
//   "RTF"       seconds of work per second of audio (5 s and 30 s windows), encoder and decode together, with
//               the encoder in 8-bit integer products; "encoder_vs_exact" the same encoder's time over the
//               exact float32 path's (cpuOnly) on the same window;
//   "<family>_vs_best"  (EncoderAndDecodeKernels) encoder and decode with each product kernel family forced in
//               turn (Platform/Tensor/KernelChoice; float32: no 8-bit products), each the faster of two passes,
//               over the best family's time in the same run;
//   "peak_MB"   peak resident memory from loading the three models on (the weights' generation before
//               it is not counted), next to "weights_MB", what the loaded weights keep resident.
#include "ParakeetASR/Networks/CheckpointConfig.h"
#include "ParakeetASR/Networks/ConvolutionSubsampling.h"
#include "ParakeetASR/Networks/EncoderNetwork.h"
#include "ParakeetASR/Networks/ParakeetArchitectures.h"
#include "ParakeetASR/Networks/ParakeetModelFolder.h"
#include "Platform/Async/ComputeWorkers.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/KernelChoice.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace Platform::ModelRuntime;
using ParakeetASR::Networks::CheckpointConfig;
using Clock = std::chrono::steady_clock;

constexpr int melFrames = 500;
constexpr int validFrames = 499;
constexpr double audioSeconds = 79840.0 / 16000.0;

// Random weights at the published dimensions, written once as the int8 model folder.
struct Folder {
    fs::path path;
    CheckpointConfig config;

    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "tavrin-parakeet-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        path = pattern;
        std::minstd_rand random(11);
        std::map<std::string, Platform::Tensor::Tensor> weights;
        for (const auto& [name, shape] : config.expectedTensors()) {
            Platform::Tensor::Tensor tensor(shape, Platform::Tensor::DType::f16);
            auto values = tensor.mutableValues<_Float16>();
            const bool variance = name.ends_with("running_var");
            const bool scale = name.ends_with("norm_feed_forward1.weight") || name.ends_with("norm_self_att.weight")
                || name.ends_with("norm_conv.weight") || name.ends_with("norm_feed_forward2.weight")
                || name.ends_with("norm_out.weight") || name.ends_with("batch_norm.weight");
            const double fanIn = static_cast<double>(tensor.size()) / static_cast<double>(shape[0]);
            const double bound = shape.size() >= 2 ? 1.0 / std::sqrt(fanIn) : 0.02;
            std::uniform_real_distribution<float> uniform(static_cast<float>(-bound), static_cast<float>(bound));
            for (auto& value : values)
                value = static_cast<_Float16>(variance ? 1.0f + uniform(random) : scale ? 1.0f : uniform(random));
            weights.emplace(name, std::move(tensor));
        }
        std::string vocabulary = "{";
        for (int id = 0; id < config.vocabulary; ++id)
            vocabulary += (id ? ",\"" : "\"") + std::to_string(id) + "\":\"t" + std::to_string(id) + "\"";
        vocabulary += "}";
        ParakeetASR::Networks::ParakeetModelFolder::write(config, std::move(weights), vocabulary, path,
            ParakeetASR::Networks::ParakeetModelFolder::WeightFormat::int8);
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

Folder& folder()
{
    static Folder instance;
    return instance;
}

// Resets the kernel's record of peak resident memory, then reads it.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

double sgemmGFlops(int threads)
{
    openblas_set_num_threads(threads);
    const int m = 63, n = 4096, k = 1024;
    std::vector<float> a(static_cast<std::size_t>(m) * k, 0.5f), b(static_cast<std::size_t>(n) * k, 0.25f),
        c(static_cast<std::size_t>(m) * n);
    auto once = [&] {
        cblas_sgemm(
            CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(), n);
    };
    once();
    const int calls = 50;
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        once();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / calls;
    return 2.0 * m * n * k / seconds * 1e-9;
}

// Multiply-adds of one encoder pass, counted as two operations each.
double encoderFlops(const CheckpointConfig& config, int frames)
{
    using ParakeetASR::Networks::ConvolutionSubsampling;
    const double c = config.subsamplingChannels, d = config.width;
    double t = static_cast<double>(ConvolutionSubsampling::halved(frames));
    double f = static_cast<double>(ConvolutionSubsampling::halved(config.bands));
    double flops = 2 * 9 * c * t * f;
    for (int block = 0; block < 2; ++block) {
        t = std::ceil(t / 2);
        f = std::ceil(f / 2);
        flops += 2 * 9 * c * t * f + 2 * c * c * t * f;
    }
    flops += 2 * t * c * f * d;
    const double ff = config.feedForward, relative = 2 * t - 1;
    const double perLayer = 2 * (2 * t * d * ff * 2) + 2 * t * 3 * d * d + 2 * relative * d * d + 2 * t * t * d
        + 2 * t * relative * d + 2 * t * t * d + 2 * t * d * d + 2 * t * 2 * d * d + 2 * t * d * config.kernel
        + 2 * t * d * d;
    return flops + perLayer * config.layers;
}

std::vector<_Float16> melWindow(int frames = melFrames)
{
    std::minstd_rand random(5);
    std::normal_distribution<float> normal(0, 1);
    std::vector<_Float16> mel(static_cast<std::size_t>(128) * frames);
    for (auto& value : mel)
        value = static_cast<_Float16>(normal(random));
    return mel;
}

NativeNetworkContext encoderContext()
{
    const fs::path encoder = folder().path / "encoder.mlmodelc";
    NativeNetworkContext context;
    context.folder = encoder;
    context.description = CompiledModelManifest::read(encoder).description;
    context.weightFiles = { encoder / "model.safetensors" };
    return context;
}

int threadsOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? Platform::Async::computeProcessors() : static_cast<int>(state.range(0));
}

void BM_Encoder(benchmark::State& state)
{
    const int threads = threadsOf(state);
    ParakeetASR::Networks::EncoderNetwork encoder(encoderContext(), threads);
    const auto mel = melWindow();
    benchmark::DoNotOptimize(encoder.encode(mel.data(), melFrames, validFrames));
    const auto start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder.encode(mel.data(), melFrames, validFrames));
    const double seconds
        = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    const double gflops = encoderFlops(folder().config, melFrames) / seconds * 1e-9;
    const double reference = sgemmGFlops(threads);
    state.counters["threads"] = threads;
    state.counters["GFLOPS"] = gflops;
    state.counters["sgemm_GFLOPS"] = reference;
    state.counters["vs_sgemm"] = gflops / reference;
    state.counters["RTF"] = seconds / audioSeconds;
}

// Greedy TDT decoding of the encoder frames with the compiled prediction and joint models.
int decode(MLModel& decoder, MLModel& joint, const MLMultiArray& encoded, int frames, const CheckpointConfig& config)
{
    const int width = config.width, hidden = config.predictionHidden, layers = config.predictionLayers;
    const int blank = config.vocabulary;
    MLMultiArray token({ 1, 1 }, MLMultiArrayDataType::int32);
    MLMultiArray h({ layers, 1, hidden }, MLMultiArrayDataType::float16), c = h;
    token.int32Values()[0] = blank;
    auto step = [&] {
        auto result = decoder.prediction(MLDictionaryFeatureProvider(
            { { "token", MLFeatureValue(token) }, { "h", MLFeatureValue(h) }, { "c", MLFeatureValue(c) } }));
        h = *result.featureValue("h_out")->multiArrayValue();
        c = *result.featureValue("c_out")->multiArrayValue();
        return *result.featureValue("decoder_output")->multiArrayValue();
    };
    MLMultiArray prediction = step();
    MLMultiArray frame({ 1, 1, width }, MLMultiArrayDataType::float16);
    int tokens = 0;
    for (int t = 0; t < frames;) {
        std::copy_n(encoded.float16Values().begin() + static_cast<std::ptrdiff_t>(t) * width, width,
            frame.float16Values().begin());
        auto scores = joint.prediction(MLDictionaryFeatureProvider(
            { { "encoder_output", MLFeatureValue(frame) }, { "decoder_output", MLFeatureValue(prediction) } }));
        const auto logits = scores.featureValue("token_logits")->multiArrayValue()->float16Values();
        const auto best = static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
        if (best == blank) {
            ++t;
            continue;
        }
        const auto durations = scores.featureValue("duration_logits")->multiArrayValue()->float16Values();
        const auto duration = std::max_element(durations.begin(), durations.end()) - durations.begin();
        t += std::max(1, config.durations[static_cast<std::size_t>(duration)]);
        ++tokens;
        token.int32Values()[0] = best;
        prediction = step();
    }
    return tokens;
}

// Arguments: threads, seconds of audio.
void BM_EncoderAndDecode(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1)) * 100;
    const double audio = static_cast<double>(frames - 1) * 160.0 / 16000.0;
    Platform::Async::limitComputeThreads(threads);
    folder();
    resetPeakMemory();
    ParakeetASR::Networks::registerParakeetArchitectures();
    const auto& config = folder().config;
    auto encoder = MLModel::load(folder().path / "encoder.mlmodelc", MLComputeUnits::all);
    auto decoder = MLModel::load(folder().path / "decoder.mlmodelc", MLComputeUnits::cpuAndNeuralEngine);
    auto joint = MLModel::load(folder().path / "joint.mlmodelc", MLComputeUnits::cpuAndNeuralEngine);
    MLMultiArray mel({ 1, 128, frames }, MLMultiArrayDataType::float16);
    const auto window = melWindow(frames);
    std::copy(window.begin(), window.end(), mel.float16Values().begin());
    MLMultiArray length({ 1 }, MLMultiArrayDataType::int32);
    length.int32Values()[0] = frames - 1;
    const MLDictionaryFeatureProvider inputs({ { "mel", MLFeatureValue(mel) }, { "length", MLFeatureValue(length) } });

    double decodeSeconds = 0;
    int tokens = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        auto encoded = encoder->prediction(inputs);
        const auto decodeStart = Clock::now();
        const MLMultiArray& frames = *encoded.featureValue("encoded")->multiArrayValue();
        tokens = decode(*decoder, *joint, frames,
            encoded.featureValue("encoded_length")->multiArrayValue()->int32Values()[0], config);
        decodeSeconds += std::chrono::duration<double>(Clock::now() - decodeStart).count();
    }
    const double seconds
        = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    const double peak = peakMemoryMB();
    // The encoder alone, 8-bit then exact, on the same window.
    auto encoderSeconds = [&](MLModel& model) {
        const auto begin = Clock::now();
        benchmark::DoNotOptimize(model.prediction(inputs));
        return std::chrono::duration<double>(Clock::now() - begin).count();
    };
    const double fastEncoder = encoderSeconds(*encoder);
    encoder.reset();
    auto exact = MLModel::load(folder().path / "encoder.mlmodelc", MLComputeUnits::cpuOnly);
    const double exactEncoder = encoderSeconds(*exact);
    state.counters["threads"] = threads;
    state.counters["audio_s"] = audio;
    state.counters["RTF"] = seconds / audio;
    state.counters["encoder_vs_exact"] = fastEncoder / exactEncoder;
    state.counters["decode_RTF"] = decodeSeconds / static_cast<double>(state.iterations()) / audio;
    state.counters["tokens"] = tokens;
    state.counters["peak_MB"] = peak;
    std::uintmax_t weightBytes = 0;
    for (const char* name : { "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc" })
        weightBytes += fs::file_size(folder().path / name / "model.safetensors");
    state.counters["weights_MB"] = static_cast<double>(weightBytes) / (1024.0 * 1024.0);
}

// Arguments: threads, seconds of audio.
void BM_EncoderAndDecodeKernels(benchmark::State& state)
{
    using Platform::Tensor::Int8Instructions;
    const int threads = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1)) * 100;
    Platform::Async::limitComputeThreads(threads);
    folder();
    ParakeetASR::Networks::registerParakeetArchitectures();
    MLMultiArray mel({ 1, 128, frames }, MLMultiArrayDataType::float16);
    const auto window = melWindow(frames);
    std::copy(window.begin(), window.end(), mel.float16Values().begin());
    MLMultiArray length({ 1 }, MLMultiArrayDataType::int32);
    length.int32Values()[0] = frames - 1;
    const MLDictionaryFeatureProvider inputs({ { "mel", MLFeatureValue(mel) }, { "length", MLFeatureValue(length) } });
    struct Family {
        Int8Instructions set;
        const char* name;
        double seconds = 1e30;
    };
    Family families[] = { { Int8Instructions::avx512Vnni, "avx512vnni" }, { Int8Instructions::avxVnni, "vnni" },
        { Int8Instructions::avx2, "avx2" }, { Int8Instructions::none, "float32" } };
    for (auto _ : state)
        for (int round = 0; round < 2; ++round)
            for (Family& family : families) {
                Platform::Tensor::limitInt8Instructions(family.set);
                if (Platform::Tensor::int8Instructions() != family.set)
                    continue;
                // Loaded under the family: the matrices take the integer layout only where it runs.
                auto encoder = MLModel::load(folder().path / "encoder.mlmodelc", MLComputeUnits::all);
                auto decoder = MLModel::load(folder().path / "decoder.mlmodelc", MLComputeUnits::cpuAndNeuralEngine);
                auto joint = MLModel::load(folder().path / "joint.mlmodelc", MLComputeUnits::cpuAndNeuralEngine);
                const auto start = Clock::now();
                auto encoded = encoder->prediction(inputs);
                benchmark::DoNotOptimize(decode(*decoder, *joint, *encoded.featureValue("encoded")->multiArrayValue(),
                    encoded.featureValue("encoded_length")->multiArrayValue()->int32Values()[0], folder().config));
                family.seconds = std::min(family.seconds, std::chrono::duration<double>(Clock::now() - start).count());
            }
    Platform::Tensor::limitInt8Instructions(Int8Instructions::avx512Vnni);
    const Family* best = nullptr;
    for (const Family& family : families)
        if (family.seconds < 1e30 && !best)
            best = &family;
    state.counters["threads"] = threads;
    for (const Family& family : families)
        if (family.seconds < 1e30) {
            state.counters[std::string(family.name) + "_s"] = family.seconds;
            state.counters[std::string(family.name) + "_vs_best"] = family.seconds / best->seconds;
        }
}

} // namespace

// Argument: threads (0 = every CPU of the affinity mask).
BENCHMARK(BM_Encoder)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EncoderAndDecode)
    ->Args({ 4, 5 })
    ->Args({ 4, 30 })
    ->Args({ 2, 5 })
    ->Args({ 2, 30 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

BENCHMARK(BM_EncoderAndDecodeKernels)->Args({ 4, 30 })->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();

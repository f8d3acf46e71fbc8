// WhisperBench.cpp - one 30-second window through the native Whisper networks (mel, encoder, 224 cached
// decoder steps) at the real sizes of the base, small and large-v3-turbo checkpoints, with random weights
// generated here and loaded through the model runtime, on one thread and on every thread this process may
// use. Every figure is a ratio to a reference measured in the same run:
//
//   encoder_vs_sgemm  the encoder's GFLOP/s over cblas_sgemm's on a 1500 x D x D product (same threads)
//   ms_per_token      one decoder step, inputs built as the engine builds them; step_vs_logits_f32 relates
//                     it to one float32 sgemv of the logits alone (the product that bounds a small step)
//   x_real_time       30 s of audio over the window's time
//   peak_vs_budget    (turbo) peak resident memory over 1.3 x the float16 weights plus the caches
//
// LogitsProduct compares the layouts of the one-token logits product: float32 [V, D] (sgemv NoTrans),
// float32 [D, V] (sgemv Trans) and the stored float16 [V, D] (the decoder's kernel), as time ratios.
//
// The 8-bit path (any compute units but cpuOnly), at large-v3-turbo sizes on 4 and 2 threads:
//   dictation        one 30-s window and 24 cached steps (a 5-s dictation) on the 8-bit path and on the exact
//                    float32 path (with OpenBLAS threaded, as it ran before the shared pool) in the same run:
//                    fast_vs_exact (time), encoder_fast_vs_exact, the fast path's
//                    peak resident memory over the float16 weights (peak_vs_f16) and its system over user time
//   projections      one encoder layer's products as the encoder runs them (stacked q, k, v; output; up;
//                    down) through WeightMatrix, with the activations' quantization and the biases, over the
//                    bare 8-bit kernel on the same shapes with rows quantized beforehand and no bias (split
//                    by outputs or in the layer's blocks, whichever is faster), same threads (vs_raw);
//                    vs_raw_down_shape takes the bare kernel's rate on the down product alone (its longest depth);
//                    raw_vs_sgemm relates the bare rate to float32 sgemm's; per kernel family (AVX-512 VNNI,
//                    AVX-VNNI, AVX2), raw_vs_best_kernel relates its bare rate to the best family's on the same shapes
//   dictationKernels the dictation's fast path with each kernel family forced in turn (Platform/Tensor/KernelChoice;
//                    float32: no 8-bit products): <family>_vs_best, time over the best family's time
//   under_load       the encoder while every other processor runs a spinning process (a separate program),
//                    over the same encoder unloaded in the same run, both after one warm-up window:
//                    cpu_loaded_vs_unloaded (processor time per window) and system_vs_user of each pass
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/Tensor/HalfPrecision.h"
#include "Platform/Tensor/Safetensors.h"
#include "Platform/Async/ComputeLoop.h"
#include "Platform/Async/ComputeWorkers.h"
#include "Ventriq/Networks/WeightMatrix.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Platform::ModelRuntime::MLDictionaryFeatureProvider;
using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLModel;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::Tensor::Tensor;
using Ventriq::Networks::WhisperDimensions;
namespace Variant = Ventriq::Networks::WhisperVariantFolder;

enum class Size { base, small, largeV3Turbo };

WhisperDimensions dimensionsOf(Size size)
{
    WhisperDimensions d;
    d.textPositions = 448;
    d.vocabularySize = 51865;
    d.melBins = 80;
    switch (size) {
    case Size::base:
        d.modelWidth = 512, d.encoderLayers = d.decoderLayers = 6, d.encoderHeads = d.decoderHeads = 8;
        break;
    case Size::small:
        d.modelWidth = 768, d.encoderLayers = d.decoderLayers = 12, d.encoderHeads = d.decoderHeads = 12;
        break;
    case Size::largeV3Turbo:
        d.modelWidth = 1280, d.encoderLayers = 32, d.decoderLayers = 4, d.encoderHeads = d.decoderHeads = 20;
        d.melBins = 128, d.vocabularySize = 51866;
        break;
    }
    d.encoderFeedForward = d.decoderFeedForward = 4 * d.modelWidth;
    return d;
}

int allThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::uint64_t nextRandom(std::uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Float16 values uniform in ±scale (a linear layer's usual initialisation keeps activations in range).
Tensor randomHalf(const Platform::Tensor::Shape& shape, float scale, std::uint64_t seed)
{
    Tensor tensor(shape, Platform::Tensor::DType::f16);
    std::uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
    for (_Float16& v : tensor.mutableValues<_Float16>())
        v = static_cast<_Float16>(scale * (float(nextRandom(state) >> 40) / float(1 << 24) * 2.0f - 1.0f));
    return tensor;
}

std::map<std::string, Tensor> randomWeights(const std::vector<Ventriq::Networks::WhisperTensorLayout>& layouts)
{
    std::map<std::string, Tensor> tensors;
    std::uint64_t seed = 1;
    for (const auto& layout : layouts) {
        const bool norm = layout.name.find("norm") != std::string::npos;
        float scale = 0.02f;
        if (layout.shape.size() >= 2)
            scale = 1.0f / std::sqrt(float(Platform::Tensor::elementCount(layout.shape) / layout.shape[0]));
        Tensor tensor = randomHalf(layout.shape, scale, ++seed);
        if (norm && layout.name.ends_with(".weight"))
            tensor = Tensor::full(layout.shape, 1.0, Platform::Tensor::DType::f16);
        tensors.emplace(layout.name, std::move(tensor));
    }
    return tensors;
}

// A variant folder of random float16 weights in a temporary folder, removed with this object.
struct RandomVariant {
    fs::path folder;
    WhisperDimensions dimensions;
    std::uintmax_t weightBytes = 0;

    explicit RandomVariant(Size size)
        : dimensions(dimensionsOf(size))
    {
        std::string pattern = (fs::temp_directory_path() / "tavrin-whisper-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        folder = pattern;
        const auto metadata = dimensions.metadata();
        Variant::melSpectrogramManifest(dimensions).write(folder / Variant::melSpectrogramFolder);
        // One network at a time, so generating never holds more than one network's weights.
        for (const bool encoder : { true, false }) {
            const fs::path model = folder / (encoder ? Variant::audioEncoderFolder : Variant::textDecoderFolder);
            fs::create_directories(model);
            Platform::Tensor::Safetensors::save(model / Variant::weightFile,
                randomWeights(encoder ? dimensions.encoderTensors() : dimensions.decoderTensors()), metadata);
            (encoder ? Variant::audioEncoderManifest(dimensions) : Variant::textDecoderManifest(dimensions))
                .write(model);
            weightBytes += fs::file_size(model / Variant::weightFile);
        }
    }
    ~RandomVariant()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// The variant of one size, generated on first use; asking for another size drops the previous one.
RandomVariant& variant(Size size)
{
    static std::unique_ptr<RandomVariant> current;
    static Size currentSize = Size::base;
    if (!current || currentSize != size) {
        current.reset();
        current = std::make_unique<RandomVariant>(size);
        currentSize = size;
    }
    return *current;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds of direct sgemm 1500 x D x D products, repeated until they do at least `flops` of work (at least
// three), so the reference runs as long as the pass it is compared with and meets the same machine load.
double sgemmSeconds(std::int64_t d, double flops, double& done)
{
    const int m = 1500, n = int(d), k = int(d);
    std::vector<float> a(std::size_t(m) * k, 0.5f), b(std::size_t(k) * n, 0.25f), c(std::size_t(m) * n);
    const double each = 2.0 * m * n * k;
    const int calls = std::max(3, int(std::ceil(flops / each)));
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        cblas_sgemm(
            CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(), n);
    done += each * calls;
    return seconds(Clock::now() - start);
}

// Multiply-adds x 2 of one encoder pass.
double encoderFlops(const WhisperDimensions& dims)
{
    const double d = double(dims.modelWidth), t = 1500, frames = 3000;
    const double convolutions = 2.0 * frames * d * 3 * double(dims.melBins) + 2.0 * t * d * 3 * d;
    const double perLayer = 2.0 * t * d * (4 * d + 2 * double(dims.encoderFeedForward)) + 4.0 * t * t * d;
    return convolutions + perLayer * double(dims.encoderLayers);
}

std::int64_t statusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(key));
    return 0;
}

// Seconds of `calls` float32 sgemv products of the logits ([V, D], NoTrans).
double logitsSgemvSeconds(const WhisperDimensions& dims, int calls)
{
    const int v = int(dims.vocabularySize), d = int(dims.modelWidth);
    std::vector<float> w(std::size_t(v) * d, 0.01f), x(d, 1.0f), y(v);
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        cblas_sgemv(CblasRowMajor, CblasNoTrans, v, d, 1.0f, w.data(), d, x.data(), 1, 0.0f, y.data(), 1);
    return seconds(Clock::now() - start);
}

void window(benchmark::State& state, Size size, bool everyThread)
{
    const int threads = everyThread ? allThreads() : 1;
    Platform::Async::limitComputeThreads(threads);
    openblas_set_num_threads(1);
    RandomVariant& random = variant(size);
    const WhisperDimensions& dims = random.dimensions;
    // Peak memory is measured from here: loading, one window, and the decoder caches.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t residentBefore = statusKilobytes("VmRSS:");
    Ventriq::Networks::registerWhisperArchitectures();
    const auto units = Platform::ModelRuntime::MLComputeUnits::cpuOnly;
    auto mel = MLModel::load(random.folder / Variant::melSpectrogramFolder, units);
    auto encoder = MLModel::load(random.folder / Variant::audioEncoderFolder, units);
    auto decoder = MLModel::load(random.folder / Variant::textDecoderFolder, units);

    MLMultiArray audio({ WhisperDimensions::windowSamples }, MLMultiArrayDataType::float32);
    for (std::size_t i = 0; i < audio.count(); ++i)
        audio.float32Values()[i] = 0.1f * float(std::sin(0.05 * double(i)));
    const std::int64_t embed = dims.decoderLayers * dims.modelWidth;
    const std::int64_t cache = Variant::cacheLength;

    double melSeconds = 0, encoderSeconds = 0, decoderSeconds = 0, referenceSeconds = 0, referenceFlops = 0;
    double logitsSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto features = mel->prediction(MLDictionaryFeatureProvider({ { "audio", MLFeatureValue(audio) } }));
        melSeconds += seconds(Clock::now() - start);
        start = Clock::now();
        auto encoded = encoder->prediction(MLDictionaryFeatureProvider(
            { { "melspectrogram_features", *features.featureValue("melspectrogram_features") } }));
        encoderSeconds += seconds(Clock::now() - start);
        referenceSeconds += sgemmSeconds(dims.modelWidth, encoderFlops(dims), referenceFlops);

        // 224 steps, each building its inputs and advancing the cache as the engine does.
        MLMultiArray keys({ 1, embed, 1, cache }, MLMultiArrayDataType::float16);
        MLMultiArray values({ 1, embed, 1, cache }, MLMultiArrayDataType::float16);
        MLMultiArray updateMask({ 1, cache }, MLMultiArrayDataType::int32);
        MLMultiArray paddingMask({ 1, cache }, MLMultiArrayDataType::float16);
        paddingMask.fill(-10000.0f);
        paddingMask.setFloatValue(0, 0.0f);
        updateMask.setFloatValue(0, 1.0f);
        start = Clock::now();
        for (std::int32_t t = 0; t < cache; ++t) {
            MLMultiArray ids({ 1 }, MLMultiArrayDataType::int32), length({ 1 }, MLMultiArrayDataType::int32);
            ids.int32Values()[0] = 50258 + t % 100;
            length.int32Values()[0] = t;
            const auto out = decoder->prediction(MLDictionaryFeatureProvider({ { "input_ids", MLFeatureValue(ids) },
                { "cache_length", MLFeatureValue(length) }, { "key_cache", MLFeatureValue(keys) },
                { "value_cache", MLFeatureValue(values) }, { "kv_cache_update_mask", MLFeatureValue(updateMask) },
                { "encoder_output_embeds", *encoded.featureValue("encoder_output_embeds") },
                { "decoder_key_padding_mask", MLFeatureValue(paddingMask) } }));
            benchmark::DoNotOptimize(out.featureValue("logits"));
            const auto newKeys = out.featureValue("key_cache_updates")->multiArrayValue()->float16Values();
            const auto newValues = out.featureValue("value_cache_updates")->multiArrayValue()->float16Values();
            for (std::int64_t e = 0; e < embed; ++e) {
                keys.float16Values()[e * cache + t] = newKeys[e];
                values.float16Values()[e * cache + t] = newValues[e];
            }
            if (t + 1 < cache) {
                paddingMask.setFloatValue(t + 1, 0.0f);
                updateMask.setFloatValue(t + 1, 1.0f);
            }
            updateMask.setFloatValue(t, 0.0f);
        }
        decoderSeconds += seconds(Clock::now() - start);
        logitsSeconds += logitsSgemvSeconds(dims, int(cache));
    }
    const double n = double(state.iterations());
    const double encoderRate = encoderFlops(dims) / (encoderSeconds / n) / 1e9;
    const double sgemmRate = referenceFlops / referenceSeconds / 1e9;
    const double perToken = decoderSeconds / n / double(cache);
    state.counters["threads"] = threads;
    state.counters["encoder_GFLOPs"] = encoderRate;
    state.counters["sgemm_GFLOPs"] = sgemmRate;
    state.counters["encoder_vs_sgemm"] = encoderRate / sgemmRate;
    state.counters["mel_ms"] = melSeconds / n * 1e3;
    state.counters["encoder_ms"] = encoderSeconds / n * 1e3;
    state.counters["ms_per_token"] = perToken * 1e3;
    state.counters["step_vs_logits_f32"] = decoderSeconds / logitsSeconds;
    state.counters["x_real_time"] = 30.0 / ((melSeconds + encoderSeconds + decoderSeconds) / n);
    if (size == Size::largeV3Turbo) {
        // Caches: the decoder's key and value caches (float16) and its cross-attention keys and values
        // (float32, [D][1500] per layer, each twice).
        const double caches = 2.0 * double(embed * cache) * 2 + 2.0 * double(embed) * 1500 * 4;
        const double peak = double(statusKilobytes("VmHWM:") - residentBefore) * 1024;
        state.counters["weights_MiB"] = double(random.weightBytes) / (1 << 20);
        state.counters["peak_MiB"] = peak / (1 << 20);
        state.counters["peak_vs_budget"] = peak / (1.3 * double(random.weightBytes) + caches);
    }
}

void logitsProduct(benchmark::State& state, Size size, bool everyThread)
{
    const int threads = everyThread ? allThreads() : 1;
    Platform::Async::limitComputeThreads(threads);
    openblas_set_num_threads(1);
    const WhisperDimensions dims = dimensionsOf(size);
    const int v = int(dims.vocabularySize), d = int(dims.modelWidth);
    const Tensor half = randomHalf({ v, d }, 0.05f, 3);
    std::vector<float> rows(std::size_t(v) * d), columns(std::size_t(v) * d);
    Platform::Tensor::halfToFloat(half.values<_Float16>().data(), rows.data(), std::int64_t(rows.size()));
    for (int r = 0; r < v; ++r)
        for (int c = 0; c < d; ++c)
            columns[std::size_t(c) * v + r] = rows[std::size_t(r) * d + c];
    std::vector<float> x(d, 0.3f), y(v);
    const Platform::Async::ComputeLoop pool;
    const Ventriq::Networks::WeightMatrix matrix(half);
    auto timeOf = [&](auto&& product) {
        double best = 1e30;
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            product();
            best = std::min(best, seconds(Clock::now() - start));
        }
        return best;
    };
    double rowMajor = 0, columnMajor = 0, stored = 0;
    for (auto _ : state) {
        rowMajor = timeOf([&] {
            cblas_sgemv(CblasRowMajor, CblasNoTrans, v, d, 1.0f, rows.data(), d, x.data(), 1, 0.0f, y.data(), 1);
        });
        columnMajor = timeOf([&] {
            cblas_sgemv(CblasRowMajor, CblasTrans, d, v, 1.0f, columns.data(), v, x.data(), 1, 0.0f, y.data(), 1);
        });
        stored = timeOf(
            [&] { matrix.multiplyVector(x.data(), nullptr, y.data(), Platform::Tensor::Accumulate::no, pool); });
    }
    state.counters["threads"] = threads;
    state.counters["f32_rows_us"] = rowMajor * 1e6;
    state.counters["f32_columns_vs_rows"] = columnMajor / rowMajor;
    state.counters["f16_rows_vs_f32_rows"] = stored / rowMajor;
}

// Processor seconds (user, system) of this process so far.
std::pair<double, double> processorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto toSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return { toSeconds(usage.ru_utime), toSeconds(usage.ru_stime) };
}

MLMultiArray windowAudio()
{
    MLMultiArray audio({ WhisperDimensions::windowSamples }, MLMultiArrayDataType::float32);
    for (std::size_t i = 0; i < audio.count(); ++i)
        audio.float32Values()[i] = 0.1f * float(std::sin(0.05 * double(i)));
    return audio;
}

// `steps` cached decoder steps over one encoder output, inputs built as the engine builds them.
void decodeSteps(MLModel& decoder, const MLFeatureValue& encoded, const WhisperDimensions& dims, int steps)
{
    const std::int64_t embed = dims.decoderLayers * dims.modelWidth;
    const std::int64_t cache = Variant::cacheLength;
    MLMultiArray keys({ 1, embed, 1, cache }, MLMultiArrayDataType::float16);
    MLMultiArray values({ 1, embed, 1, cache }, MLMultiArrayDataType::float16);
    MLMultiArray updateMask({ 1, cache }, MLMultiArrayDataType::int32);
    MLMultiArray paddingMask({ 1, cache }, MLMultiArrayDataType::float16);
    paddingMask.fill(-10000.0f);
    paddingMask.setFloatValue(0, 0.0f);
    updateMask.setFloatValue(0, 1.0f);
    for (std::int32_t t = 0; t < steps; ++t) {
        MLMultiArray ids({ 1 }, MLMultiArrayDataType::int32), length({ 1 }, MLMultiArrayDataType::int32);
        ids.int32Values()[0] = 50258 + t % 100;
        length.int32Values()[0] = t;
        const auto out = decoder.prediction(MLDictionaryFeatureProvider({ { "input_ids", MLFeatureValue(ids) },
            { "cache_length", MLFeatureValue(length) }, { "key_cache", MLFeatureValue(keys) },
            { "value_cache", MLFeatureValue(values) }, { "kv_cache_update_mask", MLFeatureValue(updateMask) },
            { "encoder_output_embeds", encoded }, { "decoder_key_padding_mask", MLFeatureValue(paddingMask) } }));
        benchmark::DoNotOptimize(out.featureValue("logits"));
        const auto newKeys = out.featureValue("key_cache_updates")->multiArrayValue()->float16Values();
        const auto newValues = out.featureValue("value_cache_updates")->multiArrayValue()->float16Values();
        for (std::int64_t e = 0; e < embed; ++e) {
            keys.float16Values()[e * cache + t] = newKeys[e];
            values.float16Values()[e * cache + t] = newValues[e];
        }
        if (t + 1 < cache) {
            paddingMask.setFloatValue(t + 1, 0.0f);
            updateMask.setFloatValue(t + 1, 1.0f);
        }
        updateMask.setFloatValue(t, 0.0f);
    }
}

// Resident memory when the program started, before any weights: the base of the passes' peaks (freed memory
// the allocator keeps from an earlier pass counts against a later one, so the figure errs high).
const std::int64_t g_startKilobytes = statusKilobytes("VmRSS:");

struct DictationPass {
    double seconds = 0, encoderSeconds = 0, user = 0, system = 0, peakBytes = 0;
};

// Loads the three networks with `units`, then one window and `steps` steps; peak memory from the load on.
// `blasThreads` is OpenBLAS's thread count for the pass (the networks set one while loading).
DictationPass dictationPass(
    const RandomVariant& random, Platform::ModelRuntime::MLComputeUnits units, int steps, int blasThreads)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    Ventriq::Networks::registerWhisperArchitectures();
    auto mel = MLModel::load(random.folder / Variant::melSpectrogramFolder, units);
    auto encoder = MLModel::load(random.folder / Variant::audioEncoderFolder, units);
    auto decoder = MLModel::load(random.folder / Variant::textDecoderFolder, units);
    openblas_set_num_threads(blasThreads);
    const MLMultiArray audio = windowAudio();
    const auto [user0, system0] = processorSeconds();
    const auto start = Clock::now();
    auto features = mel->prediction(MLDictionaryFeatureProvider({ { "audio", MLFeatureValue(audio) } }));
    const auto encoderStart = Clock::now();
    auto encoded = encoder->prediction(MLDictionaryFeatureProvider(
        { { "melspectrogram_features", *features.featureValue("melspectrogram_features") } }));
    DictationPass pass;
    pass.encoderSeconds = seconds(Clock::now() - encoderStart);
    decodeSteps(*decoder, *encoded.featureValue("encoder_output_embeds"), random.dimensions, steps);
    pass.seconds = seconds(Clock::now() - start);
    const auto [user1, system1] = processorSeconds();
    pass.user = user1 - user0;
    pass.system = system1 - system0;
    pass.peakBytes = double(statusKilobytes("VmHWM:") - g_startKilobytes) * 1024;
    openblas_set_num_threads(1);
    return pass;
}

// Forces an 8-bit kernel family (none: the float32 products) for its lifetime.
struct KernelLimit {
    explicit KernelLimit(Platform::Tensor::Int8Instructions set) { Platform::Tensor::limitInt8Instructions(set); }
    ~KernelLimit() { Platform::Tensor::limitInt8Instructions(Platform::Tensor::Int8Instructions::avx512Vnni); }
};

void dictation(benchmark::State& state)
{
    const int threads = int(state.range(0));
    Platform::Async::limitComputeThreads(threads);
    openblas_set_num_threads(1);
    RandomVariant& random = variant(Size::largeV3Turbo);
    using Platform::ModelRuntime::MLComputeUnits;
    DictationPass fast, exact;
    for (auto _ : state) {
        fast = dictationPass(random, MLComputeUnits::all, 24, 1);
        // The reference as the float32 path ran before the shared pool: products and the attention's
        // per-head sgemm calls on OpenBLAS's own threads.
        exact = dictationPass(random, MLComputeUnits::cpuOnly, 24, threads);
    }
    state.counters["threads"] = threads;
    state.counters["fast_s"] = fast.seconds;
    state.counters["exact_s"] = exact.seconds;
    state.counters["fast_vs_exact"] = fast.seconds / exact.seconds;
    state.counters["encoder_fast_vs_exact"] = fast.encoderSeconds / exact.encoderSeconds;
    state.counters["peak_vs_f16"] = fast.peakBytes / double(random.weightBytes);
    state.counters["system_vs_user"] = fast.system / std::max(fast.user, 1e-9);
    state.counters["exact_system_vs_user"] = exact.system / std::max(exact.user, 1e-9);
}

// The fast path's dictation on each kernel family this processor runs, forced in turns (the lower families also
// keep attention off AVX-512, as on a desktop without it), each the faster of two passes: times over the best
// family's in the same run.
void dictationKernels(benchmark::State& state)
{
    const int threads = int(state.range(0));
    Platform::Async::limitComputeThreads(threads);
    openblas_set_num_threads(1);
    RandomVariant& random = variant(Size::largeV3Turbo);
    using Platform::Tensor::Int8Instructions;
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
                const KernelLimit limit(family.set);
                if (Platform::Tensor::int8Instructions() == family.set)
                    family.seconds = std::min(family.seconds,
                        dictationPass(random, Platform::ModelRuntime::MLComputeUnits::all, 24, 1).seconds);
            }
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

void projections(benchmark::State& state)
{
    const int threads = int(state.range(0));
    Platform::Async::limitComputeThreads(threads);
    openblas_set_num_threads(1);
    using Platform::Tensor::Int8Instructions;
    const Int8Instructions best = Platform::Tensor::int8Instructions();
    const auto kernel = Int8Instructions(state.range(1));
    const KernelLimit limit(kernel);
    if (Platform::Tensor::int8Instructions() != kernel) {
        state.SkipWithError("this processor has no such kernel");
        return;
    }
    using Ventriq::Networks::WeightMatrix;
    using Ventriq::Networks::WeightPrecision;
    const WhisperDimensions dims = dimensionsOf(Size::largeV3Turbo);
    const std::int64_t d = dims.modelWidth, hidden = dims.encoderFeedForward, rows = 1500;
    // The encoder's products of one layer: q, k and v stacked, the attention's output, up and down.
    struct Product {
        std::int64_t outputs, inputs;
        float scale;
        std::uint64_t seed;
    };
    const Product products[]
        = { { 3 * d, d, 0.03f, 5 }, { d, d, 0.03f, 6 }, { hidden, d, 0.03f, 7 }, { d, hidden, 0.015f, 8 } };
    std::vector<WeightMatrix> layerMatrices;
    std::vector<Platform::Tensor::Int8Matrix> rawMatrices;
    std::vector<std::vector<float>> biases;
    for (const Product& p : products) {
        const Tensor weights = randomHalf({ p.outputs, p.inputs }, p.scale, p.seed);
        layerMatrices.emplace_back(weights, WeightPrecision::int8);
        rawMatrices.push_back(
            Platform::Tensor::Int8Matrix::quantizeHalves(weights.values<_Float16>().data(), p.outputs, p.inputs));
        biases.emplace_back(std::size_t(p.outputs), 0.01f);
    }
    std::vector<float> x(std::size_t(rows * hidden), 0.0f), y(std::size_t(rows * hidden));
    std::uint64_t seed = 9;
    for (float& v : x)
        v = float(nextRandom(seed) >> 40) / float(1 << 24) - 0.5f;
    const Platform::Async::ComputeLoop pool;
    Ventriq::Networks::ProductScratch scratch;
    const auto no = Platform::Tensor::Accumulate::no;
    double layerFlops = 0;
    for (const Product& p : products)
        layerFlops += 2.0 * double(rows) * double(p.outputs) * double(p.inputs);
    // As the encoder runs them: activations quantized per product, biases added.
    auto layerProduct = [&](std::size_t i) {
        layerMatrices[i].multiplyRows(
            x.data(), rows, products[i].inputs, biases[i].data(), y.data(), products[i].outputs, no, pool, scratch);
    };
    // The bare kernel on the same shapes: rows quantized beforehand, no bias, split by outputs or in the
    // layer's blocks of rows and outputs, whichever is faster.
    std::vector<Platform::Tensor::Int8Rows> codes(2);
    codes[0].reshape(rows, d);
    codes[0].quantize(x.data(), d, 0, rows);
    codes[1].reshape(rows, hidden);
    codes[1].quantize(x.data(), hidden, 0, rows);
    auto rowCodes
        = [&](std::size_t i) -> const Platform::Tensor::Int8Rows& { return codes[products[i].inputs == d ? 0 : 1]; };
    auto byOutputs = [&](std::size_t i) {
        const Platform::Tensor::Int8Matrix& raw = rawMatrices[i];
        const std::int64_t outputs = products[i].outputs;
        pool.forEachRange(raw.panels(), 1, [&](std::int64_t begin, std::int64_t end) {
            raw.multiply(
                rowCodes(i), 0, rows, begin * 16, std::min(outputs, end * 16), nullptr, y.data(), outputs, false);
        });
    };
    auto byBlocks = [&](std::size_t i) {
        layerMatrices[i].multiplyQuantized(rowCodes(i), nullptr, y.data(), products[i].outputs, no, pool);
    };
    const double downFlops = 2.0 * double(rows) * double(d) * double(hidden);
    std::vector<float> a(std::size_t(rows * d), 0.5f), b(std::size_t(d * d), 0.25f), c(std::size_t(rows * d));
    auto sgemm = [&] {
        pool.forEachRange(rows, 48, [&](std::int64_t begin, std::int64_t end) {
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(end - begin), int(d), int(d), 1.0f,
                a.data() + begin * d, int(d), b.data(), int(d), 0.0f, c.data() + begin * d, int(d));
        });
    };
    auto timed = [](auto&& work) {
        const auto start = Clock::now();
        work();
        return seconds(Clock::now() - start);
    };
    // Each product's fastest of several passes on each side, taken in turns so both meet the same load.
    constexpr std::size_t count = std::size(products);
    double layerTimes[count], outputTimes[count], blockTimes[count], bestTimes[count], sgemmTime = 1e30;
    std::fill_n(layerTimes, count, 1e30);
    std::fill_n(outputTimes, count, 1e30);
    std::fill_n(blockTimes, count, 1e30);
    std::fill_n(bestTimes, count, 1e30);
    for (auto _ : state)
        for (int pass = 0; pass < 9; ++pass) {
            for (std::size_t i = 0; i < count; ++i) {
                layerTimes[i] = std::min(layerTimes[i], timed([&] { layerProduct(i); }));
                outputTimes[i] = std::min(outputTimes[i], timed([&] { byOutputs(i); }));
                blockTimes[i] = std::min(blockTimes[i], timed([&] { byBlocks(i); }));
                // The processor's best kernel on the same matrices (their layout is the same for every kernel).
                Platform::Tensor::limitInt8Instructions(best);
                bestTimes[i] = std::min(bestTimes[i], timed([&] { byBlocks(i); }));
                Platform::Tensor::limitInt8Instructions(kernel);
            }
            sgemmTime = std::min(sgemmTime, timed(sgemm));
        }
    double layerTime = 0, rawTime = 0, bestTime = 0;
    for (std::size_t i = 0; i < count; ++i) {
        layerTime += layerTimes[i];
        rawTime += std::min(outputTimes[i], blockTimes[i]);
        bestTime += bestTimes[i];
    }
    const double downTime = std::min(outputTimes[count - 1], blockTimes[count - 1]);
    const double layerRate = layerFlops / layerTime / 1e9, rawRate = layerFlops / rawTime / 1e9;
    state.counters["threads"] = threads;
    state.counters["projections_GOPs"] = layerRate;
    state.counters["raw_int8_GOPs"] = rawRate;
    state.counters["vs_raw"] = layerRate / rawRate;
    state.counters["vs_raw_down_shape"] = layerRate / (downFlops / downTime / 1e9);
    state.counters["raw_vs_sgemm"] = rawRate / (2.0 * double(rows) * double(d) * double(d) / sgemmTime / 1e9);
    state.counters["raw_vs_best_kernel"] = rawRate / (layerFlops / bestTime / 1e9);
}

// Spinning processes, one per processor beyond `threads`, killed with this object. Each runs a separate
// program: a fork of this process would share every page copy-on-write, and the encoder's first write to
// each page would then be charged to it as a copy, which no other program on a busy machine causes.
struct Spinners {
    std::vector<pid_t> children;
    explicit Spinners(int count)
    {
        char shell[] = "/bin/sh", option[] = "-c", loop[] = "while :; do :; done";
        char* const arguments[] = { shell, option, loop, nullptr };
        for (int i = 0; i < count; ++i) {
            pid_t child = 0;
            if (posix_spawn(&child, shell, nullptr, nullptr, arguments, environ) != 0) {
                stop();
                throw std::runtime_error("cannot start a spinning process");
            }
            children.push_back(child);
        }
    }
    ~Spinners() { stop(); }
    void stop()
    {
        for (const pid_t child : children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        children.clear();
    }
};

void underLoad(benchmark::State& state)
{
    const int threads = int(state.range(0));
    Platform::Async::limitComputeThreads(threads);
    openblas_set_num_threads(1);
    RandomVariant& random = variant(Size::largeV3Turbo);
    Ventriq::Networks::registerWhisperArchitectures();
    const auto units = Platform::ModelRuntime::MLComputeUnits::all;
    auto mel = MLModel::load(random.folder / Variant::melSpectrogramFolder, units);
    auto encoder = MLModel::load(random.folder / Variant::audioEncoderFolder, units);
    const MLMultiArray audio = windowAudio();
    auto features = mel->prediction(MLDictionaryFeatureProvider({ { "audio", MLFeatureValue(audio) } }));
    const MLDictionaryFeatureProvider inputs(
        { { "melspectrogram_features", *features.featureValue("melspectrogram_features") } });
    struct Measure {
        double wall, user, system;
    };
    auto encode = [&] {
        const auto [user0, system0] = processorSeconds();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(encoder->prediction(inputs));
        const auto [user1, system1] = processorSeconds();
        return Measure { seconds(Clock::now() - start), user1 - user0, system1 - system0 };
    };
    Measure unloaded {}, loaded {};
    // One window first, so both measured passes find the network's buffers already in memory.
    encode();
    for (auto _ : state) {
        unloaded = encode();
        Spinners spinners(std::max(1, allThreads() - threads));
        loaded = encode();
    }
    state.counters["threads"] = threads;
    state.counters["wall_loaded_vs_unloaded"] = loaded.wall / unloaded.wall;
    state.counters["cpu_loaded_vs_unloaded"] = (loaded.user + loaded.system) / (unloaded.user + unloaded.system);
    state.counters["system_vs_user"] = loaded.system / std::max(loaded.user, 1e-9);
    state.counters["unloaded_system_vs_user"] = unloaded.system / std::max(unloaded.user, 1e-9);
}

} // namespace

BENCHMARK_CAPTURE(logitsProduct, base_1thread, Size::base, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(logitsProduct, base_all, Size::base, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(logitsProduct, turbo_1thread, Size::largeV3Turbo, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(logitsProduct, turbo_all, Size::largeV3Turbo, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(window, base_1thread, Size::base, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(window, base_all, Size::base, true)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(window, small_1thread, Size::small, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(window, small_all, Size::small, true)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(window, turbo_all, Size::largeV3Turbo, true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(window, turbo_1thread, Size::largeV3Turbo, false)->Iterations(1)->Unit(benchmark::kSecond);

// Arguments: threads, kernel family (Platform::Tensor::Int8Instructions: 3 AVX-512 VNNI, 2 AVX-VNNI, 1 AVX2).
BENCHMARK(projections)->ArgsProduct({ { 4, 2 }, { 3, 2, 1 } })->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(dictationKernels)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(dictation)->Arg(4)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(underLoad)->Arg(4)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();

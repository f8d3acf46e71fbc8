// WhisperDecoderStepBench.cpp - the native Whisper text decoder's step at large-v3-turbo sizes (random
// float16 weights, loaded through the model runtime on the 8-bit path), against the memory's pace and
// against its own first step, on 4 and 2 threads. Rounds alternate two encoder outputs, so every round's
// first step computes the cross-attention keys and values of a new window; each round then takes 24
// cached steps (a 5-s dictation) and copies a buffer larger than every cache on the same threads.
//
//   step_ms          median of the cached steps' times (cache lengths 1 to 24); step_processor_ms the
//                    processor time of a cached step (every thread, the round's mean; a busy machine
//                    disturbs it less)
//   weights_MB       bytes the step reads as weights: the 8-bit codes and per-output scales of every
//                    per-token product (self-attention q, k, v and output; cross-attention query and
//                    output; feed-forward up and down; the logits over the vocabulary)
//   copy_GBps        memory-copy rate of the same threads (bytes copied per second, best pass of the round)
//   step_vs_read     step time over the time to read the weights once at that rate (median over rounds)
//   first_ms         the first step of a window (the cross-attention keys and values included)
//   first_vs_step    first step over a cached step of the same round (median over rounds)
//   kv_vs_kernel     the first step's extra time over the bare 8-bit kernel's time for the same products
//                    (1,500 rows by D inputs into 2 x D outputs, once per layer), measured in the same round
#include "Platform/Async/ComputeLoop.h"
#include "Platform/Async/ComputeWorkers.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/Tensor/Int8Products.h"
#include "Platform/Tensor/Safetensors.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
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

constexpr int cachedSteps = 24;
constexpr int rounds = 7;
constexpr std::int64_t positions = 1500;

WhisperDimensions turbo()
{
    WhisperDimensions d;
    d.textPositions = 448;
    d.vocabularySize = 51866;
    d.melBins = 128;
    d.modelWidth = 1280;
    d.encoderLayers = 32;
    d.decoderLayers = 4;
    d.encoderHeads = d.decoderHeads = 20;
    d.encoderFeedForward = d.decoderFeedForward = 4 * d.modelWidth;
    return d;
}

std::uint64_t nextRandom(std::uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Float16 values uniform in ±scale.
Tensor randomHalf(const Platform::Tensor::Shape& shape, float scale, std::uint64_t seed)
{
    Tensor tensor(shape, Platform::Tensor::DType::f16);
    std::uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
    for (_Float16& v : tensor.mutableValues<_Float16>())
        v = static_cast<_Float16>(scale * (float(nextRandom(state) >> 40) / float(1 << 24) * 2.0f - 1.0f));
    return tensor;
}

// The decoder's model folder with random weights (norm scales 1, matrices scaled by their fan-in).
struct RandomDecoder {
    fs::path folder;
    WhisperDimensions dimensions = turbo();

    RandomDecoder()
    {
        std::string pattern = (fs::temp_directory_path() / "tavrin-decoder-step-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        folder = pattern;
        std::map<std::string, Tensor> tensors;
        std::uint64_t seed = 1;
        for (const auto& layout : dimensions.decoderTensors()) {
            float scale = 0.02f;
            if (layout.shape.size() >= 2)
                scale = 1.0f / std::sqrt(float(Platform::Tensor::elementCount(layout.shape) / layout.shape[0]));
            Tensor tensor = randomHalf(layout.shape, scale, ++seed);
            if (layout.name.find("norm") != std::string::npos && layout.name.ends_with(".weight"))
                tensor = Tensor::full(layout.shape, 1.0, Platform::Tensor::DType::f16);
            tensors.emplace(layout.name, std::move(tensor));
        }
        const fs::path model = folder / Variant::textDecoderFolder;
        fs::create_directories(model);
        Platform::Tensor::Safetensors::save(model / Variant::weightFile, tensors, dimensions.metadata());
        Variant::textDecoderManifest(dimensions).write(model);
    }
    ~RandomDecoder()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor seconds of this process so far (every thread, user and system).
double processorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto toSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// Bytes of the per-token products' weights: one code per weight and a scale per output.
double stepWeightBytes(const WhisperDimensions& dims)
{
    const double d = double(dims.modelWidth), f = double(dims.decoderFeedForward), v = double(dims.vocabularySize);
    const double perLayer
        = (3 * d * d + 3 * d * 4) + (d * d + d * 4) + 2 * (d * d + d * 4) + (f * d + f * 4) + (d * f + d * 4);
    return perLayer * double(dims.decoderLayers) + v * d + v * 4;
}

// The decoder's inputs as the engine keeps them between steps.
struct DecoderInputs {
    std::int64_t embed, cache = Variant::cacheLength;
    MLMultiArray keys, values, updateMask, paddingMask;

    explicit DecoderInputs(const WhisperDimensions& dims)
        : embed(dims.decoderLayers * dims.modelWidth)
        , keys({ 1, embed, 1, cache }, MLMultiArrayDataType::float16)
        , values({ 1, embed, 1, cache }, MLMultiArrayDataType::float16)
        , updateMask({ 1, cache }, MLMultiArrayDataType::int32)
        , paddingMask({ 1, cache }, MLMultiArrayDataType::float16)
    {
        paddingMask.fill(-10000.0f);
        paddingMask.setFloatValue(0, 0.0f);
        updateMask.setFloatValue(0, 1.0f);
    }

    // One step at cache length t, then the cache advanced as the engine does it.
    void step(MLModel& decoder, const MLFeatureValue& encoded, std::int32_t t)
    {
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
};

// Seconds of the fastest of three copies of `from` into `to`, split across the loop.
double copySeconds(const std::vector<char>& from, std::vector<char>& to, const Platform::Async::ComputeLoop& loop)
{
    double best = 1e30;
    for (int pass = 0; pass < 3; ++pass) {
        const auto start = Clock::now();
        loop.forEachRange(std::int64_t(from.size()), 1 << 20, [&](std::int64_t begin, std::int64_t end) {
            std::memcpy(to.data() + begin, from.data() + begin, std::size_t(end - begin));
        });
        best = std::min(best, seconds(Clock::now() - start));
    }
    return best;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void decoderStep(benchmark::State& state)
{
    const int threads = int(state.range(0));
    Platform::Async::limitComputeThreads(threads);
    openblas_set_num_threads(1);
    static RandomDecoder random;
    const WhisperDimensions& dims = random.dimensions;
    const std::int64_t d = dims.modelWidth;
    Ventriq::Networks::registerWhisperArchitectures();
    auto decoder
        = MLModel::load(random.folder / Variant::textDecoderFolder, Platform::ModelRuntime::MLComputeUnits::all);
    const Platform::Async::ComputeLoop loop(threads);

    std::vector<MLFeatureValue> windows;
    for (std::uint64_t seed : { 71, 72 }) {
        MLMultiArray encoded({ 1, d, 1, positions }, MLMultiArrayDataType::float16);
        const Tensor values = randomHalf({ d * positions }, 1.0f, seed);
        std::copy_n(values.values<_Float16>().data(), d * positions, encoded.float16Values().data());
        windows.emplace_back(std::move(encoded));
    }
    // The bare kernel on the keys' and values' shapes: rows quantized beforehand, no bias.
    const bool int8 = Platform::Tensor::int8Instructions() != Platform::Tensor::Int8Instructions::none;
    Platform::Tensor::Int8Matrix kernelWeights;
    Platform::Tensor::Int8Rows kernelRows;
    std::vector<float> kernelOut;
    if (int8) {
        const Tensor weights = randomHalf({ 2 * d, d }, 0.03f, 73);
        kernelWeights = Platform::Tensor::Int8Matrix::quantizeHalves(weights.values<_Float16>().data(), 2 * d, d);
        const Tensor rows = randomHalf({ positions, d }, 1.0f, 74);
        std::vector<float> floats(std::size_t(positions * d));
        std::transform(rows.values<_Float16>().begin(), rows.values<_Float16>().end(), floats.begin(),
            [](_Float16 v) { return float(v); });
        kernelRows.reshape(positions, d);
        kernelRows.quantize(floats.data(), d, 0, positions);
        kernelOut.resize(std::size_t(positions * 2 * d));
    }
    auto kernelSeconds = [&] {
        const auto start = Clock::now();
        for (std::int64_t layer = 0; layer < dims.decoderLayers; ++layer)
            loop.forEachRange(kernelWeights.panels(), 1, [&](std::int64_t begin, std::int64_t end) {
                kernelWeights.multiply(kernelRows, 0, positions, begin * 16, std::min(2 * d, end * 16), nullptr,
                    kernelOut.data(), 2 * d, false);
            });
        return seconds(Clock::now() - start);
    };

    const double weightBytes = stepWeightBytes(dims);
    std::vector<char> from(std::size_t(256) << 20, 1), to(from.size(), 0);
    std::vector<double> stepTimes, processorTimes, firstTimes, copyRates, readRatios, firstRatios, kernelRatios;
    for (auto _ : state)
        for (int round = 0; round < rounds; ++round) {
            const MLFeatureValue& encoded = windows[std::size_t(round % 2)];
            DecoderInputs inputs(dims);
            auto start = Clock::now();
            inputs.step(*decoder, encoded, 0);
            const double first = seconds(Clock::now() - start);
            std::vector<double> steps;
            const double processorStart = processorSeconds();
            for (std::int32_t t = 1; t <= cachedSteps; ++t) {
                start = Clock::now();
                inputs.step(*decoder, encoded, t);
                steps.push_back(seconds(Clock::now() - start));
            }
            processorTimes.push_back((processorSeconds() - processorStart) / cachedSteps);
            const double step = median(steps);
            const double rate = double(from.size()) / copySeconds(from, to, loop);
            stepTimes.push_back(step);
            firstTimes.push_back(first);
            copyRates.push_back(rate);
            readRatios.push_back(step / (weightBytes / rate));
            firstRatios.push_back(first / step);
            if (int8)
                kernelRatios.push_back((first - step) / kernelSeconds());
        }
    state.counters["threads"] = threads;
    state.counters["step_ms"] = median(stepTimes) * 1e3;
    state.counters["step_processor_ms"] = median(processorTimes) * 1e3;
    state.counters["weights_MB"] = weightBytes / 1e6;
    state.counters["copy_GBps"] = median(copyRates) / 1e9;
    state.counters["read_ms"] = weightBytes / median(copyRates) * 1e3;
    state.counters["step_vs_read"] = median(readRatios);
    state.counters["first_ms"] = median(firstTimes) * 1e3;
    state.counters["first_vs_step"] = median(firstRatios);
    if (int8)
        state.counters["kv_vs_kernel"] = median(kernelRatios);
}

} // namespace

BENCHMARK(decoderStep)->Arg(4)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

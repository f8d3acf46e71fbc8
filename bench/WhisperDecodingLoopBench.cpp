// WhisperDecodingLoopBench.cpp - the decoding loop's own cost per token (logits filters with the
// timestamp rules, greedy sampling, cache and mask bookkeeping, the runtime's input checks and output
// copies) against the decoder network's time per token, both at the base checkpoint's sizes.
//
//   network_ms_per_token   one prediction of the native text decoder with random base weights
//   loop_us_per_token      TextDecoder::decodeText over a network that answers at once with outputs of the
//                          same sizes, so only the loop's own work is left
//   loop_vs_network        the ratio of the two, measured in the same run (the goal is at most 0.05)
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Platform/Tensor/Safetensors.h"
#include "Ventriq/Decoding/Sampling/GreedyTokenSampler.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"
#include "Ventriq/Decoding/TextDecoder.h"
#include "Ventriq/Decoding/TextDecoderInput.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using LoopBenchClock = std::chrono::steady_clock;
using Platform::ModelRuntime::MLModel;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Ventriq::Networks::WhisperDimensions;
namespace Variant = Ventriq::Networks::WhisperVariantFolder;

constexpr std::int64_t likelyText = 1000;

WhisperDimensions baseDimensions()
{
    WhisperDimensions d;
    d.textPositions = 448;
    d.vocabularySize = 51865;
    d.melBins = 80;
    d.modelWidth = 512;
    d.encoderLayers = d.decoderLayers = 6;
    d.encoderHeads = d.decoderHeads = 8;
    d.encoderFeedForward = d.decoderFeedForward = 2048;
    return d;
}

// The real vocabulary's special ids; text decodes to nothing (the loop's logs never show it anyway).
class BenchTokenizer final : public Ventriq::WhisperTokenizer {
public:
    BenchTokenizer()
    {
        for (std::int64_t id = 50259; id < 50358; ++id)
            m_languages.insert(id);
    }
    std::vector<std::int64_t> encode(const std::string&) const override { return {}; }
    std::string decode(const std::vector<std::int64_t>&) const override { return {}; }
    std::optional<std::int64_t> tokenId(std::string_view token) const override
    {
        if (token == "<|en|>")
            return 50259;
        if (token == "<|transcribe|>")
            return 50359;
        if (token == "<|translate|>")
            return 50358;
        return std::nullopt;
    }
    std::optional<std::string> tokenText(std::int64_t) const override { return std::nullopt; }
    const Ventriq::SpecialTokens& specialTokens() const override { return m_special; }
    const std::set<std::int64_t>& allLanguageTokens() const override { return m_languages; }
    WordsAndTokens splitIntoWords(const std::vector<std::int64_t>&) const override { return {}; }
    std::int64_t vocabularySize() const override { return 51865; }

private:
    Ventriq::SpecialTokens m_special;
    std::set<std::int64_t> m_languages;
};

// Answers every step with the same outputs: one likely text token, so the loop runs its full length.
class InstantDecoder final : public Platform::ModelRuntime::NativeNetwork {
public:
    explicit InstantDecoder(const WhisperDimensions& dims)
    {
        const std::int64_t embed = dims.decoderLayers * dims.modelWidth;
        MLMultiArray logits({ 1, 1, dims.vocabularySize }, MLMultiArrayDataType::float16);
        for (std::int64_t i = 0; i < dims.vocabularySize; ++i)
            logits.setFloatValue(std::size_t(i), 0.5f * float(std::sin(double(i))));
        logits.setFloatValue(likelyText, 12.0f);
        m_outputs.emplace("logits", std::move(logits));
        m_outputs.emplace("key_cache_updates", MLMultiArray({ 1, embed, 1, 1 }, MLMultiArrayDataType::float16));
        m_outputs.emplace("value_cache_updates", MLMultiArray({ 1, embed, 1, 1 }, MLMultiArrayDataType::float16));
    }
    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider&) override { return m_outputs; }

private:
    Outputs m_outputs;
};

struct BenchFolder {
    fs::path path;
    BenchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tavrin-decoding-loop-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        path = pattern;
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::uint64_t nextBenchRandom(std::uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// The text decoder of random float16 weights at base sizes.
fs::path writeRandomDecoder(const fs::path& folder, const WhisperDimensions& dims)
{
    std::map<std::string, Platform::Tensor::Tensor> tensors;
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (const auto& layout : dims.decoderTensors()) {
        Platform::Tensor::Tensor tensor(layout.shape, Platform::Tensor::DType::f16);
        float scale = 0.02f;
        if (layout.shape.size() >= 2)
            scale = 1.0f / std::sqrt(float(Platform::Tensor::elementCount(layout.shape) / layout.shape[0]));
        const bool normWeight = layout.name.find("norm") != std::string::npos && layout.name.ends_with(".weight");
        for (_Float16& v : tensor.mutableValues<_Float16>())
            v = normWeight ? _Float16(1)
                           : _Float16(scale * (float(nextBenchRandom(state) >> 40) / float(1 << 24) * 2.0f - 1.0f));
        tensors.emplace(layout.name, std::move(tensor));
    }
    const fs::path model = folder / Variant::textDecoderFolder;
    fs::create_directories(model);
    Platform::Tensor::Safetensors::save(model / Variant::weightFile, tensors, dims.metadata());
    Variant::textDecoderManifest(dims).write(model);
    return model;
}

fs::path writeInstantDecoder(const fs::path& folder, const WhisperDimensions& dims)
{
    auto manifest = Variant::textDecoderManifest(dims);
    manifest.architecture = "bench-instant-text-decoder";
    manifest.weightFiles.clear();
    const fs::path model = folder / "InstantTextDecoder.mlmodelc";
    manifest.write(model);
    Platform::ModelRuntime::registerArchitecture(manifest.architecture,
        [dims](const Platform::ModelRuntime::NativeNetworkContext&) { return std::make_unique<InstantDecoder>(dims); });
    return model;
}

double benchSeconds(LoopBenchClock::duration d) { return std::chrono::duration<double>(d).count(); }

int availableThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void decodingLoopOverhead(benchmark::State& state)
{
    openblas_set_num_threads(availableThreads());
    Ventriq::Networks::registerWhisperArchitectures();
    const WhisperDimensions dims = baseDimensions();
    BenchFolder folder;
    const auto units = Platform::ModelRuntime::MLComputeUnits::cpuOnly;
    auto network = MLModel::load(writeRandomDecoder(folder.path, dims), units);
    auto tokenizer = std::make_shared<BenchTokenizer>();
    auto decoder = std::make_shared<Ventriq::TextDecoder>();
    decoder->setTokenizer(tokenizer);
    decoder->setIsModelMultilingual(true);
    decoder->loadModel(writeInstantDecoder(folder.path, dims), units, false);

    auto encoderOutput = std::make_shared<MLMultiArray>(
        std::vector<std::int64_t> { 1, dims.modelWidth, 1, WhisperDimensions::audioPositions },
        MLMultiArrayDataType::float16);
    encoderOutput->fill(0.01f);
    const Ventriq::DecodingOptions options({ .language = "en" });
    auto inputs = decoder->prepareDecoderInputs({ tokenizer->specialTokens().startOfTranscriptToken });
    decoder->prefillDecoderInputs(inputs, options);

    double networkSeconds = 0, networkSteps = 0, loopSeconds = 0, loopSteps = 0;
    double predictionSeconds = 0, filteringSeconds = 0, samplingSeconds = 0, cacheSeconds = 0;
    for (auto _ : state) {
        // The reference: the network's own steps over the same inputs.
        inputs->reset(0, options.sampleLength);
        const Ventriq::TextDecoderInput input(inputs->inputIds(), inputs->cacheLength(), inputs->keyCache(),
            inputs->valueCache(), inputs->kvCacheUpdateMask(), encoderOutput, inputs->decoderKeyPaddingMask());
        auto start = LoopBenchClock::now();
        for (std::int32_t t = 0; t < 32; ++t) {
            inputs->cacheLength()->setFloatValue(0, float(t));
            inputs->inputIds()->setFloatValue(0, float(likelyText));
            benchmark::DoNotOptimize(network->prediction(input));
        }
        networkSeconds += benchSeconds(LoopBenchClock::now() - start);
        networkSteps += 32;

        inputs->reset(0, options.sampleLength);
        Ventriq::GreedyTokenSampler sampler(_Float16(0), tokenizer->specialTokens().endToken, options);
        start = LoopBenchClock::now();
        const auto result = decoder->decodeText(encoderOutput, *inputs, sampler, options);
        loopSeconds += benchSeconds(LoopBenchClock::now() - start);
        loopSteps += result.timings->totalDecodingLoops;
        predictionSeconds += result.timings->decodingPredictions;
        filteringSeconds += result.timings->decodingFiltering;
        samplingSeconds += result.timings->decodingSampling;
        cacheSeconds += result.timings->decodingKvCaching;
    }
    const double networkPerToken = networkSeconds / networkSteps;
    const double loopPerToken = loopSeconds / loopSteps;
    state.counters["network_ms_per_token"] = networkPerToken * 1e3;
    state.counters["loop_us_per_token"] = loopPerToken * 1e6;
    state.counters["loop_vs_network"] = loopPerToken / networkPerToken;
    // Where the loop's time goes, as shares of it.
    state.counters["runtime_share"] = predictionSeconds / loopSeconds;
    state.counters["filters_share"] = filteringSeconds / loopSeconds;
    state.counters["sampling_share"] = samplingSeconds / loopSeconds;
    state.counters["cache_share"] = cacheSeconds / loopSeconds;
    Platform::ModelRuntime::unregisterArchitecture("bench-instant-text-decoder");
}

} // namespace

BENCHMARK(decodingLoopOverhead)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

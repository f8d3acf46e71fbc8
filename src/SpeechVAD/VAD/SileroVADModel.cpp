// SileroVADModel.cpp - loading, chunk scoring in both variants and whole-buffer detection.
#include "SpeechVAD/VAD/SileroVADModel.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/SpeechModelOwner.h"
#include "CorvaneCore/FeatureProviders.h"
#include "MLXCommon/ModuleMemory.h"
#include "MLXCommon/WeightLoadingError.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/CompiledModelFolder.h"
#include "SpeechVAD/DownloadThenLoad.h"
#include "SpeechVAD/VAD/SileroCompiledModel.h"
#include "SpeechVAD/VAD/SileroNativeNetwork.h"
#include "SpeechVAD/VAD/SileroVADNetwork.h"
#include "SpeechVAD/VAD/VADPipeline.h"

#include <algorithm>

namespace SpeechVAD {

namespace fs = std::filesystem;
using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::Tensor::Tensor;

namespace {

    // 512 samples at 16000 Hz last 0.032 s. detectSpeech() turns its chunk count into seconds with
    // this value, so it has to change together with samplesPerChunk and modelSampleRate.
    constexpr float chunkDuration = 0.032f;

    // The recurrent state arrays of the compiled model: [1, 1, 128] float16.
    const std::vector<std::int64_t>& stateShape()
    {
        static const std::vector<std::int64_t> shape { 1, 1, SileroVADModel::stateSize };
        return shape;
    }

    // An output of the compiled model that the contract requires; throws when it is missing or malformed,
    // so that the step fails without touching the stored state.
    const MLMultiArray& stateOutput(const Platform::ModelRuntime::MLFeatureProvider& result, std::string_view name)
    {
        // The returned reference points into `result`, so it must not be used after the prediction
        // result is gone.
        const MLFeatureValue* value = result.featureValue(name);
        const MLMultiArray* array = value ? value->multiArrayValue() : nullptr;
        if (!array || array->shape() != stateShape() || array->dataType() != MLMultiArrayDataType::float16)
            throw AudioCommon::AudioModelError::inferenceFailed("VAD", "unexpected output '" + std::string(name) + "'");
        return *array;
    }

} // namespace

std::string SileroVADModel::defaultModelId(SileroVADEngine engine)
{
    switch (engine) {
    case SileroVADEngine::mlx:
        return AudioCommon::speechModelOwner() + "/Silero-VAD-v5-MLX";
    case SileroVADEngine::coreml:
        return AudioCommon::speechModelOwner() + "/Silero-VAD-v5-CoreML";
    }
    // Reached only by an enum value outside the two enumerators, since both cases return.
    TAVRIN_FATAL("SileroVADModel: unknown engine");
}

Platform::Async::Task<std::shared_ptr<SileroVADModel>> SileroVADModel::fromPretrained(Platform::Async::WorkQueue& pool,
    std::optional<std::string> modelId, SileroVADEngine engine, ProgressHandler progressHandler,
    std::optional<std::string> endpoint)
{
    // Serves both as the download source and, through load(), as the model name in errors.
    const std::string repository = modelId.value_or(defaultModelId(engine));
    const bool coreml = engine == SileroVADEngine::coreml;
    std::vector<std::string> additionalFiles;
    // The compiled model is a folder, so a pattern asks for everything below it; the mlx variant
    // passes an empty list.
    if (coreml)
        additionalFiles = { std::string(SileroCompiledModel::folderName) + "/**", "config.json" };
    DownloadThenLoadStatus status { "Downloading model...",
        coreml ? "Downloading CoreML model..." : "Downloading weights...",
        coreml ? "Loading CoreML model..." : "Loading model..." };
    // Captures by value because the load runs later on the pool, when the locals of this function
    // no longer exist.
    auto loadFolder = [repository, engine](const fs::path& folder) { return load(folder, repository, engine); };
    return downloadThenLoad<SileroVADModel>(pool, repository, std::move(additionalFiles), std::move(endpoint),
        std::move(progressHandler), std::move(status), std::move(loadFolder));
}

std::shared_ptr<SileroVADModel> SileroVADModel::load(
    const fs::path& folder, const std::string& modelId, SileroVADEngine engine)
{
    switch (engine) {
    case SileroVADEngine::mlx: {
        const fs::path weights = folder / "model.safetensors";
        // With an error code, exists() answers false instead of throwing, so a folder that cannot
        // be examined also ends as noWeightsFound.
        std::error_code error;
        if (!fs::exists(weights, error))
            throw MLXCommon::WeightLoadingError::noWeightsFound(weights);
        auto network = std::make_unique<SileroVADNetwork>();
        Platform::Tensor::SafetensorsFile file = Platform::Tensor::Safetensors::load(weights);
        // Moves the tensors out of `file`, which is not read again after this.
        Platform::Tensor::nn::ParameterMap parameters(
            std::make_move_iterator(file.tensors.begin()), std::make_move_iterator(file.tensors.end()));
        // Names are checked; weights the file lacks keep their initial values, shapes are not compared.
        network->update(parameters, Platform::Tensor::nn::Verify::noUnusedKeys);
        // The constructor is private, so std::make_shared cannot reach it. Each variant fills its
        // own pointer and leaves the other null, which unload() and memoryFootprint() rely on.
        return std::shared_ptr<SileroVADModel>(new SileroVADModel(engine, std::move(network), nullptr));
    }
    case SileroVADEngine::coreml: {
        // Must come before the folder is loaded, because the runtime finds the network by its
        // registered architecture id. Repeating it for every load only registers the same factory
        // again.
        registerSileroArchitecture();
        std::unique_ptr<Platform::ModelRuntime::MLModel> compiled
            = loadCompiledModelFolder(folder, SileroCompiledModel::folderName, modelId);
        return std::shared_ptr<SileroVADModel>(new SileroVADModel(engine, nullptr, std::move(compiled)));
    }
    }
    TAVRIN_FATAL("SileroVADModel: unknown engine");
}

SileroVADModel::SileroVADModel(SileroVADEngine engine, std::unique_ptr<SileroVADNetwork> network,
    std::unique_ptr<Platform::ModelRuntime::MLModel> coremlModel)
    : m_engine(engine)
    , m_network(std::move(network))
    , m_coremlModel(std::move(coremlModel))
{
}

SileroVADModel::~SileroVADModel() = default;

float SileroVADModel::processChunk(std::span<const float> chunk)
{
    // The copies below depend on this length: a longer chunk would run past the end of `input`,
    // and one under 64 samples could not supply the next context.
    TAVRIN_INVARIANT(chunk.size() == static_cast<std::size_t>(samplesPerChunk),
        "SileroVADModel::processChunk: a chunk holds exactly 512 samples");
    std::array<float, inputSize> input;
    // Input layout: indices 0 to 63 hold the tail of the previous chunk, 64 to 575 the new one.
    std::copy(m_context.begin(), m_context.end(), input.begin());
    std::copy(chunk.begin(), chunk.end(), input.begin() + contextSize);
    // Keeps samples 448 to 511 for the next call. This has to follow the copy of the old context
    // into `input`, and it precedes the inference so that a failed step still leaves the next
    // chunk with the samples directly before it.
    std::copy(chunk.end() - contextSize, chunk.end(), m_context.begin());

    switch (m_engine) {
    case SileroVADEngine::coreml:
        try {
            return runCompiledModel(input);
        } catch (...) {
            // The stream goes on: a failed step scores as silence and keeps the previous state.
            return 0.0f;
        }
    case SileroVADEngine::mlx:
        return runNetwork(input);
    }
    TAVRIN_FATAL("SileroVADModel: unknown engine");
}

float SileroVADModel::runNetwork(std::span<const float> input)
{
    // load() always gives an mlx model its network, and unload() releases only the parameters
    // while the object stays. A null pointer is therefore a programming error, and m_isLoaded is
    // what tells an unloaded model apart.
    if (!m_network)
        TAVRIN_FATAL("MLX network not loaded");
    // The released parameters cannot run; an unloaded model hears nothing.
    if (!m_isLoaded)
        return 0.0f;
    // A batch of one: [1, 576]. On the first chunk of a stream m_h and m_c are empty, which the
    // network treats as zero state.
    const Tensor x = Tensor::fromVector(input, { 1, inputSize });
    auto [probability, h, c] = (*m_network)(x, m_h, m_c);
    // The new states come back as [1, 1, 128], the shape the next call takes, so they are stored
    // unchanged.
    m_h = std::move(h);
    m_c = std::move(c);
    return probability.item();
}

float SileroVADModel::runCompiledModel(std::span<const float> input)
{
    // The case after unload(), which drops the compiled model; processChunk() turns the exception
    // into a score of 0.
    if (!m_coremlModel)
        throw AudioCommon::AudioModelError::inferenceFailed("VAD", "CoreML model not loaded");
    MLMultiArray audio({ 1, 1, inputSize }, MLMultiArrayDataType::float16);
    audio.setFloatValues(input);
    // The two states are created, replaced and cleared as a pair, so testing m_coremlH stands for
    // both.
    if (!m_coremlH) {
        m_coremlH.emplace(stateShape(), MLMultiArrayDataType::float16);
        m_coremlC.emplace(stateShape(), MLMultiArrayDataType::float16);
    }
    // The audio array is moved because it is not needed again. The states are passed from the
    // members without moving them, so they are still there for the next chunk if the prediction
    // throws.
    const auto provider = CorvaneCore::makeDictionaryFeatureProvider({
        { "audio", MLFeatureValue(std::move(audio)) },
        { "h", MLFeatureValue(*m_coremlH) },
        { "c", MLFeatureValue(*m_coremlC) },
    });
    const auto result = m_coremlModel->prediction(provider);

    const MLFeatureValue* probabilityValue = result.featureValue("probability");
    const MLMultiArray* probability = probabilityValue ? probabilityValue->multiArrayValue() : nullptr;
    // An empty array is refused too, because element 0 is read at the end.
    if (!probability || probability->count() == 0)
        throw AudioCommon::AudioModelError::inferenceFailed("VAD", "unexpected output 'probability'");
    // Both states are checked before either is stored. Storing h_out first would leave a new h
    // beside an old c if c_out then proved malformed.
    const MLMultiArray& hOut = stateOutput(result, "h_out");
    const MLMultiArray& cOut = stateOutput(result, "c_out");
    m_coremlH = hOut;
    m_coremlC = cOut;
    return probability->floatValue(0);
}

void SileroVADModel::resetState()
{
    // Clears the states of both variants without asking for the engine; the unused pair is empty
    // anyway. An empty optional marks the start of a stream, while the context is a plain array
    // and has to be zeroed.
    m_h.reset();
    m_c.reset();
    m_coremlH.reset();
    m_coremlC.reset();
    m_context.fill(0.0f);
}

std::vector<AudioCommon::SpeechSegment> SileroVADModel::detectSpeech(
    std::span<const float> audio, int sampleRate, const VADConfig& config)
{
    // Declared outside the branch because `audio` may be pointed at it and is read until the last
    // chunk is scored.
    std::vector<float> resampled;
    if (sampleRate != modelSampleRate) {
        resampled = AudioCommon::AudioFileLoader::resample(audio, sampleRate, modelSampleRate);
        audio = resampled;
    }
    // Whole-buffer detection scores through the same state and context as streaming. It therefore
    // ends any stream in progress on this model, and a new stream needs its own resetState()
    // afterwards.
    resetState();

    std::vector<float> probabilities;
    // The extra place is for a partial last chunk: 1200 samples give 1200 / 512 = 2 full chunks
    // and a third with the remaining 176.
    probabilities.reserve(audio.size() / samplesPerChunk + 1);
    std::size_t start = 0;
    // Adding to `start` instead of subtracting from the size keeps the unsigned arithmetic from
    // wrapping when the audio is shorter than one chunk.
    for (; start + samplesPerChunk <= audio.size(); start += samplesPerChunk)
        probabilities.push_back(processChunk(audio.subspan(start, samplesPerChunk)));
    // With 1200 samples `start` is 1024 here: 176 samples are copied and the other 336 stay zero.
    if (start < audio.size()) {
        std::array<float, samplesPerChunk> last {};
        std::copy(audio.begin() + static_cast<std::ptrdiff_t>(start), audio.end(), last.begin());
        probabilities.push_back(processChunk(last));
    }
    // Empty audio yields no chunk, and the window built below would have zero length and zero
    // frames.
    if (probabilities.empty())
        return {};

    const int frames = static_cast<int>(probabilities.size());
    // Replaces the caller's window and step so that one window covers the whole recording, one
    // frame per chunk: 3 chunks make a window of 0.096 s with 3 frames of 0.032 s. The thresholds
    // and minimum durations stay as the caller set them.
    VADConfig pipelineConfig = config;
    pipelineConfig.windowDuration = static_cast<float>(frames) * chunkDuration;
    pipelineConfig.stepRatio = 1.0f;
    const VADPipeline pipeline { pipelineConfig, modelSampleRate, frames };
    return pipeline.binarize(probabilities);
}

std::vector<AudioCommon::SpeechSegment> SileroVADModel::detectSpeech(std::span<const float> audio, int sampleRate)
{
    // Window duration and step ratio need no value here, since the other overload overwrites both.
    VADConfig config;
    config.onset = 0.5f;
    config.offset = 0.35f;
    config.minSpeechDuration = 0.25f;
    config.minSilenceDuration = 0.1f;
    return detectSpeech(audio, sampleRate, config);
}

void SileroVADModel::unload()
{
    if (!m_isLoaded)
        return;
    // No switch on the engine is needed: an mlx model has a null m_coremlModel, whose reset does
    // nothing, and a coreml model has no network.
    if (m_network)
        MLXCommon::releaseParameters(*m_network);
    m_coremlModel.reset();
    m_isLoaded = false;
}

std::int64_t SileroVADModel::memoryFootprint() const
{
    // The loaded flag is tested as well because the network object outlives unload().
    if (!m_isLoaded || !m_network)
        return 0;
    return MLXCommon::parameterMemoryBytes(*m_network);
}

} // namespace SpeechVAD

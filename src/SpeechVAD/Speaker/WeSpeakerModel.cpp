// WeSpeakerModel.cpp - loading, the two engines' embedding steps and cosine similarity.
#include "SpeechVAD/Speaker/WeSpeakerModel.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/SpeechModelOwner.h"
#include "CorvaneCore/FeatureProviders.h"
#include "MLXCommon/ModuleMemory.h"
#include "MLXCommon/WeightLoadingError.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/Tensor/Tensor.h"
#include "SpeechVAD/CompiledModelFolder.h"
#include "SpeechVAD/DownloadThenLoad.h"
#include "SpeechVAD/PublishedSpeakerModels.h"
#include "SpeechVAD/SafetensorsWeights.h"
#include "SpeechVAD/Speaker/WeSpeakerCompiledModel.h"
#include "SpeechVAD/Speaker/WeSpeakerNativeNetwork.h"
#include "SpeechVAD/Speaker/WeSpeakerNetwork.h"

#include <algorithm>
#include <cmath>

namespace SpeechVAD {

namespace fs = std::filesystem;
using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::Tensor::Tensor;

std::string WeSpeakerModel::defaultModelId() { return AudioCommon::speechModelOwner() + "/WeSpeaker-ResNet34-LM-MLX"; }

std::string WeSpeakerModel::defaultCoreMLModelId()
{
    return AudioCommon::speechModelOwner() + "/WeSpeaker-ResNet34-LM-CoreML";
}

Platform::Async::Task<std::shared_ptr<WeSpeakerModel>> WeSpeakerModel::fromPretrained(Platform::Async::WorkQueue& pool,
    std::optional<std::string> modelId, WeSpeakerEngine engine, ProgressHandler progressHandler,
    std::optional<std::string> endpoint)
{
    const bool coreml = engine == WeSpeakerEngine::coreml;
    const std::string repository = modelId.value_or(coreml ? defaultCoreMLModelId() : defaultModelId());
    std::vector<std::string> additionalFiles;
    if (coreml)
        additionalFiles = { std::string(compiledFolderName) + "/**", "config.json" };
    DownloadThenLoadStatus status { "Downloading speaker embedding model...",
        coreml ? "Downloading CoreML model..." : "Downloading weights...",
        coreml ? "Loading CoreML model..." : "Loading model..." };
    auto loadFolder = [repository, engine](const fs::path& folder) { return load(folder, repository, engine); };
    if (auto published = publishedSpeakerCheckpoint(repository)) {
        FetchFolder install = [repository, published = *published, endpoint, coreml](
                                  const AudioCommon::HuggingFaceDownloader::ProgressHandler& downloadProgress,
                                  const std::function<void()>& preparing) {
            const fs::path folder
                = installSpeakerCheckpoint(repository, published, endpoint, downloadProgress, preparing);
            // The compiled folder is made from the converted weights, which stay for the other engine; its
            // model.json comes last, so a folder without one is made again.
            if (coreml && !fs::is_regular_file(folder / compiledFolderName / "model.json")) {
                try {
                    WeSpeakerCompiledModel::make(folder / "model.safetensors", folder / compiledFolderName);
                } catch (...) {
                    throw AudioCommon::AudioModelError::modelLoadFailed(
                        repository, "Conversion failed", std::current_exception());
                }
            }
            return folder;
        };
        return fetchThenLoad<WeSpeakerModel>(
            pool, std::move(install), std::move(progressHandler), std::move(status), std::move(loadFolder));
    }
    return downloadThenLoad<WeSpeakerModel>(pool, repository, std::move(additionalFiles), std::move(endpoint),
        std::move(progressHandler), std::move(status), std::move(loadFolder));
}

std::shared_ptr<WeSpeakerModel> WeSpeakerModel::load(
    const fs::path& folder, const std::string& modelId, WeSpeakerEngine engine)
{
    switch (engine) {
    case WeSpeakerEngine::mlx: {
        const Platform::Tensor::nn::ParameterMap weights = readSafetensorsWeights(folder);
        auto network = std::make_unique<WeSpeakerNetwork>(WeSpeakerNetwork::sizeFor(weights));
        loadSafetensorsWeights(*network, weights);
        return std::shared_ptr<WeSpeakerModel>(new WeSpeakerModel(engine, std::move(network), nullptr));
    }
    case WeSpeakerEngine::coreml: {
        registerWeSpeakerArchitecture();
        std::unique_ptr<Platform::ModelRuntime::MLModel> compiled
            = loadCompiledModelFolder(folder, compiledFolderName, modelId);
        return std::shared_ptr<WeSpeakerModel>(new WeSpeakerModel(engine, nullptr, std::move(compiled)));
    }
    }
    TAVRIN_FATAL("WeSpeakerModel: unknown engine");
}

WeSpeakerModel::WeSpeakerModel(WeSpeakerEngine engine, std::unique_ptr<WeSpeakerNetwork> network,
    std::unique_ptr<Platform::ModelRuntime::MLModel> coremlModel)
    : m_engine(engine)
    , m_network(std::move(network))
    , m_coremlModel(std::move(coremlModel))
{
    if (m_network) {
        m_embeddingDimension = m_network->size().embeddingDimension;
    } else if (m_coremlModel) {
        for (const auto& output : m_coremlModel->modelDescription().outputs)
            if (output.name == "embedding" && output.shape.size() == 2 && output.shape[1] > 0)
                m_embeddingDimension = static_cast<int>(output.shape[1]);
    }
}

WeSpeakerModel::~WeSpeakerModel() = default;

std::vector<float> WeSpeakerModel::embed(std::span<const float> audio, int sampleRate)
{
    std::vector<float> converted;
    if (sampleRate != modelSampleRate) {
        converted = AudioCommon::AudioFileLoader::resample(audio, sampleRate, modelSampleRate);
        audio = converted;
    }
    // No frame to pool over; the padding of the features needs one sample.
    if (audio.empty())
        return std::vector<float>(static_cast<std::size_t>(m_embeddingDimension), 0.0f);
    const auto features = m_melExtractor.extract(audio);

    switch (m_engine) {
    case WeSpeakerEngine::coreml:
        try {
            return runCompiledModel(features);
        } catch (...) {
            // embed() never throws, so one failed window does not end a whole recording's diarization; the
            // zero embedding resembles no speaker (its cosine similarity with any other is 0).
            return std::vector<float>(static_cast<std::size_t>(m_embeddingDimension), 0.0f);
        }
    case WeSpeakerEngine::mlx: {
        // The released parameters cannot run.
        if (!m_isLoaded || !m_network)
            return std::vector<float>(static_cast<std::size_t>(m_embeddingDimension), 0.0f);
        const Tensor x = Tensor::fromVector(features.features, { 1, features.frames, 80, 1 });
        return (*m_network)(x).toFloats();
    }
    }
    TAVRIN_FATAL("WeSpeakerModel: unknown engine");
}

int WeSpeakerModel::frameBucket(int frames)
{
    for (int bucket : { 20, 50, 100, 200, 300, 500, 750, 1000, 1500, 2000 })
        if (bucket >= frames)
            return bucket;
    return 2000;
}

std::vector<float> WeSpeakerModel::runCompiledModel(const MelFeatureExtractor::Features& features)
{
    if (!m_coremlModel)
        throw AudioCommon::AudioModelError::inferenceFailed("SpeakerEmbedding", "CoreML model not loaded");
    const int bucket = frameBucket(features.frames);
    std::vector<float> padded(static_cast<std::size_t>(bucket) * 80, 0.0f);
    const auto kept = static_cast<std::size_t>(std::min(bucket, features.frames)) * 80;
    std::copy(features.features.begin(), features.features.begin() + static_cast<std::ptrdiff_t>(kept), padded.begin());
    MLMultiArray mel({ 1, std::int64_t(bucket), 80 }, MLMultiArrayDataType::float16);
    mel.setFloatValues(padded);
    const auto provider = CorvaneCore::makeDictionaryFeatureProvider({ { "mel", MLFeatureValue(std::move(mel)) } });
    const auto result = m_coremlModel->prediction(provider);
    const MLFeatureValue* value = result.featureValue("embedding");
    const MLMultiArray* array = value ? value->multiArrayValue() : nullptr;
    if (!array)
        throw AudioCommon::AudioModelError::inferenceFailed("SpeakerEmbedding", "Missing 'embedding' output");
    std::vector<float> values = array->floatValues();
    values.resize(static_cast<std::size_t>(m_embeddingDimension), 0.0f);
    double sum = 0;
    for (auto& v : values) {
        v = static_cast<float>(static_cast<_Float16>(v));
        sum += double(v) * v;
    }
    const auto norm = static_cast<float>(std::sqrt(sum));
    if (norm > 1e-10f)
        for (auto& v : values)
            v /= norm;
    return values;
}

float WeSpeakerModel::cosineSimilarity(std::span<const float> a, std::span<const float> b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0f;
    float dot = 0, sumA = 0, sumB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        sumA += a[i] * a[i];
        sumB += b[i] * b[i];
    }
    const float product = std::sqrt(sumA) * std::sqrt(sumB);
    return product > 0 ? dot / product : 0.0f;
}

void WeSpeakerModel::unload()
{
    if (!m_isLoaded)
        return;
    if (m_network)
        MLXCommon::releaseParameters(*m_network);
    m_coremlModel.reset();
    m_isLoaded = false;
}

std::int64_t WeSpeakerModel::memoryFootprint() const
{
    return m_isLoaded && m_network ? MLXCommon::parameterMemoryBytes(*m_network) : 0;
}

} // namespace SpeechVAD

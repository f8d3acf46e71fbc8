// PyannoteVADModel.cpp - loading, window scoring and the offline pipeline.
#include "SpeechVAD/Segmentation/PyannoteVADModel.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "AudioCommon/AudioLog.h"
#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/SpeechModelOwner.h"
#include "MLXCommon/ModuleMemory.h"
#include "Platform/Tensor/Tensor.h"
#include "SpeechVAD/DownloadThenLoad.h"
#include "SpeechVAD/PublishedSpeakerModels.h"
#include "SpeechVAD/SafetensorsWeights.h"
#include "SpeechVAD/Segmentation/SegmentationModel.h"
#include "SpeechVAD/VAD/SpeechProbability.h"
#include "SpeechVAD/VAD/VADPipeline.h"

#include <algorithm>
#include <cmath>

namespace SpeechVAD {

namespace fs = std::filesystem;
using Platform::Tensor::Tensor;

namespace {

    // The fewest samples from which every SincNet stage still yields a frame: one output frame needs
    // three pooled frames, each convolution (k − 1) + s × (frames − 1) more, from the last stage back.
    std::int64_t shortestNetworkInput(const SegmentationConfig& config)
    {
        const std::size_t stages = std::min(
            { config.sincnetFilters.size(), config.sincnetKernelSizes.size(), config.sincnetStrides.size() });
        std::int64_t frames = 1;
        for (std::size_t i = stages; i-- > 0;) {
            frames *= 3;
            frames = (frames - 1) * config.sincnetStrides[i] + config.sincnetKernelSizes[i];
        }
        return frames;
    }

} // namespace

std::string PyannoteVADModel::defaultModelId()
{
    return AudioCommon::speechModelOwner() + "/Pyannote-Segmentation-MLX";
}

Platform::Async::Task<std::shared_ptr<PyannoteVADModel>> PyannoteVADModel::fromPretrained(
    Platform::Async::WorkQueue& pool, std::string modelId, VADConfig vadConfig, ProgressHandler progressHandler,
    std::optional<std::string> endpoint)
{
    DownloadThenLoadStatus status { "Downloading model...", "Downloading weights...", "Loading model..." };
    auto loadFolder = [vadConfig](const fs::path& folder) { return load(folder, vadConfig); };
    if (auto published = publishedSpeakerCheckpoint(modelId)) {
        FetchFolder install = [modelId, published = *published, endpoint](
                                  const AudioCommon::HuggingFaceDownloader::ProgressHandler& downloadProgress,
                                  const std::function<void()>& preparing) {
            return installSpeakerCheckpoint(modelId, published, endpoint, downloadProgress, preparing);
        };
        return fetchThenLoad<PyannoteVADModel>(
            pool, std::move(install), std::move(progressHandler), std::move(status), std::move(loadFolder));
    }
    return downloadThenLoad<PyannoteVADModel>(pool, std::move(modelId), {}, std::move(endpoint),
        std::move(progressHandler), std::move(status), std::move(loadFolder));
}

std::shared_ptr<PyannoteVADModel> PyannoteVADModel::load(const fs::path& folder, const VADConfig& vadConfig)
{
    return std::make_shared<PyannoteVADModel>(SegmentationModel::load(folder), vadConfig);
}

PyannoteVADModel::PyannoteVADModel(std::shared_ptr<SegmentationModel> model, const VADConfig& vadConfig)
    : m_model(std::move(model))
    , m_vadConfig(vadConfig)
{
}

PyannoteVADModel::~PyannoteVADModel() = default;

std::vector<float> PyannoteVADModel::speechProbabilities(std::span<const float> audio, int sampleRate)
{
    // The released parameters cannot run; an unloaded detector hears nothing.
    if (!m_isLoaded)
        return {};
    const int rate = m_segConfig.sampleRate;
    std::vector<float> resampled;
    if (sampleRate != rate) {
        resampled = AudioCommon::AudioFileLoader::resample(audio, sampleRate, rate);
        audio = resampled;
    }
    const auto count = static_cast<std::int64_t>(audio.size());
    const VADPipeline pipeline { m_vadConfig, rate, framesPerWindow };
    const std::vector<VADPipeline::Window> windows = pipeline.slidingWindows(count);
    if (windows.empty())
        return {};

    const auto windowSamples
        = static_cast<std::int64_t>(std::trunc(static_cast<float>(rate) * m_vadConfig.windowDuration));
    // The network stops the program on an input it cannot reduce to a frame: such windows hear nothing.
    if (windowSamples < shortestNetworkInput(m_segConfig))
        return {};
    std::vector<std::vector<float>> perWindow;
    std::vector<std::int64_t> starts;
    perWindow.reserve(windows.size());
    std::vector<float> buffer(static_cast<std::size_t>(std::max<std::int64_t>(windowSamples, 0)));
    for (const auto& [start, end] : windows) {
        // Zeros after the audio up to a whole window (only a window shorter than W has any).
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        const std::int64_t length = std::min(end - start, windowSamples);
        std::copy_n(audio.begin() + start, length, buffer.begin());
        const Tensor input = Tensor::fromVector(buffer, { 1, 1, windowSamples });
        const Tensor speech = speechProbability((*m_model)(input));
        const std::vector<float> row = speech.toFloats();
        perWindow.emplace_back(row.begin(), row.begin() + speech.dim(1));
        starts.push_back(start);
    }
    return pipeline.aggregate(perWindow, starts, count);
}

std::vector<AudioCommon::SpeechSegment> PyannoteVADModel::detectSpeech(std::span<const float> audio, int sampleRate)
{
    // An inference call never fails towards its caller: a failure is logged and finds no speech.
    try {
        const std::vector<float> probabilities = speechProbabilities(audio, sampleRate);
        if (probabilities.empty())
            return {};
        const VADPipeline pipeline { m_vadConfig, m_segConfig.sampleRate, framesPerWindow };
        return pipeline.binarize(probabilities);
    } catch (...) {
        AudioCommon::AudioLog::inference().error(
            "Speech detection failed: " + AudioCommon::AudioModelError::describe(std::current_exception()));
        return {};
    }
}

void PyannoteVADModel::unload()
{
    if (!m_isLoaded)
        return;
    MLXCommon::releaseParameters(*m_model);
    m_isLoaded = false;
}

std::int64_t PyannoteVADModel::memoryFootprint() const
{
    return m_isLoaded ? MLXCommon::parameterMemoryBytes(*m_model) : 0;
}

} // namespace SpeechVAD

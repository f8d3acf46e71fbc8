// FireRedVADModel.cpp - loading (and installing from the publisher's checkpoint), network calls in
// blocks, smoothing and segmentation.
#include "SpeechVAD/VAD/FireRedVADModel.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/SpeechModelOwner.h"
#include "Platform/Async/Offload.h"
#include "Platform/ModelRuntime/MLFeatureProvider.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "AudioCommon/AudioLog.h"
#include "SpeechVAD/DownloadThenLoad.h"
#include "SpeechVAD/VAD/FireRedVADConversion.h"
#include "SpeechVAD/VAD/FireRedVADNativeNetwork.h"
#include "SpeechVAD/VAD/PublishedFireRedVAD.h"

#include <algorithm>

namespace SpeechVAD {

namespace fs = std::filesystem;
using AudioCommon::SpeechSegment;
using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    // The network's one input, "features".
    class FireRedVADInput final : public Platform::ModelRuntime::MLFeatureProvider {
    public:
        explicit FireRedVADInput(MLMultiArray features)
            : m_features(std::move(features))
        {
        }

        std::vector<std::string> featureNames() const override { return { "features" }; }
        const MLFeatureValue* featureValue(std::string_view name) const override
        {
            return name == "features" ? &m_features : nullptr;
        }

    private:
        MLFeatureValue m_features;
    };

} // namespace

std::string FireRedVADModel::defaultModelId() { return AudioCommon::speechModelOwner() + "/FireRedVAD-CoreML"; }

Platform::Async::Task<std::shared_ptr<FireRedVADModel>> FireRedVADModel::fromPretrained(
    Platform::Async::WorkQueue& pool, std::string modelId, ProgressHandler progressHandler,
    std::optional<std::string> endpoint)
{
    if (const std::optional<PublishedFireRedVAD> published = publishedFireRedVAD(modelId))
        return installPublished(pool, std::move(modelId), published->repository, published->files,
            std::move(progressHandler), std::move(endpoint));
    std::vector<std::string> additionalFiles { std::string(compiledFolderName) + "/**", "config.json", "cmvn.json" };
    DownloadThenLoadStatus status { "Downloading model...", "Downloading model...", "Loading CoreML model..." };
    auto load = [modelId](const fs::path& folder) { return loadFolder(folder, modelId); };
    return downloadThenLoad<FireRedVADModel>(pool, modelId, std::move(additionalFiles), std::move(endpoint),
        std::move(progressHandler), std::move(status), std::move(load));
}

namespace {

    // The downloaded files go once the conversion has used them, or could not; then their folder when
    // nothing else is left in it.
    void removeDownloads(const fs::path& folder, const std::vector<std::string>& files)
    {
        std::error_code error;
        for (const std::string& file : files) {
            fs::remove(folder / file, error);
            for (fs::path parent = fs::path(file).parent_path(); !parent.empty(); parent = parent.parent_path()) {
                if (!fs::is_empty(folder / parent, error) || error)
                    break;
                fs::remove(folder / parent, error);
            }
        }
    }

} // namespace

Platform::Async::Task<std::shared_ptr<FireRedVADModel>> FireRedVADModel::installPublished(
    Platform::Async::WorkQueue& pool, std::string modelId, std::string repository, std::vector<std::string> files,
    ProgressHandler progressHandler, std::optional<std::string> endpoint)
{
    Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
    Platform::Async::MainLoop& loop = self.context()->loop();
    if (progressHandler)
        progressHandler(0.0, "Downloading model...");

    // A converted folder loads with no request.
    struct Downloaded {
        fs::path folder;
        bool fresh = false;
    };
    auto download = [repository, files, endpoint,
                        progress
                        = postedDownloadProgress(loop, progressHandler, downloadShare, "Downloading model...")] {
        const fs::path folder = AudioCommon::HuggingFaceDownloader::getCacheDirectory(repository, cacheFolderName);
        std::error_code error;
        if (fs::exists(folder / compiledFolderName, error))
            return Downloaded { folder, false };
        AudioCommon::HuggingFaceDownloader::downloadWeights(repository, folder, files, progress, {}, endpoint);
        return Downloaded { folder, true };
    };
    const Downloaded downloaded = co_await Platform::Async::offload(pool, std::move(download));

    if (downloaded.fresh) {
        if (progressHandler)
            progressHandler(downloadShare, "Preparing model...");
        auto convert = [modelId, folder = downloaded.folder, files] {
            AudioCommon::AudioLog::modelLoading().info(
                "Converting " + std::string(FireRedVADConversion::checkpointFile));
            try {
                std::error_code error;
                for (const std::string& file : files) {
                    if (!fs::is_regular_file(folder / file, error))
                        throw AudioCommon::AudioModelError::modelLoadFailed(
                            modelId, "Download failed: the repository holds no " + file);
                }
                FireRedVADConversion::convert(folder, folder);
            } catch (const AudioCommon::AudioModelError&) {
                removeDownloads(folder, files);
                throw;
            } catch (...) {
                removeDownloads(folder, files);
                throw AudioCommon::AudioModelError::modelLoadFailed(
                    modelId, "Conversion failed", std::current_exception());
            }
            removeDownloads(folder, files);
        };
        co_await Platform::Async::offload(pool, std::move(convert));
    }

    if (progressHandler)
        progressHandler(downloadShare, "Loading CoreML model...");
    auto load = [folder = downloaded.folder, modelId] { return loadFolder(folder, modelId); };
    std::shared_ptr<FireRedVADModel> model = co_await Platform::Async::offload(pool, std::move(load));
    if (progressHandler)
        progressHandler(1.0, "Ready");
    co_return model;
}

std::shared_ptr<FireRedVADModel> FireRedVADModel::fromLocal(const std::string& path) { return loadFolder(path, path); }

std::shared_ptr<FireRedVADModel> FireRedVADModel::loadFolder(const fs::path& folder, const std::string& modelId)
{
    const fs::path modelPath = folder / compiledFolderName;
    std::error_code error;
    if (!fs::exists(modelPath, error))
        throw AudioCommon::AudioModelError::modelLoadFailed(modelId, "CoreML model not found at " + modelPath.string());
    registerFireRedVADArchitecture();
    // The runtime's own error reaches the caller as it stands.
    auto compiled
        = Platform::ModelRuntime::MLModel::load(modelPath, Platform::ModelRuntime::MLComputeUnits::cpuAndNeuralEngine);
    return std::make_shared<FireRedVADModel>(std::move(compiled));
}

FireRedVADModel::FireRedVADModel(std::unique_ptr<Platform::ModelRuntime::MLModel> coremlModel)
    : m_coremlModel(std::move(coremlModel))
{
}

FireRedVADModel::~FireRedVADModel() = default;

std::vector<SpeechSegment> FireRedVADModel::detectSpeech(std::span<const float> audio, int sampleRate)
{
    std::vector<float> converted;
    if (sampleRate != KaldiFbankExtractor::sampleRate) {
        converted = AudioCommon::AudioFileLoader::resample(audio, sampleRate, KaldiFbankExtractor::sampleRate);
        audio = converted;
    }
    const std::vector<float> features = m_featureExtractor.extract(audio);
    if (features.empty())
        return {};
    return detectInFrames(features, static_cast<int>(features.size() / KaldiFbankExtractor::nMels));
}

std::vector<SpeechSegment> FireRedVADModel::detectSpeechFromFeatures(std::span<const float> features)
{
    if (features.size() < static_cast<std::size_t>(KaldiFbankExtractor::nMels))
        return {};
    return detectInFrames(features, static_cast<int>(features.size() / KaldiFbankExtractor::nMels));
}

std::vector<SpeechSegment> FireRedVADModel::detectInFrames(std::span<const float> features, int frames)
{
    std::vector<float> probabilities;
    probabilities.reserve(static_cast<std::size_t>(frames));
    for (int start = 0; start < frames; start += maxFramesPerCall) {
        const int count = std::min(maxFramesPerCall, frames - start);
        const std::vector<float> block
            = infer(features.subspan(static_cast<std::size_t>(start) * KaldiFbankExtractor::nMels), count);
        if (block.empty())
            // Silence in place of a failed block keeps the later blocks at their times.
            probabilities.insert(probabilities.end(), static_cast<std::size_t>(count), 0.0f);
        else
            probabilities.insert(probabilities.end(), block.begin(), block.end());
    }
    const std::vector<float> smoothed = smoothProbabilities(probabilities, smoothWindowSize);
    return probabilitiesToSegments(smoothed, speechThreshold, frameShiftSeconds, minSpeechDuration, minSilenceDuration);
}

std::vector<float> FireRedVADModel::infer(std::span<const float> features, int frameCount)
{
    try {
        MLMultiArray input({ 1, frameCount, KaldiFbankExtractor::nMels }, MLMultiArrayDataType::float32);
        std::span<float> values = input.float32Values();
        std::copy_n(features.begin(), std::min(values.size(), features.size()), values.begin());
        const auto result = m_coremlModel->prediction(FireRedVADInput(std::move(input)));
        const MLFeatureValue* value = result.featureValue("probabilities");
        const MLMultiArray* output = value ? value->multiArrayValue() : nullptr;
        if (!output || output->shape().size() != 3 || output->shape()[1] < frameCount)
            return {};
        std::vector<float> probabilities(static_cast<std::size_t>(frameCount));
        for (int i = 0; i < frameCount; ++i) {
            const std::int64_t index[] = { 0, i, 0 };
            probabilities[static_cast<std::size_t>(i)] = output->floatValue(output->linearIndex(index));
        }
        return probabilities;
    } catch (...) {
        // Detection never throws: a block the runtime fails on is heard as silence (detectInFrames), so a
        // fault in one call does not lose the speech found in the others.
        return {};
    }
}

std::vector<float> FireRedVADModel::smoothProbabilities(std::span<const float> probabilities, int windowSize)
{
    const auto count = static_cast<int>(probabilities.size());
    if (windowSize <= 1 || windowSize >= count)
        return { probabilities.begin(), probabilities.end() };
    const int half = windowSize / 2;
    std::vector<float> smoothed(probabilities.size());
    for (int t = 0; t < count; ++t) {
        const int first = std::max(0, t - half);
        const int last = std::min(count - 1, t + half);
        float sum = 0.0f;
        for (int i = first; i <= last; ++i)
            sum += probabilities[static_cast<std::size_t>(i)];
        smoothed[static_cast<std::size_t>(t)] = sum / static_cast<float>(last - first + 1);
    }
    return smoothed;
}

std::vector<SpeechSegment> FireRedVADModel::probabilitiesToSegments(std::span<const float> probabilities,
    float threshold, float frameShift, float minSpeechDuration, float minSilenceDuration)
{
    std::vector<SpeechSegment> regions;
    const auto count = static_cast<int>(probabilities.size());
    int start = -1;
    // One step past the last frame closes a region that lasts to the end.
    for (int i = 0; i <= count; ++i) {
        const bool speech = i < count && probabilities[static_cast<std::size_t>(i)] >= threshold;
        if (speech && start < 0) {
            start = i;
        } else if (!speech && start >= 0) {
            const float begin = frameShift * static_cast<float>(start);
            const float end = frameShift * static_cast<float>(i);
            if (end - begin >= minSpeechDuration)
                regions.push_back({ begin, end });
            start = -1;
        }
    }
    std::vector<SpeechSegment> joined;
    for (const SpeechSegment& region : regions) {
        if (!joined.empty() && region.startTime - joined.back().endTime < minSilenceDuration)
            joined.back().endTime = region.endTime;
        else
            joined.push_back(region);
    }
    return joined;
}

} // namespace SpeechVAD

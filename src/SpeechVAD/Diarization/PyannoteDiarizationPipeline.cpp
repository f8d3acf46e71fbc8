// PyannoteDiarizationPipeline.cpp - windows, segmentation, clean-audio embeddings, clustering and the
// reconstruction of segments.
#include "SpeechVAD/Diarization/PyannoteDiarizationPipeline.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "Platform/Async/Offload.h"
#include "Platform/Tensor/Tensor.h"
#include "SpeechVAD/Diarization/DiarizationHelpers.h"
#include "SpeechVAD/PostedDownloadProgress.h"
#include "SpeechVAD/PublishedSpeakerModels.h"
#include "SpeechVAD/Segmentation/PowersetToMultilabel.h"
#include "SpeechVAD/SafetensorsWeights.h"
#include "SpeechVAD/Segmentation/SegmentationModel.h"
#include "SpeechVAD/VAD/SileroVADModel.h"
#include "SpeechVAD/VAD/VADConfig.h"
#include "SpeechVAD/Speaker/WeSpeakerModel.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace SpeechVAD {

using AudioCommon::DiarizedSegment;
using AudioCommon::SpeechSegment;
using Platform::Tensor::Tensor;

namespace {

    constexpr int localSpeakers = 3;

    struct WindowProbs {
        std::int64_t startSample = 0;
        std::int64_t endSample = 0;
        std::array<std::vector<float>, localSpeakers> tracks;
    };

    // A local speaker's embedding in one window; clustered as it is, so it is the clustering's item.
    using WindowSpeakerEmbedding = DiarizationHelpers::ClusterItem;

    struct Region {
        float start;
        float end;
    };

    // Hysteresis over one track: opens at >= onset, closes at the first frame below offset.
    std::vector<Region> binarizeTrack(const std::vector<float>& track, float onset, float offset)
    {
        std::vector<Region> regions;
        const float step = PyannoteDiarizationPipeline::frameStep;
        bool active = false;
        float start = 0;
        for (std::size_t j = 0; j < track.size(); ++j) {
            const float time = static_cast<float>(j) * step;
            if (!active) {
                if (track[j] >= onset) {
                    active = true;
                    start = time;
                }
            } else if (track[j] < offset) {
                regions.push_back({ start, time });
                active = false;
            }
        }
        if (active)
            regions.push_back({ start, static_cast<float>(track.size()) * step });
        return regions;
    }

} // namespace

Platform::Async::Task<std::shared_ptr<PyannoteDiarizationPipeline>> PyannoteDiarizationPipeline::fromPretrained(
    Platform::Async::WorkQueue& pool, std::string segModelId, std::optional<std::string> embModelId,
    WeSpeakerEngine embeddingEngine, bool useVADFilter, ProgressHandler progressHandler,
    std::optional<std::string> endpoint)
{
    namespace fs = std::filesystem;
    Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
    Platform::Async::MainLoop& loop = self.context()->loop();
    const auto report = [progressHandler](double fraction, const std::string& status) {
        if (progressHandler)
            progressHandler(fraction, status);
    };

    report(0.0, "Downloading segmentation model...");
    AudioCommon::HuggingFaceDownloader::ProgressHandler downloadProgress
        = postedDownloadProgress(loop, progressHandler, 0.3, "Downloading segmentation weights...");
    std::function<void()> preparing;
    if (progressHandler)
        preparing = [&loop, progressHandler] {
            loop.post([progressHandler] { progressHandler(0.3, "Preparing segmentation model..."); });
        };
    auto loadSegmentation = [segModelId, downloadProgress, preparing, endpoint] {
        if (auto published = publishedSpeakerCheckpoint(segModelId))
            return SegmentationModel::load(
                installSpeakerCheckpoint(segModelId, *published, endpoint, downloadProgress, preparing));
        const fs::path folder
            = AudioCommon::HuggingFaceDownloader::getCacheDirectory(segModelId, WeSpeakerModel::cacheFolderName);
        AudioCommon::HuggingFaceDownloader::downloadWeights(segModelId, folder, {}, downloadProgress, {}, endpoint);
        return SegmentationModel::load(folder);
    };
    std::shared_ptr<SegmentationModel> segmentation
        = co_await Platform::Async::offload(pool, std::move(loadSegmentation));

    report(0.3, "Downloading speaker embedding model...");
    WeSpeakerModel::ProgressHandler embeddingProgress;
    if (progressHandler)
        embeddingProgress
            = [progressHandler](double f, const std::string& text) { progressHandler(0.3 + f * 0.4, text); };
    std::shared_ptr<WeSpeakerModel> embedding
        = co_await WeSpeakerModel::fromPretrained(pool, embModelId, embeddingEngine, embeddingProgress, endpoint);

    std::shared_ptr<SileroVADModel> vad;
    if (useVADFilter) {
        report(0.7, "Downloading VAD filter model...");
        SileroVADModel::ProgressHandler vadProgress;
        if (progressHandler)
            vadProgress
                = [progressHandler](double f, const std::string& text) { progressHandler(0.7 + f * 0.25, text); };
        vad = co_await SileroVADModel::fromPretrained(pool, std::nullopt, SileroVADEngine::mlx, vadProgress, endpoint);
    }
    report(1.0, "Ready");
    co_return std::make_shared<PyannoteDiarizationPipeline>(
        std::move(segmentation), std::move(embedding), std::move(vad));
}

PyannoteDiarizationPipeline::PyannoteDiarizationPipeline(std::shared_ptr<SegmentationModel> segmentationModel,
    std::shared_ptr<AudioCommon::SpeakerEmbeddingModel> embeddingModel, std::shared_ptr<SileroVADModel> vadModel)
    : m_segmentationModel(std::move(segmentationModel))
    , m_segConfig(SegmentationConfig::defaultConfig())
    , m_embedder(std::move(embeddingModel))
    , m_embeddingModel(std::dynamic_pointer_cast<WeSpeakerModel>(m_embedder))
    , m_vadModel(std::move(vadModel))
{
}

PyannoteDiarizationPipeline::~PyannoteDiarizationPipeline() = default;

DiarizationResult PyannoteDiarizationPipeline::diarize(
    std::span<const float> input, int sampleRate, const DiarizationConfig& config)
{
    const int rate = m_segConfig.sampleRate;
    std::vector<float> x = sampleRate == rate || input.empty()
        ? std::vector<float>(input.begin(), input.end())
        : AudioCommon::AudioFileLoader::resample(input, sampleRate, rate);

    std::vector<SpeechSegment> speechList;
    if (m_vadModel) {
        speechList = m_vadModel->detectSpeech(x, rate, VADConfig::sileroDefault);
        if (speechList.empty())
            return {};
    }
    const auto n = static_cast<std::int64_t>(x.size());
    if (n == 0)
        return {};
    const auto windowLength = static_cast<std::int64_t>(static_cast<double>(rate) * 10.0);

    std::vector<WindowProbs> windows;
    if (windowLength >= n) {
        windows.push_back({ 0, n, {} });
    } else {
        const std::int64_t step = windowLength / 2;
        std::int64_t lastEnd = 0;
        for (std::int64_t start = 0; start + windowLength <= n; start += step) {
            windows.push_back({ start, start + windowLength, {} });
            lastEnd = start + windowLength;
        }
        if (lastEnd < n)
            windows.push_back({ n - windowLength, n, {} });
    }

    std::vector<float> buffer(static_cast<std::size_t>(windowLength));
    for (auto& window : windows) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        std::copy(x.begin() + window.startSample, x.begin() + window.endSample, buffer.begin());
        const Tensor activity
            = powersetToMultilabel((*m_segmentationModel)(Tensor::fromVector(buffer, { 1, 1, windowLength })));
        const auto values = activity.toFloats();
        const auto frames = static_cast<std::size_t>(activity.shape()[1]);
        for (int k = 0; k < localSpeakers; ++k) {
            window.tracks[k].resize(frames);
            for (std::size_t j = 0; j < frames; ++j)
                window.tracks[k][j] = values[j * localSpeakers + static_cast<std::size_t>(k)];
        }
    }

    std::vector<WindowSpeakerEmbedding> embeddings;
    const auto rateF = static_cast<float>(rate);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& window = windows[i];
        const auto frames = static_cast<std::int64_t>(window.tracks[0].size());
        for (int k = 0; k < localSpeakers; ++k) {
            std::vector<float> clean;
            for (const auto& region : binarizeTrack(window.tracks[k], config.onset, config.offset)) {
                const auto first = static_cast<std::int64_t>(region.start / frameStep);
                const auto last = std::min(frames, static_cast<std::int64_t>(region.end / frameStep));
                for (std::int64_t v = std::max<std::int64_t>(first, 0); v < last; ++v) {
                    bool othersTalk = false;
                    for (int other = 0; other < localSpeakers; ++other)
                        othersTalk = othersTalk || (other != k && window.tracks[other][v] >= config.offset);
                    if (othersTalk)
                        continue;
                    const std::int64_t from
                        = window.startSample + static_cast<std::int64_t>(static_cast<float>(v) * frameStep * rateF);
                    const std::int64_t to = std::min(n,
                        window.startSample + static_cast<std::int64_t>(static_cast<float>(v + 1) * frameStep * rateF));
                    if (from < to)
                        clean.insert(clean.end(), x.begin() + from, x.begin() + to);
                }
            }
            if (static_cast<std::int64_t>(clean.size()) >= rate / 2)
                embeddings.push_back({ static_cast<int>(i), k, m_embedder->embed(clean, rate) });
        }
    }
    if (embeddings.empty())
        return {};

    const auto clustering = DiarizationHelpers::agglomerativeClustering(embeddings, config.clusteringThreshold);
    std::vector<std::array<int, localSpeakers>> labelOf(windows.size(), { -1, -1, -1 });
    for (std::size_t item = 0; item < embeddings.size(); ++item)
        labelOf[static_cast<std::size_t>(embeddings[item].windowIndex)][embeddings[item].localSpeakerId]
            = clustering.labels[item];

    std::vector<DiarizedSegment> emitted;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& window = windows[i];
        const float ws = static_cast<float>(window.startSample) / rateF;
        const float we = static_cast<float>(window.endSample) / rateF;
        const float lower = i == 0 ? 0.0f : (ws + static_cast<float>(windows[i - 1].endSample) / rateF) * 0.5f;
        const float upper = i + 1 == windows.size()
            ? static_cast<float>(n) / rateF
            : (we + static_cast<float>(windows[i + 1].startSample) / rateF) * 0.5f;
        for (int k = 0; k < localSpeakers; ++k) {
            const int label = labelOf[i][k];
            if (label < 0)
                continue;
            for (const auto& region : binarizeTrack(window.tracks[k], config.onset, config.offset)) {
                const float end = std::min({ we, ws + region.end, upper });
                const float start = std::max(lower, ws + region.start);
                const float duration = end - start;
                if (!(duration >= config.minSpeechDuration))
                    continue;
                if (speechList.empty()) {
                    emitted.push_back({ start, end, label });
                    continue;
                }
                if (!(duration > 0))
                    continue;
                float covered = 0, hullStart = 0, hullEnd = 0;
                bool any = false;
                for (const auto& speech : speechList) {
                    const float pieceStart = std::max(speech.startTime, start);
                    const float pieceEnd = std::min(speech.endTime, end);
                    if (!(pieceEnd > pieceStart))
                        continue;
                    covered += pieceEnd - pieceStart;
                    hullStart = any ? std::min(hullStart, pieceStart) : pieceStart;
                    hullEnd = any ? std::max(hullEnd, pieceEnd) : pieceEnd;
                    any = true;
                }
                if (!any || !(covered / duration >= 0.5f) || !(hullEnd - hullStart >= config.minSpeechDuration))
                    continue;
                emitted.push_back({ hullStart, hullEnd, label });
            }
        }
    }

    std::stable_sort(emitted.begin(), emitted.end(),
        [](const DiarizedSegment& a, const DiarizedSegment& b) { return a.startTime < b.startTime; });
    // Speaker k after renumbering is the k-th smallest label that kept a segment; its centroid goes with
    // it, also when an earlier cluster lost all its segments.
    std::vector<int> survivingLabels;
    for (const auto& segment : emitted)
        survivingLabels.push_back(segment.speakerId);
    std::sort(survivingLabels.begin(), survivingLabels.end());
    survivingLabels.erase(std::unique(survivingLabels.begin(), survivingLabels.end()), survivingLabels.end());

    DiarizationResult result;
    result.segments
        = DiarizationHelpers::mergeSegments(DiarizationHelpers::remapSpeakerIds(emitted), config.minSilenceDuration);
    std::vector<int> ids;
    for (const auto& segment : result.segments)
        ids.push_back(segment.speakerId);
    std::sort(ids.begin(), ids.end());
    result.numSpeakers = static_cast<int>(std::unique(ids.begin(), ids.end()) - ids.begin());
    for (int k = 0; k < result.numSpeakers; ++k)
        result.speakerEmbeddings.push_back(clustering.centroids[static_cast<std::size_t>(survivingLabels[k])]);
    return result;
}

std::vector<DiarizedSegment> PyannoteDiarizationPipeline::diarize(std::span<const float> audio, int sampleRate)
{
    return diarize(audio, sampleRate, DiarizationConfig::defaultConfig()).segments;
}

std::vector<SpeechSegment> PyannoteDiarizationPipeline::extractSpeaker(std::span<const float> audio, int sampleRate,
    std::span<const float> targetEmbedding, const DiarizationConfig& config)
{
    const auto result = diarize(audio, sampleRate, config);
    if (result.numSpeakers <= 0)
        return {};
    std::size_t best = 0;
    float bestSimilarity = -1.0f;
    for (std::size_t j = 0; j < result.speakerEmbeddings.size(); ++j) {
        const float similarity = WeSpeakerModel::cosineSimilarity(result.speakerEmbeddings[j], targetEmbedding);
        if (similarity > bestSimilarity) {
            bestSimilarity = similarity;
            best = j;
        }
    }
    std::vector<SpeechSegment> segments;
    for (const auto& segment : result.segments)
        if (segment.speakerId == static_cast<int>(best))
            segments.push_back({ segment.startTime, segment.endTime });
    return segments;
}

std::vector<SpeechSegment> PyannoteDiarizationPipeline::extractSpeaker(
    std::span<const float> audio, int sampleRate, std::span<const float> targetEmbedding)
{
    return extractSpeaker(audio, sampleRate, targetEmbedding, DiarizationConfig::defaultConfig());
}

} // namespace SpeechVAD

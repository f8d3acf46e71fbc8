// VentriqPipeline.cpp - construction, model loading and transcription of the Whisper facade.
#include "Ventriq/VentriqPipeline.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/Offload.h"
#include "Platform/Hub/HubClient.h"
#include "Ventriq/AudioEncoder.h"
#include "Ventriq/AudioProcessor.h"
#include "Ventriq/Constants.h"
#include "Ventriq/FeatureExtractor.h"
#include "Ventriq/Logging.h"
#include "Ventriq/ModelUtilities.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/SegmentSeeker.h"
#include "Ventriq/TextDecoder.h"
#include "Ventriq/TextDecoderContextPrefill.h"
#include "Ventriq/TokenizerLoading.h"
#include "Ventriq/TranscribeTask.h"
#include "Ventriq/WhisperError.h"
#include "Ventriq/WhisperMLModel.h"

#include <chrono>
#include <cstdio>

namespace Ventriq {

namespace {

    double pipelineSecondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::string pipelineSeconds(double seconds)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", seconds);
        return text;
    }

} // namespace

VentriqPipeline::VentriqPipeline(const VentriqConfig& config)
    : m_modelCompute(config.computeOptions ? *config.computeOptions : ModelComputeOptions())
    , m_audioProcessor(config.audioProcessor ? config.audioProcessor : std::make_shared<AudioProcessor>())
    , m_featureExtractor(config.featureExtractor ? config.featureExtractor : std::make_shared<FeatureExtractor>())
    , m_audioEncoder(config.audioEncoder ? config.audioEncoder : std::make_shared<AudioEncoder>())
    , m_textDecoder(config.textDecoder ? config.textDecoder : std::make_shared<TextDecoder>())
    , m_segmentSeeker(config.segmentSeeker ? config.segmentSeeker : std::make_shared<SegmentSeeker>())
    , m_tokenizerFolder(config.tokenizerFolder ? config.tokenizerFolder : config.downloadBase)
    , m_useBackgroundDownloadSession(config.useBackgroundDownloadSession)
    , m_worker(1, "org.tavrin.ventriq.pipeline")
{
    if (config.logitsFilters)
        m_textDecoder->setLogitsFilters(*config.logitsFilters);
    if (config.audioInputConfig)
        setAudioInputConfig(*config.audioInputConfig);
    setVoiceActivityDetector(config.voiceActivityDetector);
    Logging::shared().setLogLevel(config.verbose ? config.logLevel : Logging::LogLevel::none);
}

VentriqPipeline::~VentriqPipeline()
{
    // A recording must not outlive the facade that started it.
    m_audioProcessor->stopCapture();
}

void VentriqPipeline::prepare(const VentriqConfig& config)
{
    m_modelFolder = resolveModelFolder(m_modelFolder, config.model, config.downloadBase, config.modelRepo,
        config.modelToken, config.modelFolder, config.download, std::string(Constants::modelSupportConfigFileName),
        config.modelEndpoint.value_or(std::string(Constants::defaultModelEndpoint)), m_useBackgroundDownloadSession);
    if (config.prewarm.value_or(false)) {
        Logging::info("Prewarming models...");
        loadModels(true);
    }
    if (config.load.value_or(config.modelFolder.has_value())) {
        Logging::info("Loading models...");
        loadModels(false);
    }
}

void VentriqPipeline::loadModels(bool prewarmMode)
{
    try {
        loadModelsOrThrow(prewarmMode);
    } catch (...) {
        // Nothing is loading any more: report the failure's end state, not work in progress.
        setModelState(ModelState::unloaded);
        throw;
    }
}

void VentriqPipeline::loadModelsOrThrow(bool prewarmMode)
{
    setModelState(prewarmMode ? ModelState::prewarming : ModelState::loading);
    const auto start = std::chrono::steady_clock::now();
    if (!m_modelFolder)
        throw WhisperError::modelsUnavailable("Model folder is not set.");
    Logging::debug(
        "Loading models from " + m_modelFolder->string() + " with prewarmMode: " + (prewarmMode ? "true" : "false"));

    Networks::registerWhisperArchitectures();
    const auto melUrl = ModelUtilities::detectModelURL(*m_modelFolder, "MelSpectrogram");
    const auto encoderUrl = ModelUtilities::detectModelURL(*m_modelFolder, "AudioEncoder");
    const auto decoderUrl = ModelUtilities::detectModelURL(*m_modelFolder, "TextDecoder");
    const auto prefillUrl = ModelUtilities::detectModelURL(*m_modelFolder, "TextDecoderContextPrefill");
    for (const auto& url : { melUrl, encoderUrl, decoderUrl })
        if (!std::filesystem::exists(url))
            throw WhisperError::modelsUnavailable("Model file not found at " + url.string());

    if (auto* mel = dynamic_cast<WhisperMLModel*>(m_featureExtractor.get())) {
        Logging::debug("Loading feature extractor");
        mel->loadModel(melUrl, m_modelCompute.melCompute, prewarmMode);
        Logging::debug("Loaded feature extractor");
    }
    if (std::filesystem::exists(prefillUrl)) {
        Logging::debug("Loading text decoder prefill data");
        m_textDecoder->setPrefillData(std::make_shared<TextDecoderContextPrefill>());
        if (auto prefill = m_textDecoder->prefillData())
            prefill->loadModel(prefillUrl, m_modelCompute.prefillCompute, prewarmMode);
        Logging::debug("Loaded text decoder prefill data");
    }
    if (auto* decoder = dynamic_cast<WhisperMLModel*>(m_textDecoder.get())) {
        Logging::debug("Loading text decoder");
        const auto begin = std::chrono::steady_clock::now();
        decoder->loadModel(decoderUrl, m_modelCompute.textDecoderCompute, prewarmMode);
        const double seconds = pipelineSecondsSince(begin);
        std::lock_guard lock(m_timingsLock);
        (prewarmMode ? m_currentTimings.decoderSpecializationTime : m_currentTimings.decoderLoadTime) = seconds;
        Logging::debug("Loaded text decoder in " + pipelineSeconds(seconds) + "s");
    }
    if (auto* encoder = dynamic_cast<WhisperMLModel*>(m_audioEncoder.get())) {
        Logging::debug("Loading audio encoder");
        const auto begin = std::chrono::steady_clock::now();
        encoder->loadModel(encoderUrl, m_modelCompute.audioEncoderCompute, prewarmMode);
        const double seconds = pipelineSecondsSince(begin);
        std::lock_guard lock(m_timingsLock);
        (prewarmMode ? m_currentTimings.encoderSpecializationTime : m_currentTimings.encoderLoadTime) = seconds;
        Logging::debug("Loaded audio encoder in " + pipelineSeconds(seconds) + "s");
    }

    if (prewarmMode) {
        setModelState(ModelState::prewarmed);
        std::lock_guard lock(m_timingsLock);
        m_currentTimings.prewarmLoadTime = pipelineSecondsSince(start);
        return;
    }
    loadTokenizerIfNeeded();
    setModelState(ModelState::loaded);
    double loading = 0;
    {
        std::lock_guard lock(m_timingsLock);
        m_currentTimings.modelLoading = pipelineSecondsSince(start) + m_currentTimings.prewarmLoadTime;
        loading = m_currentTimings.modelLoading;
    }
    Logging::info("Loaded models for whisper size: " + std::string(description(m_modelVariant)) + " in "
        + pipelineSeconds(loading) + "s");
}

void VentriqPipeline::loadTokenizerIfNeeded()
{
    if (m_tokenizer) {
        Logging::debug("Tokenizer already exists on Ventriq, skipping load");
        return;
    }
    const auto logitsSize = m_textDecoder->logitsSize();
    const auto embedSize = m_audioEncoder->embedSize();
    if (!logitsSize || !embedSize)
        throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    m_textDecoder->setIsModelMultilingual(*logitsSize != 51864);
    m_modelVariant = detectModelVariant(*logitsSize, *embedSize);
    Logging::debug("Loading tokenizer for " + std::string(description(m_modelVariant)));
    const auto start = std::chrono::steady_clock::now();
    // The model folder, then the tokenizer's repository laid out below it as the hub client keeps one.
    std::vector<std::filesystem::path> searchPaths;
    if (m_modelFolder) {
        searchPaths.push_back(*m_modelFolder);
        searchPaths.push_back(
            Platform::Hub::HubClient(*m_modelFolder).localRepoLocation(tokenizerRepository(m_modelVariant)));
    }
    auto tokenizer = loadTokenizer(m_modelVariant, m_tokenizerFolder, searchPaths, m_useBackgroundDownloadSession);
    double seconds = pipelineSecondsSince(start);
    {
        std::lock_guard lock(m_timingsLock);
        m_currentTimings.tokenizerLoadTime = seconds;
    }
    m_tokenizer = std::move(tokenizer);
    m_textDecoder->setTokenizer(m_tokenizer);
    Logging::debug("Loaded tokenizer in " + pipelineSeconds(seconds) + "s");
}

void VentriqPipeline::unloadModels()
{
    setModelState(ModelState::unloading);
    if (auto* mel = dynamic_cast<WhisperMLModel*>(m_featureExtractor.get()))
        mel->unloadModel();
    if (auto* encoder = dynamic_cast<WhisperMLModel*>(m_audioEncoder.get()))
        encoder->unloadModel();
    if (auto* decoder = dynamic_cast<WhisperMLModel*>(m_textDecoder.get()))
        decoder->unloadModel();
    setModelState(ModelState::unloaded);
    Logging::info("Unloaded all models");
}

void VentriqPipeline::clearState()
{
    m_audioProcessor->stopCapture();
    std::lock_guard lock(m_timingsLock);
    m_currentTimings = TranscriptionTimings();
}

void VentriqPipeline::setLoggingCallback(Logging::LoggingCallback callback)
{
    Logging::shared().setLoggingCallback(std::move(callback));
}

ModelState VentriqPipeline::modelState() const { return m_modelState; }

void VentriqPipeline::setModelStateCallback(ModelStateCallback callback) { m_modelStateCallback = std::move(callback); }

TranscriptionTimings VentriqPipeline::currentTimings() const
{
    std::lock_guard lock(m_timingsLock);
    return m_currentTimings;
}

void VentriqPipeline::setModelState(ModelState state)
{
    const auto previous = m_modelState;
    m_modelState = state;
    if (m_modelStateCallback)
        m_modelStateCallback(previous, state);
}

Platform::Async::Task<std::vector<std::shared_ptr<TranscriptionResult>>> VentriqPipeline::transcribe(
    std::vector<float> audioArray, std::optional<DecodingOptions> options, TranscriptionCallback callback,
    SegmentDiscoveryCallback segmentCallback)
{
    const auto window = m_featureExtractor->windowSamples().value_or(Constants::defaultWindowSamples);
    if (takesChunkedRoad(audioArray.size(), options, window)) {
        auto chunked = transcribeInChunks(std::move(audioArray), *options, std::move(callback), window);
        std::vector<std::shared_ptr<TranscriptionResult>> results = co_await chunked;
        logResultsIfVerbose(results, options);
        co_return results;
    }
    if (!segmentCallback)
        segmentCallback = segmentDiscoveryCallback();
    // A caller that is already cancelled starts nothing, and leaves a fresh progress object behind.
    Platform::Async::TaskHandle caller = co_await Platform::Async::currentTask();
    if (caller.isCancelled()) {
        replaceProgress();
        throw Platform::Async::CancellationError();
    }
    // On the worker, so that concurrent callers load the models once and see the tokenizer the load made.
    // The worker is joined before the stages go, so it may use them through `this`.
    auto work = [this, audio = std::move(audioArray), options, callback, segmentCallback]() mutable {
        if (modelState() != ModelState::loaded)
            loadModels(false);
        if (!m_tokenizer)
            throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
        auto task = std::make_shared<TranscribeTask>(currentTimings(), addTranscriptionProgress(), nullptr,
            m_audioEncoder, m_featureExtractor, m_segmentSeeker, m_textDecoder, m_tokenizer);
        if (segmentCallback)
            task->setSegmentDiscoveryCallback(
                [segmentCallback](const std::vector<TranscriptionSegment>& segments) { segmentCallback(0, segments); });
        auto result = task->run(std::move(audio), options, callback);
        if (result && options && options->verbose)
            result->logTimings();
        // Here rather than back on the caller's loop, so that the next run on this worker adds its child
        // to the fresh object and not to the finished one about to be dropped.
        replaceProgress(true);
        return result;
    };
    std::shared_ptr<TranscriptionResult> result;
    try {
        result = co_await Platform::Async::offload(
            m_worker, std::move(work), Platform::Async::WorkPriority::userInitiated);
    } catch (const Platform::Async::CancellationError&) {
        replaceProgress();
        throw;
    }
    std::vector<std::shared_ptr<TranscriptionResult>> results { result };
    logResultsIfVerbose(results, options);
    co_return results;
}

void VentriqPipeline::didLoadAudio(double seconds)
{
    std::lock_guard lock(m_timingsLock);
    m_currentTimings.audioLoading = seconds;
}

} // namespace Ventriq

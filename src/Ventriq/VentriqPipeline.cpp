// VentriqPipeline.cpp - construction, model loading and transcription of the Whisper facade.
#include "Ventriq/VentriqPipeline.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/Offload.h"
#include "Platform/Async/StopOnCancel.h"
#include "Platform/Async/Timing.h"
#include "Platform/Hub/HubClient.h"
#include "Ventriq/Stages/AudioEncoder.h"
#include "Ventriq/Audio/AudioProcessor.h"
#include "Ventriq/Tokenizer/Constants.h"
#include "Ventriq/Stages/FeatureExtractor.h"
#include "CorvaneCore/Logging.h"
#include "CorvaneCore/ModelUtilities.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Segments/SegmentSeeker.h"
#include "Ventriq/Decoding/TextDecoder.h"
#include "Ventriq/Decoding/TextDecoderContextPrefill.h"
#include "Ventriq/Tokenizer/TokenizerLoading.h"
#include "Ventriq/Transcription/TranscribeTask.h"
#include "Ventriq/Results/WhisperError.h"
#include "Ventriq/Transcription/WhisperLanguageDetection.h"
#include "Ventriq/Stages/WhisperMLModel.h"

#include <chrono>
#include <cstdio>
#include <span>

using CorvaneCore::Logging;
using CorvaneCore::ModelState;

namespace Ventriq {

using Platform::Async::elapsedSeconds;
namespace {

    // Two decimals for the log lines, so 1.239 becomes "1.24". snprintf never writes past the 32
    // bytes of the buffer; a longer number would be cut off.
    std::string pipelineSeconds(double seconds)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", seconds);
        return text;
    }

} // namespace

// Each stage is the one given in the config or a new default one, and the tokenizer folder falls
// back to the download base. The model folder stays empty until prepare() sets it. The worker gets
// a single thread, so loads, transcriptions and detections queued on it run one after another and
// never side by side.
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
    // Applies to whichever decoder the initializer list chose, so filters from the config are also
    // set on a decoder the caller supplied.
    if (config.logitsFilters)
        m_textDecoder->setLogitsFilters(*config.logitsFilters);
    if (config.audioInputConfig)
        setAudioInputConfig(*config.audioInputConfig);
    setVoiceActivityDetector(config.voiceActivityDetector);
    // The log is shared by the whole process, so the level chosen by the facade built last holds
    // for all of them.
    Logging::shared().setLogLevel(config.verbose ? config.logLevel : Logging::LogLevel::none);
}

VentriqPipeline::~VentriqPipeline()
{
    // A recording must not outlive the facade that started it.
    audioProcessor()->stopCapture();
}

// Prewarming and loading are separate choices: with both on, the models go through two passes,
// first checked and then loaded. With neither, only the folder is resolved, and the first
// transcription or language detection does the loading.
void VentriqPipeline::prepare(const VentriqConfig& config)
{
    // The folder has to be set before either pass below, because loadModelsOrThrow() reads it back
    // through modelFolder() and throws when it is empty.
    setModelFolder(resolveModelFolder(modelFolder(), config.model, config.downloadBase, config.modelRepo,
        config.modelToken, config.modelFolder, config.download, std::string(Constants::modelSupportConfigFileName),
        config.modelEndpoint.value_or(std::string(Constants::defaultModelEndpoint)), m_useBackgroundDownloadSession));
    if (config.prewarm.value_or(false)) {
        Logging::info("Prewarming models...");
        loadModels(true);
    }
    // When the config leaves `load` unset, a given model folder decides: with a folder the models
    // load now, without one they wait for the first call that needs them. An explicit true or
    // false overrides this.
    if (config.load.value_or(config.modelFolder.has_value())) {
        Logging::info("Loading models...");
        loadModels(false);
    }
}

// Wraps loadModelsOrThrow() so that every exit by exception passes through one place. With no
// folder set, for example, the state callback hears unloaded to loading, then loading to unloaded,
// and the caller gets modelsUnavailable.
void VentriqPipeline::loadModels(bool prewarmMode)
{
    try {
        loadModelsOrThrow(prewarmMode);
    } catch (...) {
        // Nothing is loading any more: report the failure's end state, not work in progress.
        setModelState(ModelState::unloaded);
        // A bare rethrow keeps the exception's own type, so callers can still catch WhisperError
        // or an error of the model loader.
        throw;
    }
}

// Runs one pass over the model files. Both modes take the same path through the four models; they
// part in the flag handed to each loadModel(), in the timing fields they fill and in the ending,
// where a prewarm pass returns before the tokenizer.
void VentriqPipeline::loadModelsOrThrow(bool prewarmMode)
{
    setModelState(prewarmMode ? ModelState::prewarming : ModelState::loading);
    const auto start = std::chrono::steady_clock::now();
    // The values of this pass: the host may replace any of them meanwhile.
    const auto folder = modelFolder();
    const auto compute = modelCompute();
    const auto featureExtractor = this->featureExtractor();
    const auto textDecoder = this->textDecoder();
    const auto audioEncoder = this->audioEncoder();
    if (!folder)
        throw WhisperError::modelsUnavailable("Model folder is not set.");
    Logging::debug(
        "Loading models from " + folder->string() + " with prewarmMode: " + (prewarmMode ? "true" : "false"));

    // Reached in each pass that has a folder, so registering has to stand being repeated, as when
    // a prewarm pass is followed by a load pass.
    Networks::registerWhisperArchitectures();
    const auto melUrl = CorvaneCore::ModelUtilities::detectModelURL(*folder, "MelSpectrogram");
    const auto encoderUrl = CorvaneCore::ModelUtilities::detectModelURL(*folder, "AudioEncoder");
    const auto decoderUrl = CorvaneCore::ModelUtilities::detectModelURL(*folder, "TextDecoder");
    const auto prefillUrl = CorvaneCore::ModelUtilities::detectModelURL(*folder, "TextDecoderContextPrefill");
    // The prefill file is left out of this check on purpose of the flow below: it is optional and
    // is simply skipped when absent. The other three are checked before any loading starts, so a
    // missing encoder is reported without first loading the decoder.
    for (const auto& url : { melUrl, encoderUrl, decoderUrl })
        if (!std::filesystem::exists(url))
            throw WhisperError::modelsUnavailable("Model file not found at " + url.string());

    // Only stages that are also a WhisperMLModel are loaded here. A host's own stage that is not
    // one is passed over, yet its model file must still exist, because the check above does not
    // look at the stage's type.
    if (auto* mel = dynamic_cast<WhisperMLModel*>(featureExtractor.get())) {
        Logging::debug("Loading feature extractor");
        mel->loadModel(melUrl, compute.melCompute, prewarmMode);
        Logging::debug("Loaded feature extractor");
    }
    if (std::filesystem::exists(prefillUrl)) {
        Logging::debug("Loading text decoder prefill data");
        textDecoder->setPrefillData(std::make_shared<TextDecoderContextPrefill>());
        // Asks the decoder for the prefill data instead of keeping the new object, so a decoder
        // that hands back none is skipped rather than dereferenced.
        if (auto prefill = textDecoder->prefillData())
            prefill->loadModel(prefillUrl, compute.prefillCompute, prewarmMode);
        Logging::debug("Loaded text decoder prefill data");
    }
    if (auto* decoder = dynamic_cast<WhisperMLModel*>(textDecoder.get())) {
        Logging::debug("Loading text decoder");
        const auto begin = std::chrono::steady_clock::now();
        decoder->loadModel(decoderUrl, compute.textDecoderCompute, prewarmMode);
        const double seconds = elapsedSeconds(begin);
        // Taken only after the load has finished, so the host can read the timings while a long
        // load runs. The conditional below selects the field itself: a prewarm pass writes the
        // specialization time and leaves the load time alone, a load pass does the reverse.
        std::lock_guard lock(m_timingsLock);
        (prewarmMode ? m_currentTimings.decoderSpecializationTime : m_currentTimings.decoderLoadTime) = seconds;
        Logging::debug("Loaded text decoder in " + pipelineSeconds(seconds) + "s");
    }
    if (auto* encoder = dynamic_cast<WhisperMLModel*>(audioEncoder.get())) {
        Logging::debug("Loading audio encoder");
        const auto begin = std::chrono::steady_clock::now();
        encoder->loadModel(encoderUrl, compute.audioEncoderCompute, prewarmMode);
        const double seconds = elapsedSeconds(begin);
        std::lock_guard lock(m_timingsLock);
        (prewarmMode ? m_currentTimings.encoderSpecializationTime : m_currentTimings.encoderLoadTime) = seconds;
        Logging::debug("Loaded audio encoder in " + pipelineSeconds(seconds) + "s");
    }

    // Prewarmed does not count as loaded: no tokenizer has been fetched, and a transcription that
    // finds this state still runs a full load pass.
    if (prewarmMode) {
        setModelState(ModelState::prewarmed);
        std::lock_guard lock(m_timingsLock);
        m_currentTimings.prewarmLoadTime = elapsedSeconds(start);
        return;
    }
    // Has to follow the decoder and encoder loads, since the model variant is worked out from the
    // sizes those two stages report. The state turns to loaded only once this succeeds.
    loadTokenizerIfNeeded();
    setModelState(ModelState::loaded);
    double loading = 0;
    {
        std::lock_guard lock(m_timingsLock);
        // The total includes the earlier prewarm pass: 3.0 s of prewarming and 1.5 s of loading
        // give 4.5 s.
        m_currentTimings.modelLoading = elapsedSeconds(start) + m_currentTimings.prewarmLoadTime;
        loading = m_currentTimings.modelLoading;
    }
    // Logs from the local copy, so the timings lock is already released when the message goes out.
    Logging::info("Loaded models for whisper size: " + std::string(description(modelVariant())) + " in "
        + pipelineSeconds(loading) + "s");
}

// Works out the variant from the output size of the decoder and the embedding size of the encoder,
// then loads the matching tokenizer and hands it to both facade and decoder.
void VentriqPipeline::loadTokenizerIfNeeded()
{
    // A tokenizer set by the host or kept from an earlier load ends the method here, which also
    // leaves the variant and the decoder's multilingual flag as they were.
    if (tokenizer()) {
        Logging::debug("Tokenizer already exists on Ventriq, skipping load");
        return;
    }
    const auto textDecoder = this->textDecoder();
    const auto logitsSize = textDecoder->logitsSize();
    const auto embedSize = audioEncoder()->embedSize();
    // Without both sizes the variant cannot be told, so no tokenizer can be chosen. During a load
    // pass this error puts the model state back to unloaded.
    if (!logitsSize || !embedSize)
        throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    // An English-only Whisper model has 51864 output logits. A size of 51865 therefore marks the
    // decoder as multilingual, which language detection depends on.
    textDecoder->setIsModelMultilingual(*logitsSize != 51864);
    const ModelVariant variant = detectModelVariant(*logitsSize, *embedSize);
    {
        std::lock_guard lock(m_fieldLock);
        m_modelVariant = variant;
    }
    Logging::debug("Loading tokenizer for " + std::string(description(variant)));
    const auto start = std::chrono::steady_clock::now();
    // The model folder, then the tokenizer's repository laid out below it as the hub client keeps one.
    std::vector<std::filesystem::path> searchPaths;
    if (const auto folder = modelFolder()) {
        searchPaths.push_back(*folder);
        searchPaths.push_back(Platform::Hub::HubClient(*folder).localRepoLocation(tokenizerRepository(variant)));
    }
    auto tokenizer = loadTokenizer(variant, tokenizerFolder(), searchPaths, m_useBackgroundDownloadSession);
    double seconds = elapsedSeconds(start);
    {
        std::lock_guard lock(m_timingsLock);
        m_currentTimings.tokenizerLoadTime = seconds;
    }
    // Goes through the setter rather than the field, because the decoder needs the same tokenizer.
    setTokenizer(std::move(tokenizer));
    Logging::debug("Loaded tokenizer in " + pipelineSeconds(seconds) + "s");
}

// Unloads just the stages that are a WhisperMLModel, as the load does. The tokenizer stays set, so
// a later load pass finds it and skips fetching it again.
void VentriqPipeline::unloadModels()
{
    setModelState(ModelState::unloading);
    if (auto* mel = dynamic_cast<WhisperMLModel*>(featureExtractor().get()))
        mel->unloadModel();
    if (auto* encoder = dynamic_cast<WhisperMLModel*>(audioEncoder().get()))
        encoder->unloadModel();
    if (auto* decoder = dynamic_cast<WhisperMLModel*>(textDecoder().get()))
        decoder->unloadModel();
    setModelState(ModelState::unloaded);
    Logging::info("Unloaded all models");
}

void VentriqPipeline::clearState()
{
    // Capture is stopped before the timings lock is taken, so the audio processor's code does not
    // run under it.
    audioProcessor()->stopCapture();
    std::lock_guard lock(m_timingsLock);
    m_currentTimings = TranscriptionTimings();
}

void VentriqPipeline::setLoggingCallback(Logging::LoggingCallback callback)
{
    Logging::shared().setLoggingCallback(std::move(callback));
}

ModelState VentriqPipeline::modelState() const
{
    std::lock_guard lock(m_fieldLock);
    return m_modelState;
}

// The lock keeps the swap whole, but a state change that has already copied the old callback may
// still call it once after this returns.
void VentriqPipeline::setModelStateCallback(ModelStateCallback callback)
{
    std::lock_guard lock(m_fieldLock);
    m_modelStateCallback = std::move(callback);
}

void VentriqPipeline::setModelState(ModelState state)
{
    ModelState previous;
    ModelStateCallback callback;
    {
        std::lock_guard lock(m_fieldLock);
        // Swapping the state and copying the callback under one lock gives each change its true
        // predecessor, even when two threads change the state at nearly the same time.
        previous = std::exchange(m_modelState, state);
        callback = m_modelStateCallback;
    }
    // Outside the lock: the callback may read the facade.
    if (callback)
        callback(previous, state);
}

namespace {

    // Returns a copy made under the lock. For the stages that is a shared pointer, so a stage the
    // host replaces in the meantime stays alive as long as a running load or transcription holds
    // its copy.
    template <class T> T readGuarded(std::mutex& lock, const T& field)
    {
        std::lock_guard guard(lock);
        return field;
    }

    template <class T> void writeGuarded(std::mutex& lock, T& field, T value)
    {
        std::lock_guard guard(lock);
        field = std::move(value);
    }

} // namespace

// Reads tiny, the initial value, until loadTokenizerIfNeeded() has detected the real variant.
ModelVariant VentriqPipeline::modelVariant() const { return readGuarded(m_fieldLock, m_modelVariant); }
ModelComputeOptions VentriqPipeline::modelCompute() const { return readGuarded(m_fieldLock, m_modelCompute); }
void VentriqPipeline::setModelCompute(ModelComputeOptions options)
{
    writeGuarded(m_fieldLock, m_modelCompute, std::move(options));
}
std::shared_ptr<WhisperTokenizer> VentriqPipeline::tokenizer() const { return readGuarded(m_fieldLock, m_tokenizer); }

// Stores the tokenizer and picks up the current decoder under one lock, then informs the decoder
// after the lock is released, so the decoder's code does not run while the field lock is held.
void VentriqPipeline::setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer)
{
    std::shared_ptr<TextDecoding> decoder;
    {
        std::lock_guard lock(m_fieldLock);
        m_tokenizer = tokenizer;
        decoder = m_textDecoder;
    }
    decoder->setTokenizer(std::move(tokenizer));
}

std::shared_ptr<AudioProcessing> VentriqPipeline::audioProcessor() const
{
    return readGuarded(m_fieldLock, m_audioProcessor);
}
void VentriqPipeline::setAudioProcessor(std::shared_ptr<AudioProcessing> processor)
{
    writeGuarded(m_fieldLock, m_audioProcessor, std::move(processor));
}
std::shared_ptr<FeatureExtracting> VentriqPipeline::featureExtractor() const
{
    return readGuarded(m_fieldLock, m_featureExtractor);
}
void VentriqPipeline::setFeatureExtractor(std::shared_ptr<FeatureExtracting> extractor)
{
    writeGuarded(m_fieldLock, m_featureExtractor, std::move(extractor));
}
std::shared_ptr<AudioEncoding> VentriqPipeline::audioEncoder() const
{
    return readGuarded(m_fieldLock, m_audioEncoder);
}
void VentriqPipeline::setAudioEncoder(std::shared_ptr<AudioEncoding> encoder)
{
    writeGuarded(m_fieldLock, m_audioEncoder, std::move(encoder));
}
std::shared_ptr<TextDecoding> VentriqPipeline::textDecoder() const { return readGuarded(m_fieldLock, m_textDecoder); }
void VentriqPipeline::setTextDecoder(std::shared_ptr<TextDecoding> decoder)
{
    writeGuarded(m_fieldLock, m_textDecoder, std::move(decoder));
}
std::shared_ptr<SegmentSeeking> VentriqPipeline::segmentSeeker() const
{
    return readGuarded(m_fieldLock, m_segmentSeeker);
}
void VentriqPipeline::setSegmentSeeker(std::shared_ptr<SegmentSeeking> seeker)
{
    writeGuarded(m_fieldLock, m_segmentSeeker, std::move(seeker));
}
// Empty until prepare() or the host sets it; a load pass started before that throws
// modelsUnavailable.
std::optional<std::filesystem::path> VentriqPipeline::modelFolder() const
{
    return readGuarded(m_fieldLock, m_modelFolder);
}
void VentriqPipeline::setModelFolder(std::optional<std::filesystem::path> folder)
{
    writeGuarded(m_fieldLock, m_modelFolder, std::move(folder));
}
std::optional<std::filesystem::path> VentriqPipeline::tokenizerFolder() const
{
    return readGuarded(m_fieldLock, m_tokenizerFolder);
}
void VentriqPipeline::setTokenizerFolder(std::optional<std::filesystem::path> folder)
{
    writeGuarded(m_fieldLock, m_tokenizerFolder, std::move(folder));
}

TranscriptionTimings VentriqPipeline::currentTimings() const
{
    std::lock_guard lock(m_timingsLock);
    return m_currentTimings;
}

Platform::Async::Task<VentriqPipeline::Results> VentriqPipeline::transcribe(std::vector<float> audioArray,
    std::optional<DecodingOptions> options, TranscriptionCallback callback, SegmentDiscoveryCallback segmentCallback)
{
    // The model's own window length, or the default when the feature extractor reports none.
    const auto window = featureExtractor()->windowSamples().value_or(Constants::defaultWindowSamples);
    if (takesChunkedRoad(audioArray.size(), options, window)) {
        // Dereferencing the options relies on takesChunkedRoad() agreeing only when options are
        // present, since the strategy it looks for is part of them. The audio is moved from here,
        // which is fine because its size was read before.
        auto chunked = transcribeInChunks(std::move(audioArray), *options, std::move(callback), window);
        Results results = co_await chunked;
        logResultsIfVerbose(results, options);
        co_return results;
    }
    if (!segmentCallback)
        segmentCallback = segmentDiscoveryCallback();
    auto running = runTranscribeTask(std::move(audioArray), options, std::move(callback), std::move(segmentCallback));
    Results results = co_await running;
    logResultsIfVerbose(results, options);
    co_return results;
}

// Puts a task together from the stages it is handed and reads none from the facade, so the task
// keeps those stages even if the host replaces the facade's.
std::shared_ptr<TranscribeTask> VentriqPipeline::makeTranscribeTask(TranscriptionTimings timings,
    std::shared_ptr<Progress> progress, std::shared_ptr<AudioProcessing> audioProcessor,
    std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
    std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
    std::shared_ptr<WhisperTokenizer> tokenizer)
{
    if (!audioProcessor)
        audioProcessor = std::make_shared<AudioProcessor>();
    // The task pads every window through the processor, so a host's processor decides the fit.
    TranscribeTask::WindowFitter fitter
        = [audioProcessor](std::span<const float> samples, std::int64_t startAt, std::int64_t length) {
              return audioProcessor->fitToWindowOutput(samples, startAt, length);
          };
    return std::make_shared<TranscribeTask>(timings, std::move(progress), std::move(fitter), std::move(audioEncoder),
        std::move(featureExtractor), std::move(segmentSeeker), std::move(textDecoder), std::move(tokenizer));
}

// Checks the caller, queues one job on the worker and waits for it. The job loads what is missing,
// builds the task from the stages current at that moment and runs it to the end.
Platform::Async::Task<VentriqPipeline::Results> VentriqPipeline::runTranscribeTask(std::vector<float> audioArray,
    std::optional<DecodingOptions> options, TranscriptionCallback callback, SegmentDiscoveryCallback segmentCallback)
{
    // A caller that is already cancelled starts nothing, and leaves a fresh progress object behind.
    Platform::Async::TaskHandle caller = co_await Platform::Async::currentTask();
    if (caller.isCancelled()) {
        replaceProgress();
        throw Platform::Async::CancellationError();
    }
    // The caller's cancellation stops the running task at its next model step, freeing the worker.
    Platform::Async::StopOnCancel stop(caller.context());
    // On the worker, so that concurrent callers load the models once and see the tokenizer the load made.
    // The worker is joined before the stages go, so it may use them through `this`.
    auto work = [this, audio = std::move(audioArray), options, callback, segmentCallback,
                    cancellation = stop.token()]() mutable {
        // Any state other than loaded leads to a load, prewarmed and unloaded alike. Because the
        // worker has one thread, a second job waiting behind this one finds the models loaded.
        if (modelState() != ModelState::loaded)
            loadModels(false);
        const auto tokenizer = this->tokenizer();
        if (!tokenizer)
            throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
        // loadModels() takes no cancellation token, so a cancellation that came in during the load
        // is noticed here, before any progress is added or a task is built.
        Platform::Async::throwIfCancelled(cancellation);
        // The timings are a snapshot taken after the load, so the task starts out with the load
        // times already filled in.
        auto task = makeTranscribeTask(currentTimings(), addTranscriptionProgress(), audioProcessor(), audioEncoder(),
            featureExtractor(), segmentSeeker(), textDecoder(), tokenizer);
        if (segmentCallback)
            task->setSegmentDiscoveryCallback(
                [segmentCallback](const std::vector<TranscriptionSegment>& segments) { segmentCallback(0, segments); });
        // The audio can be moved because the lambda is mutable; in an ordinary lambda the captured
        // vector would be const and could not be moved from.
        auto result = task->run(std::move(audio), options, callback, cancellation);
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
        // A cancelled job left the lambda by exception and so never reached its own
        // replaceProgress() call. Load and tokenizer errors are not caught here and reach the
        // caller unchanged.
        replaceProgress();
        throw;
    }
    // The braces build a vector with exactly one element, the result of the single task.
    co_return Results { result };
}

Platform::Async::Task<VentriqPipeline::LanguageDetection> VentriqPipeline::detectLanguage(std::string audioPath)
{
    // The first 30 s of the file's own time, every channel summed; the facade's channel mode is not used.
    // The loader refuses a missing file ("Resource path does not exist"), off the main thread.
    auto loading = [audioPath] {
        auto buffer = AudioProcessor::readAudioBuffer(audioPath, ChannelMode::sumChannels(), 0.0, 30.0);
        // Converts inside the same job, so only the plain samples travel back and the file buffer
        // is gone when the job ends.
        return AudioProcessor::floatSamples(*buffer, 1024);
    };
    std::vector<float> samples = co_await Platform::Async::offload(audioQueue(), std::move(loading));
    // The vector argument selects the sample form below, which brings the model loading and the
    // cancellation handling with it.
    auto detecting = detectLanguage(std::move(samples));
    LanguageDetection detected = co_await detecting;
    co_return detected;
}

Platform::Async::Task<VentriqPipeline::LanguageDetection> VentriqPipeline::detectLanguage(std::vector<float> audioArray)
{
    Platform::Async::TaskHandle caller = co_await Platform::Async::currentTask();
    // Unlike a transcription, detection adds no progress, so there is nothing to replace before
    // throwing.
    if (caller.isCancelled())
        throw Platform::Async::CancellationError();
    Platform::Async::StopOnCancel stop(caller.context());
    auto work = [this, audio = std::move(audioArray), cancellation = stop.token()]() {
        if (modelState() != ModelState::loaded)
            loadModels(false);
        // The leading :: is needed: inside this class a plain detectLanguage finds the member
        // functions, and a plain Ventriq finds the base class instead of the namespace. The stage
        // pointers returned here live until the call ends, so the references stay valid even if
        // the host swaps a stage. The tokenizer is passed on unchecked, since the called function
        // reports a missing one.
        return ::Ventriq::detectLanguage(
            audio, *featureExtractor(), *audioEncoder(), *textDecoder(), tokenizer(), cancellation);
    };
    LanguageDetection detected
        = co_await Platform::Async::offload(m_worker, std::move(work), Platform::Async::WorkPriority::userInitiated);
    co_return detected;
}

// Replaces the earlier value instead of adding to it: after loads of 0.4 s and 0.3 s the field
// holds 0.3. The next transcription takes it along in its timings snapshot.
void VentriqPipeline::didLoadAudio(double seconds)
{
    std::lock_guard lock(m_timingsLock);
    m_currentTimings.audioLoading = seconds;
}

} // namespace Ventriq

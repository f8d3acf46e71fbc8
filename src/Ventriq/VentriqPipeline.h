// VentriqPipeline.h - the facade Ventriq::create() builds: owns the stages, loads the four models and
// the tokenizer from the model folder, and runs each transcription on its own worker thread.
//
// Loading and unloading block on the disk: create() runs them on the facade's worker. A failed load
// puts the model state back to unloaded, so a failure never reads as work in progress. When the facade
// goes, its audio processor's capture is stopped first.
//
// Threads: the host (main thread) may read and replace the stages, the tokenizer, the compute options,
// the folders and the model-state callback while the worker loads or transcribes; those fields are
// guarded, and each load or transcription works on the values it read when it began. The model-state
// callback is called on the thread that changes the state (the worker, for loads made by create() and
// by transcriptions), outside the lock. A caller's cancellation reaches a running transcription or
// language detection at its next model step, so the worker is free for the next call at once.
#pragma once

#include "Platform/Async/WorkerPool.h"
#include "Ventriq/Stages/AudioEncoding.h"
#include "Ventriq/Audio/AudioProcessing.h"
#include "Ventriq/Stages/FeatureExtracting.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Models/ModelComputeOptions.h"
#include "CorvaneCore/ModelState.h"
#include "Ventriq/Models/ModelVariant.h"
#include "Ventriq/Segments/SegmentSeeking.h"
#include "Ventriq/Decoding/TextDecoding.h"
#include "Ventriq/Results/TranscriptionTimings.h"
#include "Ventriq/Ventriq.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace Ventriq {

class Progress;
class TranscribeTask;

class VentriqPipeline : public Ventriq {
public:
    using ModelStateCallback
        = std::function<void(std::optional<CorvaneCore::ModelState> oldState, CorvaneCore::ModelState newState)>;
    using Results = std::vector<std::shared_ptr<TranscriptionResult>>;
    // The detected language code and the language log-probabilities.
    using LanguageDetection = std::pair<std::string, std::map<std::string, float>>;

    // Fills the stages (the audio processor too), compute units, tokenizer folder and log level from
    // `config`; loads nothing.
    explicit VentriqPipeline(const VentriqConfig& config);
    ~VentriqPipeline() override;

    // Resolves the model folder, prewarms and loads as `config` asks (blocking; the worker's part of
    // create()).
    void prepare(const VentriqConfig& config);
    // Loads (or with `prewarmMode` only checks) mel, prefill, decoder and encoder in that order; a load
    // pass also loads the tokenizer. Throws WhisperError modelsUnavailable for a missing folder or file,
    // the loads' errors unchanged; the state is unloaded again after any failure. Blocking.
    void loadModels(bool prewarmMode);
    void loadTokenizerIfNeeded();
    void unloadModels();
    // Stops the audio processor's capture and resets the running timings.
    void clearState();
    // Hands every message of the shared engine log to `callback` (none: no callback). The log is the
    // process's: the callback hears every facade.
    static void setLoggingCallback(CorvaneCore::Logging::LoggingCallback callback);

    // Fields. Any thread; a replaced stage is used from the next load or transcription on.
    CorvaneCore::ModelState modelState() const;
    // Called with the old and the new state at every change of state, also when it stays the same;
    // kept until replaced.
    void setModelStateCallback(ModelStateCallback callback);
    ModelVariant modelVariant() const;
    ModelComputeOptions modelCompute() const;
    void setModelCompute(ModelComputeOptions options);
    std::shared_ptr<WhisperTokenizer> tokenizer() const;
    // Also the decoder's tokenizer.
    void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer);
    std::shared_ptr<AudioProcessing> audioProcessor() const;
    void setAudioProcessor(std::shared_ptr<AudioProcessing> processor);
    std::shared_ptr<FeatureExtracting> featureExtractor() const;
    void setFeatureExtractor(std::shared_ptr<FeatureExtracting> extractor);
    std::shared_ptr<AudioEncoding> audioEncoder() const;
    void setAudioEncoder(std::shared_ptr<AudioEncoding> encoder);
    std::shared_ptr<TextDecoding> textDecoder() const;
    void setTextDecoder(std::shared_ptr<TextDecoding> decoder);
    std::shared_ptr<SegmentSeeking> segmentSeeker() const;
    void setSegmentSeeker(std::shared_ptr<SegmentSeeking> seeker);
    TranscriptionTimings currentTimings() const;
    std::optional<std::filesystem::path> modelFolder() const;
    void setModelFolder(std::optional<std::filesystem::path> folder);
    std::optional<std::filesystem::path> tokenizerFolder() const;
    void setTokenizerFolder(std::optional<std::filesystem::path> folder);
    bool useBackgroundDownloadSession() const { return m_useBackgroundDownloadSession; }
    Platform::Async::WorkQueue& queue() { return m_worker; }

    // The language spoken in the first 30 s of the audio file at `audioPath` (all channels summed),
    // loaded off the main thread. Throws WhisperError loadAudioFailed ("Resource path does not exist
    // <path>") and the loader's errors, then those of the sample form.
    virtual Platform::Async::Task<LanguageDetection> detectLanguage(std::string audioPath);
    // The language spoken in the first window of `audioArray` (shorter audio is padded), on the worker;
    // the models are loaded first when they are not. Throws the load's errors and WhisperError
    // decodingFailed "Language detection not supported for this model" (not multilingual),
    // tokenizerUnavailable "Tokenizer is unavailable", transcriptionFailed "Audio samples are nil" (no
    // samples), decodingFailed "Language detection failed"; CancellationError to a cancelled caller.
    virtual Platform::Async::Task<LanguageDetection> detectLanguage(std::vector<float> audioArray);

    using Ventriq::transcribe;
    // Audio longer than the mel model's window with the vad strategy takes the chunked road; other audio
    // is one task over all its windows (runTranscribeTask). Without a segment callback the facade's is
    // told.
    Platform::Async::Task<Results> transcribe(std::vector<float> audioArray, std::optional<DecodingOptions> options,
        TranscriptionCallback callback, SegmentDiscoveryCallback segmentCallback) override;

    // A new task over the given stages, with no segment callback; its windows are fitted by
    // `audioProcessor` (none: a new AudioProcessor).
    virtual std::shared_ptr<TranscribeTask> makeTranscribeTask(TranscriptionTimings timings,
        std::shared_ptr<Progress> progress, std::shared_ptr<AudioProcessing> audioProcessor,
        std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
        std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
        std::shared_ptr<WhisperTokenizer> tokenizer);
    // One task (makeTranscribeTask) over all of `audioArray`, on the worker: loads the models first when
    // they are not loaded (their load error ends it); throws WhisperError tokenizerUnavailable
    // ("Tokenizer is unavailable") when there is still no tokenizer. A cancelled caller gets
    // Platform::Async::CancellationError: before it starts, or from the running task at its next model
    // step, and leaves a fresh progress object behind. Exactly one result.
    virtual Platform::Async::Task<Results> runTranscribeTask(std::vector<float> audioArray,
        std::optional<DecodingOptions> options, TranscriptionCallback callback,
        SegmentDiscoveryCallback segmentCallback);

protected:
    void didLoadAudio(double seconds) override;

private:
    void setModelState(CorvaneCore::ModelState state);
    void loadModelsOrThrow(bool prewarmMode);

    // Guards the fields the host may replace while the worker uses them.
    mutable std::mutex m_fieldLock;
    ModelVariant m_modelVariant = ModelVariant::tiny;
    CorvaneCore::ModelState m_modelState = CorvaneCore::ModelState::unloaded;
    ModelStateCallback m_modelStateCallback;
    ModelComputeOptions m_modelCompute;
    std::shared_ptr<WhisperTokenizer> m_tokenizer;
    std::shared_ptr<AudioProcessing> m_audioProcessor;
    std::shared_ptr<FeatureExtracting> m_featureExtractor;
    std::shared_ptr<AudioEncoding> m_audioEncoder;
    std::shared_ptr<TextDecoding> m_textDecoder;
    std::shared_ptr<SegmentSeeking> m_segmentSeeker;
    std::optional<std::filesystem::path> m_modelFolder;
    std::optional<std::filesystem::path> m_tokenizerFolder;
    // Written by loads and transcriptions on the worker, read by the host.
    mutable std::mutex m_timingsLock;
    TranscriptionTimings m_currentTimings;
    const bool m_useBackgroundDownloadSession = false;
    // Last member: joined first, before the stages it uses go.
    Platform::Async::WorkerPool m_worker;
};

} // namespace Ventriq

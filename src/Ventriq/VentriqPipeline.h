// VentriqPipeline.h - the facade Ventriq::create() builds: owns the stages, loads the four models and
// the tokenizer from the model folder, and runs each transcription on its own worker thread.
//
// Loading and unloading block on the disk: create() runs them on the facade's worker. A failed load
// puts the model state back to unloaded, so a failure never reads as work in progress. When the facade
// goes, its audio processor's capture is stopped first.
#pragma once

#include "Platform/Async/WorkerPool.h"
#include "Ventriq/AudioEncoding.h"
#include "Ventriq/AudioProcessing.h"
#include "Ventriq/FeatureExtracting.h"
#include "Ventriq/Logging.h"
#include "Ventriq/ModelComputeOptions.h"
#include "Ventriq/ModelState.h"
#include "Ventriq/ModelVariant.h"
#include "Ventriq/SegmentSeeking.h"
#include "Ventriq/TextDecoding.h"
#include "Ventriq/TranscriptionTimings.h"
#include "Ventriq/Ventriq.h"
#include "Ventriq/WhisperTokenizer.h"

#include <functional>
#include <mutex>

namespace Ventriq {

class VentriqPipeline final : public Ventriq {
public:
    using ModelStateCallback = std::function<void(std::optional<ModelState> oldState, ModelState newState)>;

    // Fills the stages (the audio processor too), compute units, tokenizer folder and log level from
    // `config`; loads nothing.
    explicit VentriqPipeline(const VentriqConfig& config);
    ~VentriqPipeline() override;

    // Resolves the model folder, prewarms and loads as `config` asks (blocking; the worker's part of
    // create()).
    void prepare(const VentriqConfig& config);
    // Loads (or with `prewarmMode` only checks) mel, prefill, decoder and encoder in that order; a load
    // pass also loads the tokenizer. Throws WhisperError modelsUnavailable for a missing folder or file,
    // the loads' errors unchanged; the state is unloaded again after any failure.
    void loadModels(bool prewarmMode);
    void loadTokenizerIfNeeded();
    void unloadModels();
    // Stops the audio processor's capture and resets the running timings.
    void clearState();
    // Hands every message of the shared engine log to `callback` (none: no callback). The log is the
    // process's: the callback hears every facade.
    static void setLoggingCallback(Logging::LoggingCallback callback);

    ModelState modelState() const;
    void setModelStateCallback(ModelStateCallback callback);
    ModelVariant modelVariant() const { return m_modelVariant; }
    const std::shared_ptr<WhisperTokenizer>& tokenizer() const { return m_tokenizer; }
    TranscriptionTimings currentTimings() const;
    const std::optional<std::filesystem::path>& modelFolder() const { return m_modelFolder; }
    const std::shared_ptr<TextDecoding>& textDecoder() const { return m_textDecoder; }
    const std::shared_ptr<AudioProcessing>& audioProcessor() const { return m_audioProcessor; }
    Platform::Async::WorkQueue& queue() { return m_worker; }

    using Ventriq::transcribe;
    // Audio longer than the mel model's window with the vad strategy takes the chunked road; other audio
    // is one task over all its windows. Without a segment callback the facade's is told. A task loads the
    // models first when they are not loaded (their load error ends it); throws WhisperError
    // tokenizerUnavailable ("Tokenizer is unavailable") when there is still no tokenizer, and
    // Platform::Async::CancellationError to a caller cancelled before it starts.
    Platform::Async::Task<std::vector<std::shared_ptr<TranscriptionResult>>> transcribe(std::vector<float> audioArray,
        std::optional<DecodingOptions> options, TranscriptionCallback callback,
        SegmentDiscoveryCallback segmentCallback) override;

protected:
    void didLoadAudio(double seconds) override;

private:
    void setModelState(ModelState state);
    void loadModelsOrThrow(bool prewarmMode);

    ModelVariant m_modelVariant = ModelVariant::tiny;
    ModelState m_modelState = ModelState::unloaded;
    ModelStateCallback m_modelStateCallback;
    ModelComputeOptions m_modelCompute;
    std::shared_ptr<WhisperTokenizer> m_tokenizer;
    std::shared_ptr<AudioProcessing> m_audioProcessor;
    std::shared_ptr<FeatureExtracting> m_featureExtractor;
    std::shared_ptr<AudioEncoding> m_audioEncoder;
    std::shared_ptr<TextDecoding> m_textDecoder;
    std::shared_ptr<SegmentSeeking> m_segmentSeeker;
    // Written by loads and transcriptions on the worker, read by the host.
    mutable std::mutex m_timingsLock;
    TranscriptionTimings m_currentTimings;
    std::optional<std::filesystem::path> m_modelFolder;
    std::optional<std::filesystem::path> m_tokenizerFolder;
    bool m_useBackgroundDownloadSession = false;
    // Last member: joined first, before the stages it uses go.
    Platform::Async::WorkerPool m_worker;
};

} // namespace Ventriq

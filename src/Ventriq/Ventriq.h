// Ventriq.h - the Whisper engine's facade: created from a VentriqConfig, it transcribes 16 kHz audio.
//
// Hosts create it with create() and keep it in a std::shared_ptr. transcribe() is virtual so that
// hosts can be tested against a stand-in facade. Main thread: create() and transcribe() are started
// there and do their work on the engine's own threads.
#pragma once

#include "Platform/Async/Task.h"
#include "Platform/Hub/HubProgress.h"
#include "Ventriq/Audio/AudioInputConfig.h"
#include "Ventriq/Results/DecodingOptions.h"
#include "Ventriq/Models/ModelSupport.h"
#include "Ventriq/Models/ModelSupportConfig.h"
#include "Ventriq/Results/Outcome.h"
#include "Ventriq/Results/Progress.h"
#include "Ventriq/Results/TranscriptionResult.h"
#include "Ventriq/Results/TranscriptionState.h"
#include "Ventriq/VentriqConfig.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Async {
class WorkQueue;
class WorkerPool;
}

namespace Ventriq {

struct TranscriptionProgress;
struct TranscriptionSegment;
class VoiceActivityDetector;

class Ventriq {
public:
    // Progress of a running transcription; returning false asks the engine to stop early.
    using TranscriptionCallback = std::function<std::optional<bool>(const TranscriptionProgress&)>;
    // Segments found so far, with the seek position (in samples) they start from.
    using SegmentDiscoveryCallback
        = std::function<void(int seekPosition, const std::vector<TranscriptionSegment>& segments)>;

    // Samples per second of every audio the facade takes.
    static constexpr std::int64_t audioSampleRate = 16000;
    // Samples between two mel frames.
    static constexpr std::int64_t melHopLength = 160;
    // Seconds per timestamp token.
    static constexpr float timeTokenSeconds = 0.02f;

    virtual ~Ventriq();

    // Builds the facade from `config`: sets up its stages and model folder, prewarms the models when
    // `prewarm` is true, and loads the models and the tokenizer when `load` is true (or absent with a
    // model folder). Throws whatever failed; no facade results then.
    static Platform::Async::Task<std::shared_ptr<Ventriq>> create(VentriqConfig config);

    // Transcribes mono float samples at 16,000 Hz. One result, or one per chunk when the options ask
    // for voice-activity chunking. Throws failures of model use or decoding.
    virtual Platform::Async::Task<std::vector<std::shared_ptr<TranscriptionResult>>> transcribe(
        std::vector<float> audioArray, std::optional<DecodingOptions> options, TranscriptionCallback callback,
        SegmentDiscoveryCallback segmentCallback)
        = 0;

    // Several sample lists and files (VentriqEntryPoints.cpp). Each item goes through the single-array
    // transcribe() above (an override is seen by all of them); outcomes come back one per item in input
    // order, whatever the order the items finish in, and one failing item never fails the others.

    using TranscriptionOutcome = Outcome<std::vector<std::shared_ptr<TranscriptionResult>>>;
    using TranscriptionStateCallback = std::function<void(TranscriptionState)>;

    // The first result of the single-array transcribe(), null when it gives none. Throws its errors.
    virtual Platform::Async::Task<std::shared_ptr<TranscriptionResult>> transcribe(
        std::vector<float> audioArray, std::optional<DecodingOptions> options, TranscriptionCallback callback);
    // The file at `audioPath` loaded as 16 kHz mono (the facade's channel mode) off the main thread, then
    // transcribed. Reports convertingAudio, then transcribing and finished (also after a failed
    // transcription; only convertingAudio when the file cannot be loaded). Throws the load's and the
    // transcription's errors.
    virtual Platform::Async::Task<std::vector<std::shared_ptr<TranscriptionResult>>> transcribeResults(
        std::string audioPath, std::optional<DecodingOptions> options, TranscriptionCallback callback);
    // The first result of transcribeResults(), null when it gives none.
    virtual Platform::Async::Task<std::shared_ptr<TranscriptionResult>> transcribe(
        std::string audioPath, std::optional<DecodingOptions> options, TranscriptionCallback callback);
    // Item k uses optionsArray[k] and, when given, seekOffsets[k]: its progress reports carry window id
    // k and its segments reach the facade's segment callback with their seek moved by the offset. Runs
    // the items in consecutive batches of B at a time, B being the largest worker count of the options
    // (absent options count 0; 0 or less makes one batch of every item). Unbalanced lists give one
    // failure (transcriptionFailed) and transcribe nothing. Never throws.
    virtual Platform::Async::Task<std::vector<TranscriptionOutcome>> transcribeBatch(
        std::vector<std::vector<float>> audioArrays, std::vector<std::optional<DecodingOptions>> optionsArray,
        std::optional<std::vector<std::int64_t>> seekOffsets, TranscriptionCallback callback);
    // The same options for every list, no offsets.
    virtual Platform::Async::Task<std::vector<TranscriptionOutcome>> transcribeBatch(
        std::vector<std::vector<float>> audioArrays, std::optional<DecodingOptions> options,
        TranscriptionCallback callback);
    // Each list's results, nothing where it failed.
    virtual Platform::Async::Task<std::vector<std::optional<std::vector<std::shared_ptr<TranscriptionResult>>>>>
    transcribe(std::vector<std::vector<float>> audioArrays, std::optional<DecodingOptions> options,
        TranscriptionCallback callback);
    // Every file loaded at once off the main thread, then the loaded ones transcribed as one batch; a
    // file that cannot be loaded gets its load error in its place. Reports convertingAudio, transcribing
    // and finished once each. Never throws.
    virtual Platform::Async::Task<std::vector<TranscriptionOutcome>> transcribeBatch(
        std::vector<std::string> audioPaths, std::optional<DecodingOptions> options, TranscriptionCallback callback);
    // Each file's results, nothing where loading or transcription failed.
    virtual Platform::Async::Task<std::vector<std::optional<std::vector<std::shared_ptr<TranscriptionResult>>>>>
    transcribe(
        std::vector<std::string> audioPaths, std::optional<DecodingOptions> options, TranscriptionCallback callback);

    // Called by the file operations with their stage; kept until replaced. Main thread.
    void setTranscriptionStateCallback(TranscriptionStateCallback callback);
    // Told about segments as they are found, when a transcription is given no segment callback of its
    // own; kept until replaced. Called from the engine's threads.
    void setSegmentDiscoveryCallback(SegmentDiscoveryCallback callback);
    SegmentDiscoveryCallback segmentDiscoveryCallback() const;
    const AudioInputConfig& audioInputConfig() const { return m_audioInputConfig; }
    void setAudioInputConfig(AudioInputConfig config) { m_audioInputConfig = std::move(config); }
    // Finds silences on the chunked road; none: the default energy detector.
    void setVoiceActivityDetector(std::shared_ptr<const VoiceActivityDetector> detector);
    // How far the facade's transcriptions have come, across calls: each single-task run adds a child for
    // one unit, and the chunked road first raises the total to its chunk count. After a run that leaves
    // it finished, and after a cancelled run, a fresh object takes its place: the old one changes no
    // more, so readers ask for progress() again. Any thread.
    std::shared_ptr<Progress> progress() const;

    // Model repository operations. They block on the network and the disk: run them off the main thread.
    // Each makes its own hub client (download base: the given one, else the application data folder).

    using DownloadProgressCallback = std::function<void(const Platform::Hub::HubProgress&)>;

    // Downloads the one folder of `repo` whose name ends in `variant` (narrowed to an "openai" folder
    // when several do) and returns its local path. A variant or folder name outside [A-Za-z0-9._-] is
    // refused before anything is written. Throws WhisperError modelsUnavailable when no single folder
    // matches, and the hub client's errors unchanged.
    static std::filesystem::path downloadModel(const std::string& variant,
        const std::optional<std::filesystem::path>& downloadBase, bool useBackgroundSession, const std::string& repo,
        const std::optional<std::string>& token, const std::optional<std::string>& endpoint,
        const DownloadProgressCallback& progressCallback = {});
    // The repository's model-support table, read from the first file matching `configFileName`; the
    // built-in table when there is none or anything fails (never throws).
    static ModelSupportConfig fetchModelSupportConfig(const std::string& repo,
        const std::optional<std::filesystem::path>& downloadBase, const std::optional<std::string>& token,
        const std::string& configFileName, const std::string& endpoint);
    // This device's row of the repository's table.
    static ModelSupport remoteModelSupport(const std::string& repo,
        const std::optional<std::filesystem::path>& downloadBase, const std::optional<std::string>& token,
        const std::string& configFileName, const std::string& endpoint);
    // This device's row of the built-in table.
    static ModelSupport builtInModelSupport();
    // The device's supported models that match any of the globs, smallest size first.
    static std::vector<std::string> fetchAvailableModels(const std::string& repo,
        const std::vector<std::string>& matching, const std::optional<std::filesystem::path>& downloadBase,
        const std::optional<std::string>& token, const std::string& configFileName, const std::string& endpoint);
    static std::string deviceIdentifier();

    // The model folder a facade uses: `modelFolder` when given; else, with `download` on, the variant
    // `model` (or the device's default from the repository's table) downloaded from `modelRepo` (or the
    // default repository); else `current` unchanged. Throws WhisperError modelsUnavailable ("Model not
    // found. ...") when the search or download fails.
    static std::optional<std::filesystem::path> resolveModelFolder(std::optional<std::filesystem::path> current,
        const std::optional<std::string>& model, const std::optional<std::filesystem::path>& downloadBase,
        const std::optional<std::string>& modelRepo, const std::optional<std::string>& modelToken,
        const std::optional<std::string>& modelFolder, bool download, const std::string& configFileName,
        const std::string& endpoint, bool useBackgroundSession);

protected:
    Ventriq();

    // Whether audio of `sampleCount` samples is cut at silences: longer than the window and the options
    // ask for the vad strategy.
    static bool takesChunkedRoad(
        std::size_t sampleCount, const std::optional<DecodingOptions>& options, std::int64_t windowSamples);
    // The chunked road of the single-array transcribe(): cuts the audio at silences into chunks of at
    // most `windowSamples` (off the main thread), transcribes them as one batch with their offsets and
    // returns every chunk's results on the recording's time line, a failed chunk as a FailedChunkResult
    // in its place. Throws the chunker's error, and the first chunk's error when every chunk failed.
    Platform::Async::Task<std::vector<std::shared_ptr<TranscriptionResult>>> transcribeInChunks(
        std::vector<float> audioArray, DecodingOptions options, TranscriptionCallback callback,
        std::int64_t windowSamples);
    // Raises the total of the facade's progress to at least `count`.
    void raiseProgressTotal(std::int64_t count);
    // A new child of the facade's progress for one unit of its total, which is raised to at least 1.
    std::shared_ptr<Progress> addTranscriptionProgress();
    // Puts a fresh progress object in place of the facade's; with `onlyWhenFinished`, only when the
    // present one reports finished.
    void replaceProgress(bool onlyWhenFinished = false);
    // The "Total Transcription Results" report of verbose options.
    static void logResultsIfVerbose(const std::vector<std::shared_ptr<TranscriptionResult>>& results,
        const std::optional<DecodingOptions>& options);
    // Told how long the file operations took to load and convert their audio (seconds).
    virtual void didLoadAudio(double seconds);
    // Where files are loaded and audio is chunked: by default a pool made on first use.
    virtual Platform::Async::WorkQueue& audioQueue();

private:
    mutable std::mutex m_callbackLock;
    TranscriptionStateCallback m_transcriptionStateCallback;
    SegmentDiscoveryCallback m_segmentDiscoveryCallback;
    AudioInputConfig m_audioInputConfig;
    std::shared_ptr<const VoiceActivityDetector> m_voiceActivityDetector;
    // Guards the pointer, and makes each raise-and-add one step against a replacement.
    mutable std::mutex m_progressLock;
    std::shared_ptr<Progress> m_progress = std::make_shared<Progress>();
    std::once_flag m_audioQueueOnce;
    // Last member: joined before the rest goes.
    std::unique_ptr<Platform::Async::WorkerPool> m_audioQueue;
};

} // namespace Ventriq

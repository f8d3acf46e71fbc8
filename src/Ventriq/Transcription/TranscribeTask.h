// TranscribeTask.h - one transcription of a 16 kHz mono sample array: seek clips, 30-second windows,
// mel and encoder stages, decoding with temperature fallback, segments and word timings, one result.
//
// A task is made for one call, held by std::shared_ptr (its window callbacks hold it weakly), and
// run() once on a worker thread: it blocks on the models and never runs two windows at once. The
// caller cancels through the std::stop_token given to run(); progress may be read from any thread.
#pragma once

#include "Ventriq/Stages/AudioEncoding.h"
#include "Ventriq/Results/DecodingOptions.h"
#include "Ventriq/Decoding/DecodingResult.h"
#include "Ventriq/Stages/FeatureExtracting.h"
#include "Ventriq/Results/Progress.h"
#include "Ventriq/Segments/SegmentSeeking.h"
#include "Ventriq/Decoding/TextDecoding.h"
#include "Ventriq/Results/TranscriptionResult.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace Ventriq {

class TranscribeTask : public std::enable_shared_from_this<TranscribeTask> {
public:
    using SharedArray = std::shared_ptr<Platform::ModelRuntime::MLMultiArray>;
    using ProgressCallback = TextDecoding::ProgressCallback;
    using SegmentDiscoveryCallback = std::function<void(const std::vector<TranscriptionSegment>&)>;
    // Pads or trims the samples from `startAt` to `length` into the mel stage's input; null when
    // `startAt` lies outside the samples. The default is fitToWindow().
    using WindowFitter
        = std::function<SharedArray(std::span<const float> samples, std::int64_t startAt, std::int64_t length)>;

    TranscribeTask(TranscriptionTimings currentTimings, std::shared_ptr<Progress> progress, WindowFitter windowFitter,
        std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
        std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
        std::shared_ptr<WhisperTokenizer> tokenizer);
    virtual ~TranscribeTask();
    TranscribeTask(const TranscribeTask&) = delete;
    TranscribeTask& operator=(const TranscribeTask&) = delete;

    // A float32 array of `length` samples from `startAt`, zero-filled past the end; null (with an
    // error log) when `startAt` is negative or not below the sample count.
    static SharedArray fitToWindow(std::span<const float> samples, std::int64_t startAt, std::int64_t length);

    const TranscriptionTimings& timings() const { return m_timings; }
    void setTimings(TranscriptionTimings timings) { m_timings = timings; }
    const std::shared_ptr<WhisperTokenizer>& tokenizer() const { return m_tokenizer; }
    void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) { m_tokenizer = std::move(tokenizer); }
    const std::shared_ptr<Progress>& progress() const { return m_progress; }
    // Told about each window's segments as soon as they are found; set before run().
    void setSegmentDiscoveryCallback(SegmentDiscoveryCallback callback) { m_segmentDiscoveryCallback = callback; }

    // Transcribes `audioArray` with `options` (the defaults when absent). Windows run while the seek is
    // more than the end margin (windowClipTime) before a clip's end; audio no window has covered yet
    // is decoded even when it is shorter than the margin (a clip of under a second, or the tail after a
    // full window). A seeker that gives no seek past the window's start moves on by the window. Every
    // window starts from reset decoder inputs. Throws the stages' and decoder's errors unchanged;
    // WhisperError transcriptionFailed ("Audio samples are nil", "Mel output is nil",
    // "Encoder output is nil"), decodingFailed
    // ("Decoding failed"); Platform::Async::CancellationError once `cancellation` is requested.
    virtual std::shared_ptr<TranscriptionResult> run(std::vector<float> audioArray,
        std::optional<DecodingOptions> options, ProgressCallback callback = {}, std::stop_token cancellation = {});

    // Hooks: each padded window before its mel stage; each window's segments before they are kept.
    virtual void didPrepareWindow(
        const Platform::ModelRuntime::MLMultiArray& audioSamples, std::int64_t seek, std::int64_t segmentSize);
    virtual std::vector<TranscriptionSegment> finalizeWindowSegments(
        std::int64_t seek, std::int64_t segmentSize, std::vector<TranscriptionSegment> segments);
    // The text of the tokens below the special tokens, trimmed of spaces and tabs; language "en" when
    // none was found.
    virtual std::shared_ptr<TranscriptionResult> makeTranscriptionResult(const std::vector<std::int64_t>& tokens,
        std::vector<TranscriptionSegment> segments, const std::optional<std::string>& language,
        TranscriptionTimings timings);

    // What decodeWithFallback() reads and writes of the run.
    struct RunState {
        std::shared_ptr<DecodingInputsType> decoderInputs;
        std::optional<std::string> detectedLanguage;
        std::int64_t prefilledCacheSize = 0;
    };
    // Decodes one window at the options' temperature and again at each higher one while the decoder
    // asks for a fallback; detects the language before each attempt for a multilingual model when the
    // options name none and ask for detection (a failed detection is dropped). Folds the decoder's
    // timings into the task's. Throws what decoding and re-prefilling throw; "Decoding failed" when no
    // attempt ran.
    DecodingResult decodeWithFallback(const SharedArray& encoderOutput, RunState& run, const DecodingOptions& options,
        const ProgressCallback& callback, std::stop_token cancellation);

    // The attempt temperatures: T + i × D for i = 0 ... count, each step rounded to half precision.
    static std::vector<_Float16> fallbackTemperatures(const DecodingOptions& options);

private:
    struct RunContext;
    void runWindow(RunContext& context);
    ProgressCallback windowCallback(const ProgressCallback& callback) const;

    TranscriptionTimings m_timings;
    std::shared_ptr<Progress> m_progress;
    WindowFitter m_windowFitter;
    std::shared_ptr<AudioEncoding> m_audioEncoder;
    std::shared_ptr<FeatureExtracting> m_featureExtractor;
    std::shared_ptr<SegmentSeeking> m_segmentSeeker;
    std::shared_ptr<TextDecoding> m_textDecoder;
    std::shared_ptr<WhisperTokenizer> m_tokenizer;
    SegmentDiscoveryCallback m_segmentDiscoveryCallback;
};

} // namespace Ventriq

// AudioStreamTranscriber.h - live transcription of the microphone: records through the audio input stage
// and, whenever more than a second of new audio has arrived, transcribes the recording from the end of the
// last confirmed segment; the newest segments stay open until enough later ones follow them.
//
// Main thread: every member runs on the loop given at creation, which serialises them; passes, and the
// audio stage's capture starts and stops, run on the given work queue (a serial one keeps them in order). The audio
// stage's buffer callback (on the stage's recording thread, after the buffer is stored) and the decoder's progress
// reports reach the transcriber through tasks posted to the loop that hold it weakly. Make it with create().
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/WorkQueue.h"
#include "Ventriq/Audio/AudioProcessing.h"
#include "Ventriq/Results/DecodingOptions.h"
#include "Ventriq/Transcription/TranscribeTask.h"
#include "Ventriq/Results/TranscriptionProgress.h"
#include "Ventriq/Results/TranscriptionSegment.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

class AudioStreamTranscriber : public std::enable_shared_from_this<AudioStreamTranscriber> {
public:
    struct State {
        bool isRecording = false;
        std::int64_t currentFallbacks = 0;
        std::int64_t lastBufferSize = 0;
        float lastConfirmedSegmentEndSeconds = 0;
        std::vector<float> bufferEnergy {};
        std::string currentText {};
        std::vector<TranscriptionSegment> confirmedSegments {};
        std::vector<TranscriptionSegment> unconfirmedSegments {};
        std::vector<std::string> unconfirmedText {};

        friend bool operator==(const State&, const State&) = default;
    };
    // Called on the loop after every assignment to the state, with the state before and after it.
    using StateChangeCallback = std::function<void(const State& oldState, const State& newState)>;

    struct Settings {
        std::int64_t requiredSegmentsForConfirmation = 0;
        float silenceThreshold = 0;
        std::int64_t compressionCheckWindow = 0;
        bool useVAD = false;
    };

    // A transcriber whose passes run a TranscribeTask made from the stages.
    static std::shared_ptr<AudioStreamTranscriber> create(Platform::Async::MainLoop& loop,
        Platform::Async::WorkQueue& passQueue, std::shared_ptr<AudioEncoding> audioEncoder,
        std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
        std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<WhisperTokenizer> tokenizer,
        std::shared_ptr<AudioProcessing> audioProcessor, DecodingOptions decodingOptions, Settings settings,
        StateChangeCallback stateChangeCallback);
    // The same with the task every pass runs given (tests script it).
    static std::shared_ptr<AudioStreamTranscriber> create(Platform::Async::MainLoop& loop,
        Platform::Async::WorkQueue& passQueue, std::shared_ptr<TranscribeTask> transcribeTask,
        std::shared_ptr<AudioProcessing> audioProcessor, DecodingOptions decodingOptions, Settings settings,
        StateChangeCallback stateChangeCallback);

    const State& state() const { return m_state; }

    // Runs the live transcription until stopStreaming() (or, at once, when it already runs or recording
    // is not allowed). Throws when the capture cannot start, after ending the recording state. A failed
    // pass is logged and the loop goes on. Start it as a task holding the transcriber weakly.
    Platform::Async::Task<void> startStreaming();
    // Ends the live transcription: a running pass finishes and is applied, then the loop ends.
    void stopStreaming();
    // Copies the audio stage's levels into the state.
    void handleAudioBuffer();
    // Follows the decoder's text: a shorter text without a new fallback means a new window began.
    void handleDecodingProgress(const TranscriptionProgress& progress);
    // One step of the loop: waits 100 ms while there is not more than a second of new audio (or no voice
    // in it), else transcribes the recording and confirms all but the newest segments.
    Platform::Async::Task<void> transcribeNewAudio();
    // One pass over `samples`, decoding from the end of the last confirmed segment.
    Platform::Async::Task<std::shared_ptr<TranscriptionResult>> transcribe(std::vector<float> samples);

    // Whether to stop decoding the window of `progress`: false when the newest `compressionCheckWindow`
    // tokens compress too well or the average log-probability is below the threshold; else nothing.
    static std::optional<bool> shouldStopDecoding(
        const TranscriptionProgress& progress, const DecodingOptions& options, std::int64_t compressionCheckWindow);

private:
    AudioStreamTranscriber(Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& passQueue,
        std::shared_ptr<TranscribeTask> transcribeTask, std::shared_ptr<AudioProcessing> audioProcessor,
        DecodingOptions decodingOptions, Settings settings, StateChangeCallback stateChangeCallback);

    // Applies `change` to the state and reports it.
    template <class Change> void update(Change&& change);
    Platform::Async::Task<void> waitForSpeech();

    Platform::Async::MainLoop& m_loop;
    Platform::Async::WorkQueue& m_passQueue;
    State m_state;
    StateChangeCallback m_stateChangeCallback;
    Settings m_settings;
    std::shared_ptr<TranscribeTask> m_transcribeTask;
    std::shared_ptr<AudioProcessing> m_audioProcessor;
    DecodingOptions m_decodingOptions;
};

} // namespace Ventriq

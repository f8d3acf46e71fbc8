// MacRecordingCoordinator.h - runs one dictation at a time: from the hotkey's start to text pasted into
// the target application and saved, or to an error, or to a cancel.
//
// Main-thread confined; created once with create() and kept for the life of the process. It owns the
// microphone capture and asks the engine manager for the engine and the voice-activity model. Every
// task it starts runs on the main loop and holds it weakly. Observable: setOnChange() hears of every
// write that changes a property; setOnStateChange() is called after every write of the state, changed
// or not.
//
// A dictation: start() -> recording task (capture, start tone, rescue tee, engine or chunker, result
// folding) -> stop() -> finish task (wait for text, replacement rules, pasteboard, paste, save) -> done.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/TaskHandle.h"
#include "Platform/Async/WorkQueue.h"
#include "Platform/Audio/AudioCaptureBackend.h"
#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioPCMBuffer.h"
#include "Platform/Desktop/Workspace/RunningApplication.h"
#include "Platform/Foundation/Preferences.h"
#include "Platform/Locale/Locale.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Dictation/RecordingError.h"
#include "TavrinMac/Dictation/RecordingState.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Engines/SpeechEngine.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"
#include "TavrinMac/Rescue/RescueAudio.h"
#include "TavrinMac/Rescue/RescueWindow.h"
#include "TavrinMac/Feedback/ToneKind.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Desktop {
class Pasteboard;
}

namespace TavrinMac {

class KeyFeedback;
class StreamingSpeechObservation;
class TonePlayer;
class VADChunkedTranscriber;

class MacRecordingCoordinator : public std::enable_shared_from_this<MacRecordingCoordinator> {
    struct Token { };

public:
    using State = RecordingState;
    using RecordingError = TavrinMac::RecordingError;
    // The application's main model-persistence context: where delivered dictations are saved.
    using ModelContext = std::shared_ptr<TranscriptStore>;
    using TargetApplication = std::optional<Platform::Desktop::RunningApplication>;

    // What the coordinator works with; everything must outlive it and the tasks it started.
    struct Environment {
        Platform::Async::MainLoop& loop;
        // Off-main work of the batch-on-stop gathering and of the streaming speech observation: a
        // second loop (a ThreadLoop of the application's). The main loop here would deadlock the
        // first streaming dictation, so the constructor stops the program when given it.
        Platform::Async::MainLoop& backgroundExecutor;
        // The capture service's backend and its conversion queue.
        Platform::Audio::AudioCaptureBackend& captureBackend;
        Platform::Async::WorkQueue& conversionQueue;
        // Read for the microphone, tones, paragraph breaks and replacement rules.
        Platform::Foundation::Preferences& preferences;
        Platform::Desktop::Pasteboard& pasteboard;
        AutoPasteService& autoPaste;
        KeyFeedback& keyFeedback;
        TonePlayer& tonePlayer;
    };

    enum class Property {
        state,
        isOnboardingRehearsal,
        isCurrentRecordingRehearsal,
        finalizedTranscriptionText,
        volatileTranscriptionText,
        rescueAudio,
        capturedRescue, // the rescue window: buffers, format, frame count
        statusMessage,
        noticeMessage,
        lastTranscription,
        lastPasteResult,
        recordingTask,
        resultTask,
        resultStreamFinished,
        activeEngine,
        activeTranscriber,
        streamingSpeechObservation,
        stopTask,
        noticeDismissTask,
        activeModelContext,
        activeTargetApplication,
    };

    static constexpr double noticeSeconds = 2.5;
    static constexpr double streamingTextTimeout = 3;
    static constexpr double batchMinimumTextTimeout = 60;
    static constexpr double batchMaximumTextTimeout = 900;
    static constexpr double streamEndPollSeconds = 0.25;

    // Creates the coordinator with a new capture service and starts loading the voice-activity model.
    static std::shared_ptr<MacRecordingCoordinator> create(
        Environment environment, std::shared_ptr<EngineManager> engineManager);
    MacRecordingCoordinator(Token, Environment environment, std::shared_ptr<EngineManager> engineManager);
    ~MacRecordingCoordinator();
    MacRecordingCoordinator(const MacRecordingCoordinator&) = delete;
    MacRecordingCoordinator& operator=(const MacRecordingCoordinator&) = delete;

    // --- operations (main thread; each returns without waiting for the tasks it launches) -------
    // These and the other mutators stop the program when called off the main loop's thread (a hotkey
    // or D-Bus callback must post to the loop instead).

    // Begins a dictation in `locale`, saving into `modelContext` and pasting into `targetApp`; does
    // nothing while one is recording or processing.
    void startRecording(Platform::Locale::Locale locale, ModelContext modelContext, TargetApplication targetApp);
    // Ends the recording and launches the finish step; does nothing unless recording.
    void stopRecording(ModelContext modelContext);
    // Abandons whatever runs and writes idle; allowed in every state.
    void cancelRecording();

    // --- state ---------------------------------------------------------------------------------

    const State& state() const { return m_state; }
    // Stores `state` (observers hear of it when it differs) and then calls the state hook.
    void setState(State state);
    // Called after every write of the state with the stored value. Set once by the application.
    void setOnStateChange(std::function<void(const State&)> hook) { m_onStateChange = std::move(hook); }
    void setOnChange(std::function<void(Property)> callback) { m_onChange = std::move(callback); }

    // --- what the views read --------------------------------------------------------------------

    MacAudioCaptureService& audioCaptureService() const { return *m_audioCaptureService; }
    EngineManager& engineManager() const { return *m_engineManager; }
    bool isOnboardingRehearsal() const { return m_isOnboardingRehearsal; }
    // The onboarding live test: a dictation started while this is true is delivered but not saved.
    void setIsOnboardingRehearsal(bool value);
    bool isCurrentRecordingRehearsal() const { return m_isCurrentRecordingRehearsal; }
    const std::string& finalizedTranscriptionText() const { return m_finalizedTranscriptionText; }
    const std::string& volatileTranscriptionText() const { return m_volatileTranscriptionText; }
    const std::optional<RescueAudio>& rescueAudio() const { return m_rescueAudio; }
    const RescueWindow& capturedRescue() const { return m_rescueWindow; }
    const std::optional<std::string>& statusMessage() const { return m_statusMessage; }
    const std::optional<std::string>& noticeMessage() const { return m_noticeMessage; }
    const std::optional<std::string>& lastTranscription() const { return m_lastTranscription; }
    const std::optional<AutoPasteService::PasteResult>& lastPasteResult() const { return m_lastPasteResult; }
    const Platform::Async::TaskHandle& recordingTask() const { return m_recordingTask; }
    const Platform::Async::TaskHandle& resultTask() const { return m_resultTask; }
    bool resultStreamFinished() const { return m_resultStreamFinished; }
    const std::shared_ptr<SpeechEngine>& activeEngine() const { return m_activeEngine; }
    const std::shared_ptr<VADChunkedTranscriber>& activeTranscriber() const { return m_activeTranscriber; }
    const std::shared_ptr<StreamingSpeechObservation>& streamingSpeechObservation() const
    {
        return m_streamingSpeechObservation;
    }
    const Platform::Async::TaskHandle& stopTask() const { return m_stopTask; }
    const Platform::Async::TaskHandle& noticeDismissTask() const { return m_noticeDismissTask; }
    const ModelContext& activeModelContext() const { return m_activeModelContext; }
    const TargetApplication& activeTargetApplication() const { return m_activeTargetApplication; }

    // --- rescue, notices, tones, capture reactions ----------------------------------------------

    // Forgets the offered rescue audio and empties the rescue window.
    void resetRescueAudio();
    // Offers the rescue window as rescue audio when it holds buffers in a known format.
    void preserveRescueAudio();
    // Shows `text` as the notice for 2.5 seconds; a newer notice replaces it.
    void showNotice(std::string text);
    // Plays the start, stop or done tone unless "keyClickEnabled" is false.
    void playTone(ToneKind kind);
    // The capture survived an audio configuration change.
    void handleInputDeviceChanged();
    // The capture could not survive one and has stopped.
    void handleCaptureFailure();

    // --- pieces of the recording task, public for the views' tests ------------------------------

    // The 16-bit copy (or the buffer itself) the rescue window keeps of a captured buffer.
    static Platform::Audio::SharedAudioPCMBuffer rescueCopy(
        const Platform::Audio::SharedAudioPCMBuffer& buffer, const Platform::Audio::AudioFormat& rescueFormat);
    // Adds a buffer to the rescue window and trims it to 600 seconds.
    void appendRescueBuffer(Platform::Audio::SharedAudioPCMBuffer buffer);
    // The finish step's text time-out for an engine mode (none: no engine) and a recorded duration.
    static double textTimeout(std::optional<EngineTranscriptionMode> mode, double recordedSeconds);

private:
    void requireMainThread(const char* operation) const;
    // The engine manager's engine for a dictation; none when no engine exists at all.
    std::shared_ptr<SpeechEngine> engineForDictation() const;
    Platform::Async::Task<void> runRecording(
        std::shared_ptr<SpeechEngine> engine, Platform::Locale::Locale locale, std::uint64_t dictation);
    AudioBufferStream makeRescueTee(
        AudioBufferStream captured, Platform::Audio::AudioFormat captureFormat, std::uint64_t dictation);
    static Platform::Async::Task<void> runTee(std::weak_ptr<MacRecordingCoordinator> coordinator,
        AudioBufferStream captured, Platform::Audio::AudioFormat rescueFormat,
        Platform::Async::ChannelSender<Platform::Audio::SharedAudioPCMBuffer> output, std::uint64_t dictation);
    static Platform::Async::Task<void> foldResults(
        std::weak_ptr<MacRecordingCoordinator> coordinator, TranscriptionResultStream results, std::uint64_t dictation);
    void foldResult(const TranscriptionResult& result);
    Platform::Async::Task<void> finishRecording(
        ModelContext modelContext, double timeout, double duration, bool waitForStreamEnd, std::uint64_t dictation);
    Platform::Async::Task<std::string> waitForResultStreamEnd(double timeout);
    Platform::Async::Task<void> dismissNoticeLater();
    static Platform::Async::Task<void> loadVADModel(std::weak_ptr<EngineManager> engineManager);
    bool isCurrent(std::uint64_t dictation) const { return dictation == m_dictation; }
    std::string waitedText() const { return m_finalizedTranscriptionText + m_volatileTranscriptionText; }
    void saveDictation(const ModelContext& modelContext, const std::string& text, double duration);

    template <class T> void assign(T& field, T value, Property property);
    void changed(Property property);

    Platform::Async::MainLoop& m_loop;
    Platform::Async::MainLoop& m_backgroundExecutor;
    Platform::Foundation::Preferences& m_preferences;
    Platform::Desktop::Pasteboard& m_pasteboard;
    AutoPasteService& m_autoPaste;
    KeyFeedback& m_keyFeedback;
    TonePlayer& m_tonePlayer;

    State m_state;
    const std::shared_ptr<MacAudioCaptureService> m_audioCaptureService;
    const std::shared_ptr<EngineManager> m_engineManager;
    bool m_isOnboardingRehearsal = false;
    bool m_isCurrentRecordingRehearsal = false;
    std::string m_finalizedTranscriptionText;
    std::string m_volatileTranscriptionText;
    std::optional<RescueAudio> m_rescueAudio;
    RescueWindow m_rescueWindow;
    std::optional<std::string> m_statusMessage;
    std::optional<std::string> m_noticeMessage;
    std::optional<std::string> m_lastTranscription;
    std::optional<AutoPasteService::PasteResult> m_lastPasteResult;
    Platform::Async::TaskHandle m_recordingTask;
    Platform::Async::TaskHandle m_resultTask;
    bool m_resultStreamFinished = false;
    std::shared_ptr<SpeechEngine> m_activeEngine;
    std::shared_ptr<VADChunkedTranscriber> m_activeTranscriber;
    std::shared_ptr<StreamingSpeechObservation> m_streamingSpeechObservation;
    Platform::Async::TaskHandle m_stopTask;
    Platform::Async::TaskHandle m_noticeDismissTask;
    ModelContext m_activeModelContext;
    TargetApplication m_activeTargetApplication;
    std::function<void(const State&)> m_onStateChange;
    std::function<void(Property)> m_onChange;

    // Which dictation is current: raised by every start and cancel, so the tasks of an abandoned
    // dictation (still draining or resuming late) never write into the next one.
    std::uint64_t m_dictation = 0;
};

// Observers hear of a write only when it changes the field (identity for handles and objects).
template <class T> void MacRecordingCoordinator::assign(T& field, T value, Property property)
{
    if constexpr (std::equality_comparable<T>) {
        if (field == value)
            return;
    }
    field = std::move(value);
    changed(property);
}

} // namespace TavrinMac

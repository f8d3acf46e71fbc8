// MacRecordingCoordinator.cpp - creation, the state, start, stop, cancel, notices, tones, rescue and
// the reactions to the capture service.
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"

#include "Platform/Async/SleepFor.h"
#include "TavrinMac/Dictation/SessionLog.h"
#include "TavrinMac/Feedback/FeedbackTone.h"
#include "TavrinMac/Transcription/StreamingSpeechObservation.h"
#include "TavrinMac/Transcription/VADChunkedTranscriber.h"

#include <algorithm>
#include <cmath>

namespace TavrinMac {

using Platform::Async::currentTask;
using Platform::Async::startTask;
using Platform::Async::TaskHandle;

std::shared_ptr<MacRecordingCoordinator> MacRecordingCoordinator::create(Environment environment,
    std::shared_ptr<EngineManager> engineManager)
{
    auto coordinator = std::make_shared<MacRecordingCoordinator>(Token {}, environment, std::move(engineManager));
    std::weak_ptr<MacRecordingCoordinator> weak = coordinator;
    coordinator->m_audioCaptureService->setOnInputDeviceChanged([weak] {
        if (auto self = weak.lock())
            self->handleInputDeviceChanged();
    });
    coordinator->m_audioCaptureService->setOnCaptureFailed([weak] {
        if (auto self = weak.lock())
            self->handleCaptureFailure();
    });
    startTask(environment.loop, loadVADModel(coordinator->m_engineManager));
    return coordinator;
}

MacRecordingCoordinator::MacRecordingCoordinator(Token, Environment environment,
    std::shared_ptr<EngineManager> engineManager)
    : m_loop(environment.loop)
    , m_backgroundExecutor(environment.backgroundExecutor)
    , m_preferences(environment.preferences)
    , m_pasteboard(environment.pasteboard)
    , m_autoPaste(environment.autoPaste)
    , m_keyFeedback(environment.keyFeedback)
    , m_tonePlayer(environment.tonePlayer)
    , m_audioCaptureService(MacAudioCaptureService::create(environment.loop, environment.captureBackend,
          environment.preferences, environment.conversionQueue))
    , m_engineManager(std::move(engineManager))
{
}

MacRecordingCoordinator::~MacRecordingCoordinator() = default;

Platform::Async::Task<void> MacRecordingCoordinator::loadVADModel(std::weak_ptr<EngineManager> engineManager)
{
    if (std::shared_ptr<EngineManager> manager = engineManager.lock())
        co_await manager->loadVADIfNeeded();
}

// --- observable fields --------------------------------------------------------------------------

void MacRecordingCoordinator::changed(Property property)
{
    if (m_onChange)
        m_onChange(property);
}

void MacRecordingCoordinator::setState(State state)
{
    assign(m_state, std::move(state), Property::state);
    if (m_onStateChange) {
        // A copy: the hook may write the state again.
        const State stored = m_state;
        m_onStateChange(stored);
    }
}

void MacRecordingCoordinator::setIsOnboardingRehearsal(bool value)
{
    assign(m_isOnboardingRehearsal, value, Property::isOnboardingRehearsal);
}

// --- start, stop, cancel --------------------------------------------------------------------------

void MacRecordingCoordinator::startRecording(Platform::Locale::Locale locale, ModelContext modelContext,
    TargetApplication targetApp)
{
    if (m_state.kind() == State::Kind::recording || m_state.kind() == State::Kind::processing)
        return;
    const bool rehearsal = m_isOnboardingRehearsal;
    ++m_dictation;
    if (m_stopTask)
        m_stopTask.cancel();
    assign(m_stopTask, TaskHandle(), Property::stopTask);
    if (m_recordingTask)
        m_recordingTask.cancel();
    assign(m_recordingTask, TaskHandle(), Property::recordingTask);
    assign(m_isCurrentRecordingRehearsal, rehearsal, Property::isCurrentRecordingRehearsal);
    assign(m_activeModelContext, std::move(modelContext), Property::activeModelContext);
    assign(m_activeTargetApplication, std::move(targetApp), Property::activeTargetApplication);
    setState(State::recording());

    assign(m_finalizedTranscriptionText, std::string(), Property::finalizedTranscriptionText);
    assign(m_volatileTranscriptionText, std::string(), Property::volatileTranscriptionText);
    assign(m_resultStreamFinished, false, Property::resultStreamFinished);
    assign(m_statusMessage, std::optional<std::string>(), Property::statusMessage);
    assign(m_lastTranscription, std::optional<std::string>(), Property::lastTranscription);
    assign(m_lastPasteResult, std::optional<AutoPasteService::PasteResult>(), Property::lastPasteResult);
    assign(m_streamingSpeechObservation, std::shared_ptr<StreamingSpeechObservation>(),
        Property::streamingSpeechObservation);
    resetRescueAudio();

    std::shared_ptr<SpeechEngine> engine;
    try {
        engine = m_engineManager->activeEngine();
    } catch (...) {
        engine = nullptr;
    }
    if (!engine) {
        setState(State::error(RecordingError::modelMissing()));
        return;
    }
    assign(m_activeEngine, engine, Property::activeEngine);
    TaskHandle task = startTask(m_loop, weak_from_this(), runRecording(engine, std::move(locale), m_dictation));
    assign(m_recordingTask, std::move(task), Property::recordingTask);
}

double MacRecordingCoordinator::textTimeout(std::optional<EngineTranscriptionMode> mode, double recordedSeconds)
{
    if (!mode || *mode == EngineTranscriptionMode::streaming)
        return streamingTextTimeout;
    if (std::isnan(recordedSeconds))
        return batchMinimumTextTimeout;
    return std::min(std::max(2 * recordedSeconds, batchMinimumTextTimeout), batchMaximumTextTimeout);
}

void MacRecordingCoordinator::stopRecording(ModelContext modelContext)
{
    if (m_state.kind() != State::Kind::recording)
        return;
    setState(State::processing());
    const double duration = m_audioCaptureService->recordingDuration();
    m_audioCaptureService->stop();

    std::shared_ptr<SpeechEngine> engine = m_activeEngine;
    if (!engine) {
        try {
            engine = m_engineManager->activeEngine();
        } catch (...) {
            engine = nullptr;
        }
    }
    const double timeout = textTimeout(engine ? std::optional(engine->mode()) : std::nullopt, duration);
    // A chunked dictation delivers its last utterance only when capture has ended, so its finish waits
    // for the end of the result stream rather than for the first text.
    const bool waitForStreamEnd = m_activeTranscriber != nullptr;
    assign(m_activeEngine, std::shared_ptr<SpeechEngine>(), Property::activeEngine);
    assign(m_activeTranscriber, std::shared_ptr<VADChunkedTranscriber>(), Property::activeTranscriber);
    TaskHandle task = startTask(m_loop, weak_from_this(),
        finishRecording(std::move(modelContext), timeout, duration, waitForStreamEnd, m_dictation));
    assign(m_stopTask, std::move(task), Property::stopTask);
}

void MacRecordingCoordinator::cancelRecording()
{
    if (m_state.kind() == State::Kind::recording)
        playTone(ToneKind::stop);
    m_audioCaptureService->stop();
    ++m_dictation;
    for (auto [handle, property] : { std::pair { &m_recordingTask, Property::recordingTask },
             std::pair { &m_resultTask, Property::resultTask }, std::pair { &m_stopTask, Property::stopTask } }) {
        if (*handle) {
            handle->cancel();
            assign(*handle, TaskHandle(), property);
        }
    }
    assign(m_activeEngine, std::shared_ptr<SpeechEngine>(), Property::activeEngine);
    assign(m_activeTranscriber, std::shared_ptr<VADChunkedTranscriber>(), Property::activeTranscriber);
    assign(m_activeTargetApplication, TargetApplication(), Property::activeTargetApplication);
    assign(m_finalizedTranscriptionText, std::string(), Property::finalizedTranscriptionText);
    assign(m_volatileTranscriptionText, std::string(), Property::volatileTranscriptionText);
    assign(m_statusMessage, std::optional<std::string>(), Property::statusMessage);
    resetRescueAudio();
    setState(State::idle());
}

// --- rescue audio ---------------------------------------------------------------------------------

void MacRecordingCoordinator::resetRescueAudio()
{
    if (m_rescueAudio) {
        m_rescueAudio.reset();
        changed(Property::rescueAudio);
    }
    if (m_rescueWindow.format() || !m_rescueWindow.buffers().empty() || m_rescueWindow.frameCount() != 0) {
        m_rescueWindow.reset();
        changed(Property::capturedRescue);
    }
}

void MacRecordingCoordinator::preserveRescueAudio()
{
    if (std::optional<RescueAudio> rescue = m_rescueWindow.rescueAudio()) {
        m_rescueAudio = std::move(rescue);
        changed(Property::rescueAudio);
    }
}

Platform::Audio::SharedAudioPCMBuffer MacRecordingCoordinator::rescueCopy(
    const Platform::Audio::SharedAudioPCMBuffer& buffer, const Platform::Audio::AudioFormat& rescueFormat)
{
    return RescueWindow::rescueCopy(buffer, rescueFormat);
}

void MacRecordingCoordinator::appendRescueBuffer(Platform::Audio::SharedAudioPCMBuffer buffer)
{
    m_rescueWindow.append(std::move(buffer));
    changed(Property::capturedRescue);
}

// --- notices, tones, capture reactions ------------------------------------------------------------

void MacRecordingCoordinator::showNotice(std::string text)
{
    assign(m_noticeMessage, std::optional<std::string>(std::move(text)), Property::noticeMessage);
    if (m_noticeDismissTask)
        m_noticeDismissTask.cancel();
    TaskHandle task = startTask(m_loop, weak_from_this(), dismissNoticeLater());
    assign(m_noticeDismissTask, std::move(task), Property::noticeDismissTask);
}

Platform::Async::Task<void> MacRecordingCoordinator::dismissNoticeLater()
{
    co_await Platform::Async::sleepFor(m_loop, Platform::Async::seconds(noticeSeconds));
    TaskHandle self = co_await currentTask();
    if (self.isCancelled())
        co_return;
    assign(m_noticeMessage, std::optional<std::string>(), Property::noticeMessage);
}

void MacRecordingCoordinator::playTone(ToneKind kind)
{
    playFeedbackTone(kind, m_preferences, m_keyFeedback, m_tonePlayer);
}

void MacRecordingCoordinator::handleInputDeviceChanged() { showNotice("Microphone changed"); }

void MacRecordingCoordinator::handleCaptureFailure()
{
    if (m_state.kind() != State::Kind::recording)
        return;
    showNotice("Microphone disconnected");
    if (m_activeModelContext) {
        stopRecording(m_activeModelContext);
        return;
    }
    sessionLog().warning("Microphone lost with no model context; the recording is offered for rescue");
    preserveRescueAudio();
    setState(State::error(RecordingError::captureFailed("Microphone unavailable")));
}

} // namespace TavrinMac

// MacRecordingCoordinator.cpp - creation, the state, start, stop, cancel, notices, tones, rescue, the
// reactions to the capture service; the recording task (capture, the rescue tee, the route to the engine
// by its mode, the folding of results) and the finish task (wait for the text, replacement rules,
// pasteboard and paste, the saved dictation, done or error).
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"

#include "Platform/Foundation/Invariant.h"

#include "Platform/Async/Settled.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Audio/AudioBackendError.h"
#include "Platform/Desktop/Paste/Pasteboard.h"
#include "SpeechVAD/VAD/SileroVADModel.h"
#include "TavrinMac/Dictation/CumulativeText.h"
#include "TavrinMac/Dictation/SessionLog.h"
#include "TavrinMac/Engines/EngineError.h"
#include "TavrinMac/Feedback/FeedbackTone.h"
#include "TavrinMac/Text/ReplacementRule.h"
#include "TavrinMac/Text/Trimming.h"
#include "TavrinMac/Transcription/BatchOnStop.h"
#include "TavrinMac/Transcription/RecordingSpeechCheck.h"
#include "TavrinMac/Transcription/StreamingSpeechObservation.h"
#include "TavrinMac/Transcription/VADChunkedTranscriber.h"
#include "TavrinMac/Transcription/WaitForText.h"

#include <algorithm>
#include <cmath>

namespace TavrinMac {

using Platform::Async::ChannelSender;
using Platform::Async::currentTask;
using Platform::Async::startTask;
using Platform::Async::TaskHandle;
using Platform::Audio::AudioFormat;
using Platform::Audio::SharedAudioPCMBuffer;

std::shared_ptr<MacRecordingCoordinator> MacRecordingCoordinator::create(
    Environment environment, std::shared_ptr<EngineManager> engineManager)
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

MacRecordingCoordinator::MacRecordingCoordinator(
    Token, Environment environment, std::shared_ptr<EngineManager> engineManager)
    : m_loop(environment.loop)
    , m_backgroundExecutor(environment.backgroundExecutor)
    , m_preferences(environment.preferences)
    , m_pasteboard(environment.pasteboard)
    , m_autoPaste(environment.autoPaste)
    , m_keyFeedback(environment.keyFeedback)
    , m_tonePlayer(environment.tonePlayer)
    , m_audioCaptureService(MacAudioCaptureService::create(
          environment.loop, environment.captureBackend, environment.preferences, environment.conversionQueue))
    , m_engineManager(std::move(engineManager))
{
    // Streaming feeds and observation block their executor while the main loop awaits them.
    TAVRIN_INVARIANT(&m_backgroundExecutor != &m_loop,
        "MacRecordingCoordinator: the background executor must be a second loop, not the main loop");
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
    requireMainThread("setState");
    assign(m_state, std::move(state), Property::state);
    if (m_onStateChange) {
        // A copy: the hook may write the state again.
        const State stored = m_state;
        m_onStateChange(stored);
    }
}

void MacRecordingCoordinator::setIsOnboardingRehearsal(bool value)
{
    requireMainThread("setIsOnboardingRehearsal");
    assign(m_isOnboardingRehearsal, value, Property::isOnboardingRehearsal);
}

// --- start, stop, cancel --------------------------------------------------------------------------

void MacRecordingCoordinator::startRecording(
    Platform::Locale::Locale locale, ModelContext modelContext, TargetApplication targetApp)
{
    requireMainThread("startRecording");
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

    std::shared_ptr<SpeechEngine> engine = engineForDictation();
    if (!engine) {
        setState(State::error(RecordingError::modelMissing()));
        return;
    }
    assign(m_activeEngine, engine, Property::activeEngine);
    TaskHandle task = startTask(m_loop, weak_from_this(), runRecording(engine, std::move(locale), m_dictation));
    assign(m_recordingTask, std::move(task), Property::recordingTask);
}

std::shared_ptr<SpeechEngine> MacRecordingCoordinator::engineForDictation() const
{
    try {
        return m_engineManager->activeEngine();
    } catch (const EngineError& error) {
        // No engine exists at all; any other failure is not ours to hide.
        if (error.kind() != EngineError::Kind::modelNotLoaded)
            throw;
        return nullptr;
    }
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
    requireMainThread("stopRecording");
    if (m_state.kind() != State::Kind::recording)
        return;
    setState(State::processing());
    const double duration = m_audioCaptureService->recordingDuration();
    m_audioCaptureService->stop();

    std::shared_ptr<SpeechEngine> engine = m_activeEngine ? m_activeEngine : engineForDictation();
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
    requireMainThread("cancelRecording");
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
    requireMainThread("resetRescueAudio");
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
    requireMainThread("preserveRescueAudio");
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
    requireMainThread("showNotice");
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
    requireMainThread("playTone");
    playFeedbackTone(kind, m_preferences, m_keyFeedback, m_tonePlayer);
}

void MacRecordingCoordinator::handleInputDeviceChanged() { showNotice("Microphone changed"); }

void MacRecordingCoordinator::requireMainThread(const char* operation) const
{
    if (!m_loop.isMainThread())
        TAVRIN_FATAL(std::string("MacRecordingCoordinator::") + operation
            + " called off the main loop's thread: post it to the main loop instead");
}

void MacRecordingCoordinator::handleCaptureFailure()
{
    requireMainThread("handleCaptureFailure");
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

Platform::Async::Task<void> MacRecordingCoordinator::runRecording(
    std::shared_ptr<SpeechEngine> engine, Platform::Locale::Locale locale, std::uint64_t dictation)
{
    auto starting = m_audioCaptureService->start();
    auto captured = co_await Platform::Async::settled(std::move(starting));
    // A cancel or a later start has taken over: nothing of this start may touch the capture or the
    // state any more.
    if (!isCurrent(dictation))
        co_return;

    if (const auto* error = captured.errorAs<CaptureStartError>()) {
        if (error->kind() == CaptureStartError::Kind::audioSystemStalled) {
            sessionLog().error("Capture start timed out");
            m_audioCaptureService->stop();
            setState(State::error(RecordingError::audioSystemStalled()));
        } else {
            // Overtaken by stop while capture was starting: no result stream will ever come, so the
            // finish step need not wait out its whole time-out.
            assign(m_resultStreamFinished, true, Property::resultStreamFinished);
        }
        co_return;
    }
    if (!captured) {
        const auto* error = captured.errorAs<std::exception>();
        sessionLog().error(error ? std::string("Capture start failed: ") + error->what() : "Capture start failed");
        m_audioCaptureService->stop();
        preserveRescueAudio();
        setState(State::error(RecordingError::captureFailed(error ? error->what() : "Unknown error")));
        co_return;
    }

    const std::optional<AudioFormat> format = m_audioCaptureService->inputFormat();
    if (!format) {
        m_audioCaptureService->stop();
        preserveRescueAudio();
        setState(State::error(RecordingError::noAudioInput()));
        co_return;
    }

    playTone(ToneKind::start);
    AudioBufferStream tee = makeRescueTee(std::move(captured.value()), *format, dictation);

    TranscriptionResultStream results;
    const std::shared_ptr<EngineManager::VADModel> vad = m_engineManager->vad();
    if (engine->mode() == EngineTranscriptionMode::batch) {
        if (vad) {
            auto transcriber = std::make_shared<VADChunkedTranscriber>(m_loop, engine, vad, m_preferences);
            assign(m_activeTranscriber, transcriber, Property::activeTranscriber);
            results = transcriber->transcribe(std::move(tee), *format, locale);
        } else {
            auto channel = Platform::Async::makeChannel<TranscriptionResult>();
            std::weak_ptr<EngineManager> manager = m_engineManager;
            LoadedVADModel loadedModel = [manager]() -> std::shared_ptr<AudioCommon::VoiceActivityDetectionModel> {
                std::shared_ptr<EngineManager> strong = manager.lock();
                return strong ? strong->vad() : nullptr;
            };
            runBatchOnStop(m_loop, m_backgroundExecutor, channel.sender, *format, std::move(tee),
                recordingSpeechCheck(std::move(loadedModel)), engine, locale);
            results = std::move(channel.receiver);
            // So that the model may be ready for the next dictation.
            startTask(m_loop, weak_from_this(), loadVADModel(m_engineManager));
        }
    } else {
        auto observation = std::make_shared<StreamingSpeechObservation>(m_loop, m_backgroundExecutor, vad);
        assign(m_streamingSpeechObservation, observation, Property::streamingSpeechObservation);
        AudioBufferStream input;
        if (observation->isMonitoring()) {
            auto forward = Platform::Async::makeChannel<SharedAudioPCMBuffer>();
            observation->monitor(std::move(tee), static_cast<std::int64_t>(format->sampleRate()), forward.sender);
            input = std::move(forward.receiver);
        } else {
            input = std::move(tee);
        }
        results = engine->transcribe(std::move(input), *format, locale);
    }

    TaskHandle task = startTask(m_loop, foldResults(weak_from_this(), std::move(results), dictation));
    assign(m_resultTask, std::move(task), Property::resultTask);
}

AudioBufferStream MacRecordingCoordinator::makeRescueTee(
    AudioBufferStream captured, AudioFormat captureFormat, std::uint64_t dictation)
{
    const AudioFormat rescueFormat = RescueWindow::rescueFormat(captureFormat);
    m_rescueWindow.setFormat(rescueFormat);
    changed(Property::capturedRescue);
    auto output = Platform::Async::makeChannel<SharedAudioPCMBuffer>();
    startTask(m_loop, runTee(weak_from_this(), std::move(captured), rescueFormat, std::move(output.sender), dictation));
    return std::move(output.receiver);
}

Platform::Async::Task<void> MacRecordingCoordinator::runTee(std::weak_ptr<MacRecordingCoordinator> coordinator,
    AudioBufferStream captured, AudioFormat rescueFormat, ChannelSender<SharedAudioPCMBuffer> output,
    std::uint64_t dictation)
{
    for (;;) {
        std::optional<SharedAudioPCMBuffer> buffer = co_await Platform::Async::next(captured);
        if (!buffer)
            break;
        // The tail of an abandoned dictation drains after cancel; it must not enter the next window.
        if (std::shared_ptr<MacRecordingCoordinator> self = coordinator.lock(); self && self->isCurrent(dictation))
            self->appendRescueBuffer(rescueCopy(*buffer, rescueFormat));
        output.yield(std::move(*buffer));
    }
    output.finish();
}

Platform::Async::Task<void> MacRecordingCoordinator::foldResults(
    std::weak_ptr<MacRecordingCoordinator> coordinator, TranscriptionResultStream results, std::uint64_t dictation)
{
    TaskHandle self = co_await currentTask();
    for (;;) {
        std::optional<TranscriptionResult> result = co_await Platform::Async::next(results);
        if (!result || self.isCancelled())
            break;
        std::shared_ptr<MacRecordingCoordinator> owner = coordinator.lock();
        if (!owner)
            continue;
        if (!owner->isCurrent(dictation))
            break;
        owner->foldResult(*result);
    }
    // A result task noticing its cancellation late must not mark the next dictation's stream as ended.
    if (std::shared_ptr<MacRecordingCoordinator> owner = coordinator.lock(); owner && owner->isCurrent(dictation)) {
        owner->assign(owner->m_statusMessage, std::optional<std::string>(), Property::statusMessage);
        owner->assign(owner->m_resultStreamFinished, true, Property::resultStreamFinished);
    }
}

void MacRecordingCoordinator::foldResult(const TranscriptionResult& result)
{
    if (result.isStatus) {
        assign(m_statusMessage, std::optional<std::string>(result.text), Property::statusMessage);
        return;
    }
    assign(m_statusMessage, std::optional<std::string>(), Property::statusMessage);
    if (result.isFinal) {
        assign(m_finalizedTranscriptionText, result.text, Property::finalizedTranscriptionText);
        assign(m_volatileTranscriptionText, std::string(), Property::volatileTranscriptionText);
        return;
    }
    if (std::optional<std::string> tail = textAfterSettledPrefix(result.text, m_finalizedTranscriptionText)) {
        assign(m_volatileTranscriptionText, std::move(*tail), Property::volatileTranscriptionText);
        return;
    }
    assign(m_finalizedTranscriptionText, std::string(), Property::finalizedTranscriptionText);
    assign(m_volatileTranscriptionText, result.text, Property::volatileTranscriptionText);
}

Platform::Async::Task<std::string> MacRecordingCoordinator::waitForResultStreamEnd(double timeout)
{
    const Platform::Async::WallTime deadline = m_loop.clocks().wallNow() + Platform::Async::seconds(timeout);
    TaskHandle self = co_await currentTask();
    while (!m_resultStreamFinished && !self.isCancelled() && m_loop.clocks().wallNow() < deadline)
        co_await Platform::Async::sleepFor(m_loop, Platform::Async::seconds(streamEndPollSeconds));
    co_return trimmingWhitespaceAndNewlines(waitedText());
}

Platform::Async::Task<void> MacRecordingCoordinator::finishRecording(
    ModelContext modelContext, double timeout, double duration, bool waitForStreamEnd, std::uint64_t dictation)
{
    const bool rehearsal = m_isCurrentRecordingRehearsal;
    std::string text;
    if (waitForStreamEnd) {
        text = co_await waitForResultStreamEnd(timeout);
    } else {
        std::function<std::string()> currentText = [this] { return waitedText(); };
        std::function<bool()> streamEnded = [this] { return m_resultStreamFinished; };
        text = co_await waitForText(m_loop, timeout, std::move(currentText), std::move(streamEnded));
    }
    TaskHandle self = co_await currentTask();
    // Cancel has written idle and cleared the dictation; nothing of it is delivered, offered or saved.
    if (self.isCancelled() || !isCurrent(dictation))
        co_return;

    if (m_streamingSpeechObservation && m_streamingSpeechObservation->isMonitoring()
        && !m_streamingSpeechObservation->sawSpeech() && !text.empty()) {
        sessionLog().info("Streaming text dropped: no speech was heard");
        text.clear();
    }
    assign(m_streamingSpeechObservation, std::shared_ptr<StreamingSpeechObservation>(),
        Property::streamingSpeechObservation);
    if (m_resultTask) {
        m_resultTask.cancel();
        assign(m_resultTask, TaskHandle(), Property::resultTask);
    }

    if (text.empty()) {
        preserveRescueAudio();
        setState(State::error(RecordingError::noTextRecognized()));
        setIsOnboardingRehearsal(false);
        co_return;
    }

    const std::string delivered = ReplacementRule::apply(ReplacementRule::loadAll(m_preferences), text);
    resetRescueAudio();
    m_pasteboard.clearContents();
    m_pasteboard.setString(delivered);
    TargetApplication target = m_autoPaste.resolvePasteTarget(m_activeTargetApplication);
    assign(m_activeTargetApplication, target, Property::activeTargetApplication);
    const AutoPasteService::PasteResult result = co_await m_autoPaste.paste(delivered, std::move(target));
    if (self.isCancelled() || !isCurrent(dictation))
        co_return;
    assign(m_lastPasteResult, std::optional(result), Property::lastPasteResult);
    if (!rehearsal)
        saveDictation(modelContext, delivered, duration);
    assign(m_lastTranscription, std::optional(delivered), Property::lastTranscription);
    setState(State::done(delivered));
    playTone(ToneKind::done);
    setIsOnboardingRehearsal(false);
}

void MacRecordingCoordinator::saveDictation(const ModelContext& modelContext, const std::string& text, double duration)
{
    try {
        if (!modelContext)
            throw std::runtime_error("no model context");
        Transcript transcript = TranscriptStore::makeDictation(text, m_loop.clocks().wallNow(), duration);
        modelContext->insert(transcript);
        modelContext->save();
        return;
    } catch (const std::exception& error) {
        sessionLog().error(std::string("Saving the dictation failed: ") + error.what());
    }
    // The text was delivered; the user still learns that History will not have it.
    showNotice("The dictation could not be saved to History");
}

} // namespace TavrinMac

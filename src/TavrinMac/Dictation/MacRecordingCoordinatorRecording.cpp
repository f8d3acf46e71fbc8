// MacRecordingCoordinatorRecording.cpp - the recording task: capture, the rescue tee, the route to the
// engine by its mode, and the folding of the engine's results into the two texts.
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"

#include "Platform/Audio/AudioBackendError.h"
#include "SpeechVAD/SileroVADModel.h"
#include "TavrinMac/Dictation/CumulativeText.h"
#include "TavrinMac/Dictation/SessionLog.h"
#include "TavrinMac/Transcription/BatchOnStop.h"
#include "TavrinMac/Transcription/RecordingSpeechCheck.h"
#include "TavrinMac/Transcription/StreamingSpeechObservation.h"
#include "TavrinMac/Transcription/VADChunkedTranscriber.h"

namespace TavrinMac {

using Platform::Async::ChannelSender;
using Platform::Async::currentTask;
using Platform::Async::startTask;
using Platform::Async::TaskHandle;
using Platform::Audio::AudioFormat;
using Platform::Audio::SharedAudioPCMBuffer;

// Starts the capture and wires the pipeline: capture, rescue tee, one of three routes to the
// engine, then foldResults. The coroutine ends once this is wired; the audio and the results run
// on in the tasks started here. On the early exits no result task is started.
Platform::Async::Task<void> MacRecordingCoordinator::runRecording(std::shared_ptr<SpeechEngine> engine,
    Platform::Locale::Locale locale, std::uint64_t dictation)
{
    std::optional<AudioBufferStream> captured;
    // The exception is held instead of handled at once, so that the isCurrent check below comes
    // first for success and failure alike. Past the failure block, captured is sure to hold a
    // stream.
    std::exception_ptr failure;
    try {
        AudioBufferStream stream = co_await m_audioCaptureService->start();
        captured.emplace(std::move(stream));
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancel or a later start has taken over: nothing of this start may touch the capture or the
    // state any more.
    if (!isCurrent(dictation))
        co_return;

    if (failure) {
        // Rethrown only to sort the failure by its type.
        try {
            std::rethrow_exception(failure);
        } catch (const CaptureStartError& error) {
            // Only a stall writes an error state here. For the other kinds the state is left to
            // the finish step, whose wait ends as soon as m_resultStreamFinished is true.
            if (error.kind() == CaptureStartError::Kind::audioSystemStalled) {
                sessionLog().error("Capture start timed out");
                m_audioCaptureService->stop();
                setState(State::error(RecordingError::audioSystemStalled()));
            } else {
                // Overtaken by stop while capture was starting: no result stream will ever come, so
                // the finish step need not wait out its whole time-out.
                assign(m_resultStreamFinished, true, Property::resultStreamFinished);
            }
        } catch (const std::exception& error) {
            sessionLog().error(std::string("Capture start failed: ") + error.what());
            m_audioCaptureService->stop();
            preserveRescueAudio();
            setState(State::error(RecordingError::captureFailed(error.what())));
        } catch (...) {
            // Something not derived from std::exception has no message to show, hence the fixed
            // text.
            sessionLog().error("Capture start failed");
            m_audioCaptureService->stop();
            preserveRescueAudio();
            setState(State::error(RecordingError::captureFailed("Unknown error")));
        }
        co_return;
    }

    // Asked for only after the capture has started. The tee and all the engine routes need the
    // format, so without one the capture is stopped again and the dictation ends in an error.
    const std::optional<AudioFormat> format = m_audioCaptureService->inputFormat();
    if (!format) {
        m_audioCaptureService->stop();
        preserveRescueAudio();
        setState(State::error(RecordingError::noAudioInput()));
        co_return;
    }

    // Played only now, when the capture is running and has a format, so a failed start stays
    // without the start tone.
    playTone(ToneKind::start);
    // Every route below reads from the tee and not from the capture, so the rescue window gets its
    // copies whichever mode the engine has. The captured stream is moved from here on.
    AudioBufferStream tee = makeRescueTee(std::move(*captured), *format, dictation);

    TranscriptionResultStream results;
    // May be null when no model is loaded. In batch mode that decides between chunked
    // transcription and a single run; in streaming mode the observation is handed the null.
    const std::shared_ptr<EngineManager::VADModel> vad = m_engineManager->vad();
    if (engine->mode() == EngineTranscriptionMode::batch) {
        if (vad) {
            auto transcriber = std::make_shared<VADChunkedTranscriber>(m_loop, engine, vad, m_preferences);
            assign(m_activeTranscriber, transcriber, Property::activeTranscriber);
            results = transcriber->transcribe(std::move(tee), *format, locale);
        } else {
            auto channel = Platform::Async::makeChannel<TranscriptionResult>();
            std::weak_ptr<EngineManager> manager = m_engineManager;
            // Looks the model up when called, not now, so a model that finishes loading during the
            // recording can still be found. The weak pointer keeps this callable from prolonging
            // the manager's life; once the manager is gone it yields null.
            LoadedVADModel loadedModel = [manager]() -> std::shared_ptr<AudioCommon::VoiceActivityDetectionModel> {
                std::shared_ptr<EngineManager> strong = manager.lock();
                return strong ? strong->vad() : nullptr;
            };
            // The batch run writes into the sender and its receiver becomes results, so
            // foldResults reads this route just like the others.
            runBatchOnStop(m_loop, m_backgroundExecutor, channel.sender, *format, std::move(tee),
                recordingSpeechCheck(std::move(loadedModel)), engine, locale);
            results = std::move(channel.receiver);
            // So that the model may be ready for the next dictation.
            startTask(m_loop, weak_from_this(), loadVADModel(m_engineManager));
        }
    } else {
        // Kept in a member because finishRecording later asks it whether speech was heard, and
        // drops the text if not.
        auto observation = std::make_shared<StreamingSpeechObservation>(m_loop, m_backgroundExecutor, vad);
        assign(m_streamingSpeechObservation, observation, Property::streamingSpeechObservation);
        AudioBufferStream input;
        // A monitoring observation sits between tee and engine: it consumes the tee and the engine
        // reads the forwarded buffers. Otherwise the engine reads the tee directly, as a stream is
        // moved to a single reader.
        if (observation->isMonitoring()) {
            auto forward = Platform::Async::makeChannel<SharedAudioPCMBuffer>();
            observation->monitor(std::move(tee), static_cast<std::int64_t>(format->sampleRate()), forward.sender);
            input = std::move(forward.receiver);
        } else {
            input = std::move(tee);
        }
        results = engine->transcribe(std::move(input), *format, locale);
    }

    // The task gets a weak pointer, so a long result stream does not keep the coordinator alive.
    // The handle is stored so that finishRecording can cancel the task.
    TaskHandle task = startTask(m_loop, foldResults(weak_from_this(), std::move(results), dictation));
    assign(m_resultTask, std::move(task), Property::resultTask);
}

AudioBufferStream MacRecordingCoordinator::makeRescueTee(AudioBufferStream captured, AudioFormat captureFormat,
    std::uint64_t dictation)
{
    const AudioFormat rescueFormat = RescueWindow::rescueFormat(captureFormat);
    // The window must know the format before the tee task starts, since runTee appends copies
    // already brought into rescueFormat. The window is altered in place and not through assign, so
    // the change is announced separately.
    m_rescueWindow.setFormat(rescueFormat);
    changed(Property::capturedRescue);
    auto output = Platform::Async::makeChannel<SharedAudioPCMBuffer>();
    startTask(m_loop, runTee(weak_from_this(), std::move(captured), rescueFormat, std::move(output.sender), dictation));
    return std::move(output.receiver);
}

// Passes on every captured buffer until the stream ends, even when the dictation is no longer
// current or the coordinator is gone; only the rescue copy is then left out. The strong pointer
// lives just for the if statement, so it is not held while waiting for the next buffer.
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
        // Must follow the rescue copy, because the buffer is moved away here.
        output.yield(std::move(*buffer));
    }
    // Ends the output stream, so its reader sees the end of the audio after the last buffer.
    output.finish();
}

Platform::Async::Task<void> MacRecordingCoordinator::foldResults(std::weak_ptr<MacRecordingCoordinator> coordinator,
    TranscriptionResultStream results, std::uint64_t dictation)
{
    TaskHandle self = co_await currentTask();
    for (;;) {
        std::optional<TranscriptionResult> result = co_await Platform::Async::next(results);
        // Cancellation is checked after waking, so a result that arrives together with a cancel is
        // discarded.
        if (!result || self.isCancelled())
            break;
        std::shared_ptr<MacRecordingCoordinator> owner = coordinator.lock();
        // Without a coordinator there is nowhere to fold to, but the loop goes on taking results
        // until the stream ends. The strong pointer is released on each pass, before the next
        // wait.
        if (!owner)
            continue;
        if (!owner->isCurrent(dictation))
            break;
        owner->foldResult(*result);
    }
    // A result task noticing its cancellation late must not mark the next dictation's stream as ended.
    if (std::shared_ptr<MacRecordingCoordinator> owner = coordinator.lock(); owner && owner->isCurrent(dictation)) {
        owner->assign(owner->m_statusMessage, std::optional<std::string>(), Property::statusMessage);
        // This flag ends the wait in finishRecording, on both of its paths. It is set after the
        // last fold, so the text read then is complete.
        owner->assign(owner->m_resultStreamFinished, true, Property::resultStreamFinished);
    }
}

// Keeps the transcription as a settled text and a volatile one that may still change. Results are
// cumulative: a final one replaces the settled text instead of being appended, and empties the
// volatile text. A status result touches neither.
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
    // With "one two" settled, a partial "one two three" leaves the settled text alone and only the
    // part after it becomes volatile.
    if (std::optional<std::string> tail = textAfterSettledPrefix(result.text, m_finalizedTranscriptionText)) {
        assign(m_volatileTranscriptionText, std::move(*tail), Property::volatileTranscriptionText);
        return;
    }
    // The partial does not continue the settled text, so the engine has revised it. Keeping both
    // would show words twice; the whole partial becomes volatile until a final result settles it.
    assign(m_finalizedTranscriptionText, std::string(), Property::finalizedTranscriptionText);
    assign(m_volatileTranscriptionText, result.text, Property::volatileTranscriptionText);
}

} // namespace TavrinMac

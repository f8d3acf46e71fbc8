// MacRecordingCoordinatorFinish.cpp - the finish task: wait for the text, apply the replacement rules,
// put the text on the pasteboard, paste it, save the dictation, and end in done or error.
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"

#include "Platform/Async/SleepFor.h"
#include "Platform/Desktop/Pasteboard.h"
#include "TavrinMac/Dictation/SessionLog.h"
#include "TavrinMac/Text/ReplacementRule.h"
#include "TavrinMac/Text/Trimming.h"
#include "TavrinMac/Transcription/StreamingSpeechObservation.h"
#include "TavrinMac/Transcription/WaitForText.h"

namespace TavrinMac {

using Platform::Async::currentTask;
using Platform::Async::TaskHandle;

// Polls rather than waiting on a signal: foldResults sets m_resultStreamFinished, and this loop
// sees it at its next wake-up. It returns whatever text there is, even after a time-out or a
// cancel, so the caller must check for cancellation itself.
Platform::Async::Task<std::string> MacRecordingCoordinator::waitForResultStreamEnd(double timeout)
{
    const Platform::Async::WallTime deadline = m_loop.clocks().wallNow() + Platform::Async::seconds(timeout);
    TaskHandle self = co_await currentTask();
    while (!m_resultStreamFinished && !self.isCancelled() && m_loop.clocks().wallNow() < deadline)
        co_await Platform::Async::sleepFor(m_loop, Platform::Async::seconds(streamEndPollSeconds));
    co_return trimmingWhitespaceAndNewlines(waitedText());
}

// Runs in stages split by two suspensions, the wait for the text and the paste. A cancel or a
// newer dictation can take over during either, so both are followed by the same check before
// members are written again. The lambdas and the code after each wait use this, so the coordinator
// must stay alive until the task ends.
Platform::Async::Task<void> MacRecordingCoordinator::finishRecording(ModelContext modelContext, double timeout,
    double duration, bool waitForStreamEnd, std::uint64_t dictation)
{
    // Read before the first suspension, so the decision about saving, made after the paste, still
    // rests on this dictation's value.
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

    // An observation that is not monitoring cannot tell silence from speech, so its text is kept.
    // Batch dictations create no observation in runRecording and pass this test too.
    if (m_streamingSpeechObservation && m_streamingSpeechObservation->isMonitoring()
        && !m_streamingSpeechObservation->sawSpeech() && !text.empty()) {
        sessionLog().info("Streaming text dropped: no speech was heard");
        text.clear();
    }
    assign(m_streamingSpeechObservation, std::shared_ptr<StreamingSpeechObservation>(),
        Property::streamingSpeechObservation);
    // The text has been taken by now; cancelling keeps later results from being folded into the
    // two texts.
    if (m_resultTask) {
        m_resultTask.cancel();
        assign(m_resultTask, TaskHandle(), Property::resultTask);
    }

    // With no text the pasteboard and History stay untouched, and the rescue audio is kept instead
    // of reset.
    if (text.empty()) {
        preserveRescueAudio();
        setState(State::error(RecordingError::noTextRecognized()));
        setIsOnboardingRehearsal(false);
        co_return;
    }

    const std::string delivered = ReplacementRule::apply(ReplacementRule::loadAll(m_preferences), text);
    resetRescueAudio();
    // Filled before the paste is tried, so the text is on the pasteboard whatever the paste result
    // is.
    m_pasteboard.clearContents();
    m_pasteboard.setString(delivered);
    TargetApplication target = m_autoPaste.resolvePasteTarget(m_activeTargetApplication);
    assign(m_activeTargetApplication, target, Property::activeTargetApplication);
    const AutoPasteService::PasteResult result = co_await m_autoPaste.paste(delivered, std::move(target));
    // A cancel during the paste cannot take back the pasteboard text; it only skips the result,
    // the save and the done state.
    if (self.isCancelled() || !isCurrent(dictation))
        co_return;
    assign(m_lastPasteResult, std::optional(result), Property::lastPasteResult);
    // A rehearsal is pasted and ends in done like any other dictation, but leaves no entry in
    // History.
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
        // A null context is thrown into the handler below, so it ends in the same log entry and
        // notice as a failed insert or save. Such failures do not leave this method, and
        // finishRecording still reaches done.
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

// TranscriptActions.cpp - copy with its badge, and delete with a confirmation.
#include "TavrinMac/Views/TranscriptActions.h"

#include "Platform/Async/SleepFor.h"
#include "Platform/Desktop/Paste/Pasteboard.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Store/StoreError.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/Views/Log.h"

namespace TavrinMac {

std::shared_ptr<TranscriptActions> TranscriptActions::create(Environment environment, Transcript transcript)
{
    return std::shared_ptr<TranscriptActions>(new TranscriptActions(environment, std::move(transcript)));
}

TranscriptActions::TranscriptActions(Environment environment, Transcript transcript)
    : m_environment(environment)
    , m_transcript(std::move(transcript))
{
}

// Ends a badge timer that is still sleeping when the object goes away.
TranscriptActions::~TranscriptActions() { m_resetTask.cancel(); }

void TranscriptActions::changed()
{
    if (m_onChange)
        m_onChange();
}

void TranscriptActions::copyTranscript()
{
    Platform::Desktop::Pasteboard& pasteboard = m_environment.pasteboard;
    // The clipboard is written before the badge is looked at, so a repeated copy replaces whatever
    // was put there in the meantime.
    pasteboard.clearContents();
    pasteboard.setString(m_transcript.text());
    // The badge's timer restarts only when the flag changes value.
    if (m_showCopied)
        return;
    m_showCopied = true;
    changed();
    // With copies at 0 s and 1 s, the badge still goes at 1.5 s: the second copy returned above
    // and started no new timer.
    m_resetTask = Platform::Async::startTask(m_environment.loop, weak_from_this(), resetCopiedBadge());
}

Platform::Async::Task<void> TranscriptActions::resetCopiedBadge()
{
    co_await Platform::Async::sleepFor(m_environment.loop, copiedBadgeDuration);
    m_showCopied = false;
    changed();
}

void TranscriptActions::requestDelete()
{
    m_confirmDelete = true;
    changed();
}

void TranscriptActions::cancelDelete()
{
    m_confirmDelete = false;
    changed();
}

// Closes the confirmation, then removes and saves in one attempt. On failure the steps are: log,
// discard the pending removal, notify, report.
bool TranscriptActions::deleteTranscript()
{
    // Set before the store is touched, so both the success and the failure notification find the
    // confirmation closed.
    m_confirmDelete = false;
    TranscriptStore& store = m_environment.store;
    std::string failure;
    try {
        store.remove(m_transcript);
        store.save();
    } catch (const Platform::Store::StoreError& error) {
        failure = error.what();
    }
    if (failure.empty()) {
        changed();
        return true;
    }
    ViewsLog::history().error("Deleting a recording failed; the store keeps it");
    try {
        // The removal may already be pending when save() throws. Left in place, it could be
        // written by a later save of the same store.
        store.discardChanges();
    } catch (const Platform::Store::StoreError&) {
        // The connection drops the pending change when it closes; nothing more to undo here.
    }
    // Listeners hear of the closed confirmation first and of the failure second, so an error
    // message does not appear while the confirmation is still marked open.
    changed();
    if (m_onDeleteFailed)
        m_onDeleteFailed(deleteFailedText(failure));
    return false;
}

std::string TranscriptActions::deleteFailedText(const std::string& error)
{
    return Platform::Foundation::localized("Couldn't delete the recording: ") + error;
}

} // namespace TavrinMac

// TranscriptActions.h - what a history row and the transcript detail do with their dictation: copy it
// to the clipboard with a "Copied" badge for 1.5 s, and delete it after a confirmation.
//
// Made with create(); the badge's reset task holds it weakly, so a row or detail that goes away ends
// the task. A delete whose save fails is undone in the store, so the record stays listed, and the
// failure is reported through onDeleteFailed. Main thread only; the loop, clipboard and store must
// outlive the object.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"
#include "TavrinMac/Library/Transcript.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Platform::Desktop {
class Pasteboard;
}

namespace TavrinMac {

class TranscriptStore;

class TranscriptActions : public std::enable_shared_from_this<TranscriptActions> {
public:
    struct Environment {
        Platform::Async::MainLoop& loop;
        Platform::Desktop::Pasteboard& pasteboard;
        TranscriptStore& store;
    };

    static constexpr auto copiedBadgeDuration = std::chrono::milliseconds(1500);

    static std::shared_ptr<TranscriptActions> create(Environment environment, Transcript transcript);
    ~TranscriptActions();
    TranscriptActions(const TranscriptActions&) = delete;
    TranscriptActions& operator=(const TranscriptActions&) = delete;

    const Transcript& transcript() const { return m_transcript; }

    // Kept until replaced; called after every change of showCopied or confirmDelete.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }
    // Kept until replaced; called with "Couldn't delete the recording: " and the store's error.
    void setOnDeleteFailed(std::function<void(const std::string&)> onDeleteFailed)
    {
        m_onDeleteFailed = std::move(onDeleteFailed);
    }

    bool showCopied() const { return m_showCopied; }
    bool confirmDelete() const { return m_confirmDelete; }

    // Puts the text, exactly as stored, on the clipboard and shows the badge. A copy while the badge
    // shows does not make it last longer.
    void copyTranscript();
    // The Delete entry or button: asks first.
    void requestDelete();
    // The confirmation closed with its cancelling choice: nothing is deleted.
    void cancelDelete();
    // The confirmation's "Delete": removes the record and saves. False when that failed (the store is
    // as before and onDeleteFailed was called).
    bool deleteTranscript();

    static std::string deleteFailedText(const std::string& error);

private:
    TranscriptActions(Environment environment, Transcript transcript);
    Platform::Async::Task<void> resetCopiedBadge();
    void changed();

    Environment m_environment;
    Transcript m_transcript;
    bool m_showCopied = false;
    bool m_confirmDelete = false;
    Platform::Async::TaskHandle m_resetTask;
    std::function<void()> m_onChange;
    std::function<void(const std::string&)> m_onDeleteFailed;
};

} // namespace TavrinMac

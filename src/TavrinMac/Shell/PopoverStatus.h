// PopoverStatus.h - what the popover's status area shows for the session's state, and its time format.
#pragma once

#include "TavrinMac/Dictation/RecordingState.h"

#include <optional>
#include <string>

namespace TavrinMac {

struct PopoverStatus {
    enum class Kind {
        // Nothing: idle with an empty store.
        nothing,
        // The red dot, "Recording…" and the elapsed time.
        recordingRow,
        // A spinner and "Transcribing…".
        transcribingRow,
        // The last transcript, copied by a click.
        lastTranscript,
        // The error's message; "Open Model Catalog" only when no model is installed.
        errorBlock,
    };

    Kind kind = Kind::nothing;
    // lastTranscript: the delivered text (done) or the newest stored record's text (idle).
    std::string transcript;
    // errorBlock: the error's message, verbatim.
    std::string errorMessage;
    bool showsModelCatalogButton = false;

    // The content for `state`; `newestTranscript` is the text of the newest stored record, if any.
    static PopoverStatus forState(const RecordingState& state, const std::optional<std::string>& newestTranscript);

    // Whole seconds as "%02d:%02d" minutes and seconds, minutes unbounded (6000 s: "100:00"). NaN and
    // negatives give "00:00"; anything beyond a day's worth of years is capped.
    static std::string formatElapsed(double seconds);

    friend bool operator==(const PopoverStatus&, const PopoverStatus&) = default;
};

} // namespace TavrinMac

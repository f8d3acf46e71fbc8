// TranscriptionResult.h - one result of a streaming engine: recognised text or a status line.
//
// Text is cumulative: a final result holds everything finalized so far, a non-final one that text
// followed by the current hypothesis. Status results are messages for the user and never final.
// A plain value; any thread.
#pragma once

#include <string>

namespace TavrinMac {

struct TranscriptionResult {
    std::string text;
    bool isFinal = false;
    bool isStatus = false;

    friend bool operator==(const TranscriptionResult&, const TranscriptionResult&) = default;
};

} // namespace TavrinMac

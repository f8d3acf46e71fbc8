// SpeechTranscriptionResult.h - one result of the transcriber: volatile (a hypothesis that later
// results replace) or final (text that will not change).
//
// Texts are not cumulative: each final result holds only its own utterance. A result that follows
// earlier speech of the same input begins with a space, so plain concatenation of the finals (and of
// the finals followed by the latest volatile text) reads correctly.
#pragma once

#include "Platform/Speech/AudioTimeRange.h"
#include "Platform/Speech/TranscriptionRun.h"

#include <optional>
#include <string>
#include <vector>

namespace Platform::Speech {

struct SpeechTranscriptionResult {
    std::vector<TranscriptionRun> runs;
    // The audio the whole result covers, when known.
    std::optional<AudioTimeRange> range;
    bool isFinal = false;

    // The plain characters of all runs, in order.
    std::string text() const;

    friend bool operator==(const SpeechTranscriptionResult&, const SpeechTranscriptionResult&) = default;
};

} // namespace Platform::Speech

// TranscriptionRun.h - one run of a result's text, with the audio it came from when known.
#pragma once

#include "Platform/Speech/AudioTimeRange.h"

#include <optional>
#include <string>

namespace Platform::Speech {

struct TranscriptionRun {
    std::string text;
    // Present when the run carries the audio time-range attribute.
    std::optional<AudioTimeRange> audioTimeRange;

    friend bool operator==(const TranscriptionRun&, const TranscriptionRun&) = default;
};

} // namespace Platform::Speech

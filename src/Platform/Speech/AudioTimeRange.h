// AudioTimeRange.h - a span of the analysed audio in seconds from the start of the analyser's input.
//
// Either end may be missing (an invalid time): consumers check each end before using it.
#pragma once

#include <optional>

namespace Platform::Speech {

struct AudioTimeRange {
    std::optional<double> start;
    std::optional<double> end;

    friend bool operator==(const AudioTimeRange&, const AudioTimeRange&) = default;
};

} // namespace Platform::Speech

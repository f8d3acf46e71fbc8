// TranscriptionResult.h - the speech modules' recognition result.
#pragma once

#include <optional>
#include <string>

namespace AudioCommon {

struct TranscriptionResult {
    std::string text;
    // Language of the text; absent when not determined.
    std::optional<std::string> language;
    float confidence = 0;
};

} // namespace AudioCommon

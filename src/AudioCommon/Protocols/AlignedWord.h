// AlignedWord.h - one word with its time span, in seconds.
#pragma once

#include <string>

namespace AudioCommon {

struct AlignedWord {
    std::string text;
    float startTime = 0;
    float endTime = 0;
};

} // namespace AudioCommon

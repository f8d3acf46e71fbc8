// RTTMFuzzer.cpp - arbitrary text as RTTM: the turns read are finite, in time order, with speaker ids
// 0 to n - 1 for n speakers; written back and read again they are as many.
#include "SpeechVAD/Diarization/RTTM.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto segments = SpeechVAD::parseRTTM(std::string_view(reinterpret_cast<const char*>(data), size));
    std::set<int> speakers;
    bool modest = true;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        if (!std::isfinite(segment.startTime) || !std::isfinite(segment.endTime) || segment.startTime < 0
            || segment.endTime < segment.startTime || segment.speakerId < 0)
            __builtin_trap();
        if (i > 0 && segments[i - 1].startTime > segment.startTime)
            __builtin_trap();
        speakers.insert(segment.speakerId);
        modest = modest && segment.endTime < 1e30f;
    }
    if (!speakers.empty() && *speakers.rbegin() != static_cast<int>(speakers.size()) - 1)
        __builtin_trap();
    // Three decimals lose nothing that decides whether a line is read (times far below float's limit).
    const auto again = SpeechVAD::parseRTTM(SpeechVAD::formatRTTM(SpeechVAD::toRTTM(segments, "fuzz")));
    if (modest ? again.size() != segments.size() : again.size() > segments.size())
        __builtin_trap();
    return 0;
}

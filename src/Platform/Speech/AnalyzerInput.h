// AnalyzerInput.h - one piece of audio for an analyser, in the analyser's own format
// (interleaved 16-bit samples; mono for every analyser of this system).
#pragma once

#include <cstdint>
#include <vector>

namespace Platform::Speech {

struct AnalyzerInput {
    std::vector<std::int16_t> samples;
};

} // namespace Platform::Speech

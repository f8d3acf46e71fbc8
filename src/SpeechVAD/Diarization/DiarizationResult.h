// DiarizationResult.h - who spoke when in one recording, with one embedding per speaker.
#pragma once

#include "AudioCommon/Protocols/DiarizedSegment.h"

#include <vector>

namespace SpeechVAD {

struct DiarizationResult {
    // Sorted by start; speaker ids 0 ... numSpeakers - 1.
    std::vector<AudioCommon::DiarizedSegment> segments;
    // Distinct speaker ids in `segments`.
    int numSpeakers = 0;
    // One vector per speaker id (256 values for the embedding model of this module).
    std::vector<std::vector<float>> speakerEmbeddings;
};

} // namespace SpeechVAD

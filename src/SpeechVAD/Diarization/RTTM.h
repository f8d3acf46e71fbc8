// RTTM.h - writing diarization results as RTTM text and reading RTTM text back into segments.
#pragma once

#include "AudioCommon/Protocols/DiarizedSegment.h"
#include "SpeechVAD/Diarization/RTTMSegment.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace SpeechVAD {

// One turn per segment in the given order, labelled "speaker_<id>".
std::vector<RTTMSegment> toRTTM(std::span<const AudioCommon::DiarizedSegment> segments, std::string_view filename);

// The segments' lines joined by "\n", without a final newline.
std::string formatRTTM(std::span<const RTTMSegment> segments);

// The "SPEAKER" lines of every file, sorted by onset (stable). Speaker names get ids 0, 1, … in order of
// first appearance on an accepted line. Lines with fewer than eight fields, an onset or duration that is
// not wholly a finite, non-negative C-locale number are skipped.
std::vector<AudioCommon::DiarizedSegment> parseRTTM(std::string_view text);

} // namespace SpeechVAD

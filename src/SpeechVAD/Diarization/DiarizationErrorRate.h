// DiarizationErrorRate.h - frame-level scoring of a diarization hypothesis against a reference.
//
// Frames of `resolution` seconds; a segment covers frames trunc(start / r) up to trunc(end / r). Segments
// with a non-finite or negative time, or ending before they start, are ignored; a resolution that is not
// a positive number scores zeros. Work and memory grow with the number of segments, not of frames.
#pragma once

#include "AudioCommon/Protocols/DiarizedSegment.h"
#include "SpeechVAD/Diarization/DERResult.h"

#include <span>

namespace SpeechVAD {

// Speaker ids compared as they are. A collar > 0 leaves trunc(collar / r) frames on either side of every
// reference boundary frame unscored.
DERResult computeDER(std::span<const AudioCommon::DiarizedSegment> reference,
    std::span<const AudioCommon::DiarizedSegment> hypothesis, float collar, float resolution);

// The same after renaming hypothesis speakers to reference speakers. Up to eight hypothesis speakers the
// renaming is the one of least error (largest scored overlap, reaching any reference speaker); beyond,
// a greedy pairing by overlap. Unpaired hypothesis speakers get ids above every id present.
DERResult computeDERWithOptimalMapping(std::span<const AudioCommon::DiarizedSegment> reference,
    std::span<const AudioCommon::DiarizedSegment> hypothesis, float collar, float resolution);

} // namespace SpeechVAD
